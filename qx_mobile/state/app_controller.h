#pragma once
// Owns the one web session: creates it for a chosen device, replaces or drops it, remembers the last device.
// Also owns the discovery service for the whole run and applies the keep-awake setting.
#include "qx_mobile/models/device_profile.h"
#include "qx_mobile/services/api/direct_transport.h"
#include "qx_mobile/services/discovery/discovery_service.h"
#include "qx_mobile/services/session/active_session.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace qx {

class ActiveSessionScope;
class DeviceRepository;
class Messenger;
class SecureStore;
class SettingsStore;

class AppController : public QObject {
    Q_OBJECT
public:
    struct Options {
        SessionOptions session;
        UdpDiscoveryService::Options discovery;
        // The platform's channels (keep-awake, multicast); null serves nothing.
        Messenger* messenger = nullptr;
    };
    // The session once its connect has settled, or null when it was replaced or dropped meanwhile.
    using SessionDone = std::function<void(ActiveSession*)>;

    // Repository, settings and secure store must outlive the controller.
    AppController(
        DeviceRepository& repository, SettingsStore& settings, SecureStore& secureStore, QObject* parent = nullptr);
    AppController(DeviceRepository& repository, SettingsStore& settings, SecureStore& secureStore,
        const Options& options, QObject* parent = nullptr);
    ~AppController() override;

    DeviceRepository& repository() const { return repository_; }
    SettingsStore& settings() const { return settings_; }
    UdpDiscoveryService& discovery() const { return *discovery_; }
    // The current session, or null.
    ActiveSession* session() const { return session_.data(); }

    // Disposes the current session, makes a new one for the profile (current and notified at once, in its
    // probing phase), remembers the device and stamps its connection, then runs the session's connect.
    // Never connects by itself: only a caller with a profile chosen by the user does.
    ActiveSession* connect(const DeviceProfilePtr& profile, SessionDone done = {});
    // The profile of that address, created or updated, then connect.
    ActiveSession* connectNew(const QString& host, int port, const std::optional<QString>& idn = std::nullopt,
        const std::optional<QString>& sn = std::nullopt, const std::optional<QString>& ver = std::nullopt,
        SessionDone done = {});
    // Drops the session (notifying even when there was none) and forgets the last device.
    void disconnect();
    // Applies the stored keep-display setting; done() once the platform call has ended.
    void applyKeepAwake(std::function<void()> done = {});

    // A scope on the place that always carries this controller's current session.
    ActiveSessionScope* provideScope(QObject* where);

    static DirectTransport transportFor(const DeviceProfile& profile);

signals:
    void changed();

private:
    void release();
    void dropSession();
    DeviceRepository& repository_;
    SettingsStore& settings_;
    SecureStore& secureStore_;
    Options options_;
    UdpDiscoveryService* discovery_;
    QPointer<ActiveSession> session_;
};

} // namespace qx
