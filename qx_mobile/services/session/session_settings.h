#pragma once
// The application settings a web session reads and writes: the view mode ("wl" or "os") last
// chosen for each instrument and the instrument's factory password.
#include <QString>
#include <optional>

namespace qx {

class SessionSettings {
public:
    virtual ~SessionSettings() = default;
    // "wl", "os" or none.
    virtual std::optional<QString> lastModeOf(const QString& deviceId) const = 0;
    // Ignored unless the mode is "wl" or "os".
    virtual void setLastMode(const QString& deviceId, const QString& mode) = 0;
    virtual QString factoryPassword() const = 0;
};

} // namespace qx
