#pragma once
// Thin calls into native code over method channels; every failure ends in the neutral result.
#include <QString>
#include <functional>
#include <optional>

namespace qx {

class Messenger;

class PlatformHelpers {
public:
    // A null messenger behaves as a platform that serves nothing.
    explicit PlatformHelpers(Messenger* messenger)
        : messenger_(messenger)
    { }

    // done() once the platform call has ended, whatever its outcome.
    void setKeepScreenOn(bool on, std::function<void()> done = {}) const;
    // done(true) only when the browser channel answered true; false for an address that is
    // not http(s) with a host, without calling the channel.
    void openWebPage(const QString& url, std::function<void(bool)> done = {}) const;

    // The address handed to the browser: the text parsed and written out again, or none when it
    // does not parse, is not http or https, or has no host.
    static std::optional<QString> browserAddress(const QString& url);

private:
    Messenger* messenger_;
};

} // namespace qx
