#pragma once
// The remembered instruments of web mode, kept in the preferences under "qx.devices" in list order.
#include "qx_mobile/models/device_profile.h"
#include "qx_mobile/platform/pref_store.h"

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace qx {

class DeviceRepository : public QObject {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("qx.devices");
    // µs since the epoch; the system clock by default.
    using Clock = std::function<qint64()>;

    explicit DeviceRepository(PrefStore& prefs, QObject* parent = nullptr);
    DeviceRepository(PrefStore& prefs, Clock clock, QObject* parent = nullptr);

    // Fills the list from the preferences; an absent or unreadable value leaves it empty, an unreadable
    // entry is skipped alone. Does not notify.
    void load();
    // A copy of the list; the profile objects themselves are shared.
    std::vector<DeviceProfilePtr> profiles() const { return profiles_; }
    DeviceProfilePtr byId(const QString& id) const;
    // Exact host text and port.
    DeviceProfilePtr byHost(const QString& host, int port) const;

    // The profile of that address, created or updated (identity, link type, account reset), then saved.
    DeviceProfilePtr addOrTouch(const QString& host, int port, const std::optional<QString>& idn = std::nullopt,
        const std::optional<QString>& sn = std::nullopt, const std::optional<QString>& ver = std::nullopt);
    // Stamps the profile's last connection with the present moment and saves; an unknown id does nothing.
    void markConnected(const QString& id);
    // Writes the list and notifies; false when the preferences could not keep it.
    bool save();

    // Decodes a stored list: every readable object entry, in order. Never throws.
    static std::vector<DeviceProfile> decode(const QByteArray& text);
    static QByteArray encode(const std::vector<DeviceProfilePtr>& profiles);

signals:
    void changed();

private:
    QString newId() const;
    PrefStore& prefs_;
    Clock clock_;
    std::vector<DeviceProfilePtr> profiles_;
};

} // namespace qx
