#pragma once
// The copy of the configuration library that the platform may keep outside the preferences.
#include "qx_mobile/platform/messenger.h"

#include <QString>
#include <functional>
#include <optional>

namespace qx {

class ConfigKeep {
public:
    explicit ConfigKeep(Messenger& messenger)
        : messenger_(messenger)
    { }

    // The kept text, or none when the platform has none or the call fails; answered later, never fails.
    void read(std::function<void(std::optional<QString>)> done) const;

private:
    Messenger& messenger_;
};

namespace config_keep {
// A non-empty JSON object text whose "configs" is a non-empty array.
bool readable(const std::optional<QString>& text);
// The stored text when readable, else the kept one when readable, else none.
std::optional<QString> preferKeptConfig(const std::optional<QString>& stored, const std::optional<QString>& kept);
} // namespace config_keep

} // namespace qx
