#pragma once
// Where a session keeps the view mode ("wl" or "os") last chosen for each instrument.
#include <QString>
#include <optional>

namespace qx {

class LastModeStore {
public:
    virtual ~LastModeStore() = default;
    // "wl", "os" or none.
    virtual std::optional<QString> lastModeOf(const QString& deviceId) const = 0;
    // Ignored unless the mode is "wl" or "os".
    virtual void setLastMode(const QString& deviceId, const QString& mode) = 0;
};

} // namespace qx
