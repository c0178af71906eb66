#pragma once
// One web session with one instrument: its API client and endpoints, live channel, polling stores, login and
// link state. Phases: probing, needLogin, ready, error. The login is kept in the secure store so that a
// later start can skip the login page while the token is valid.
#include "qx_mobile/models/auth_session.h"
#include "qx_mobile/models/device_profile.h"
#include "qx_mobile/services/api/device_endpoints.h"
#include "qx_mobile/services/api/direct_transport.h"
#include "qx_mobile/services/session/diag_store.h"
#include "qx_mobile/services/session/session_settings.h"
#include "qx_mobile/services/ws/qx_ws_client.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qx {

class LinkMonitor;
class SecureStore;
class SpectrumStore;
class WavelengthStore;

enum class SessionPhase { probing, needLogin, ready, error };

namespace session_phase {
// "probing", "needLogin", "ready", "error".
QString name(SessionPhase phase);
} // namespace session_phase

// The periods, time-outs and clocks of a session; the defaults are the product's.
struct SessionOptions {
    DiagStore::Periods polls;
    std::chrono::milliseconds requestTimeout = ApiClient::kTimeout;
    QxWsClient::Options ws;
    // µs since the epoch: login expiry and renewal; the system clock by default.
    std::function<qint64()> clock;
};

class ActiveSession : public QObject, public QxWsDataListener {
    Q_OBJECT
public:
    static inline const QString kTokenPrefix = QStringLiteral("qx.token.");
    static inline const QString kExpiryPrefix = QStringLiteral("qx.expiry.");
    // A renewed token is taken to be good this long; the renewal reply's own expiry is not read.
    static constexpr qint64 kRenewedLifetimeUs = 86400LL * 1000000;

    // Wires everything and makes no request. Settings, secure store and profile must outlive the session.
    ActiveSession(SessionSettings& settings, DeviceProfilePtr profile, const DirectTransport& transport,
        SecureStore& secureStore, const SessionOptions& options = {}, QObject* parent = nullptr);
    ~ActiveSession() override;

    SessionSettings& settings() const { return settings_; }
    const DeviceProfilePtr& profile() const { return profile_; }
    const DirectTransport& transport() const { return transport_; }
    SessionPhase phase() const { return phase_; }
    // None while logged out.
    const std::optional<AuthSession>& auth() const { return auth_; }
    // The role pages are gated by: the login's, guest while logged out.
    Role role() const { return auth_ ? auth_->role : Role::guest; }
    // The last error to show, or none.
    const std::optional<QString>& errorText() const { return errorText_; }
    bool isDisposed() const { return disposed_; }

    ApiClient& api() const { return *api_; }
    const AuthApi& authApi() const { return authApi_; }
    const DataApi& dataApi() const { return dataApi_; }
    const SpectrumApi& spectrumApi() const { return spectrumApi_; }
    const SystemApi& systemApi() const { return systemApi_; }
    const ConfigApi& configApi() const { return configApi_; }
    const DiagApi& diagApi() const { return diagApi_; }
    LinkMonitor& link() const { return *link_; }
    QxWsClient& ws() const { return *ws_; }
    SpectrumStore& spectrumStore() const { return *spectrumStore_; }
    WavelengthStore& wlStore() const { return *wlStore_; }
    DiagStore& diagStore() const { return *diagStore_; }

    // Probes the heartbeat, then restores the stored login (ready) or asks for one (needLogin); an
    // unreachable instrument is the error phase. done() runs once, later, when the phase is settled, when a
    // newer connect took over, or when the session was disposed meanwhile.
    void connect(std::function<void()> done = {});
    // Logs in (the page passes the name trimmed); success enters ready, failure sets errorText. done() as above.
    void login(const QString& username, const QString& password, std::function<void()> done = {});
    // Records the instrument's work mode "wl" or "os"; anything else is ignored.
    void rememberMode(const QString& mode);
    // Stops everything: polls, live channel, HTTP client. Later completions change nothing.
    void disposeSession();

    void onSpectrum(const SpectrumFramePtr& frame) override;
    void onCtrlResp(const QString& text) override;

    static QString tokenKey(const QString& profileId) { return kTokenPrefix + profileId; }
    static QString expiryKey(const QString& profileId) { return kExpiryPrefix + profileId; }
    // The stored expiry text as µs since the epoch, fraction digits beyond milliseconds included.
    static std::optional<qint64> parseExpiry(const QString& text);

signals:
    void changed();

private:
    using Done = std::function<void()>;
    quint64 wait(Done done);
    void finish(quint64 waiter);
    void restoreLogin(std::function<void(std::optional<AuthSession>)> done);
    void enterReady();
    void renew(const ApiClient::TokenCallback& done);
    void wsStateChanged(WsState state);
    void storeLogin(const QString& token, const QString& expiryText);
    qint64 now() const;

    SessionSettings& settings_;
    DeviceProfilePtr profile_;
    DirectTransport transport_;
    SecureStore& secureStore_;
    SessionOptions options_;
    SessionPhase phase_ = SessionPhase::probing;
    std::optional<AuthSession> auth_;
    std::optional<QString> errorText_;
    bool disposed_ = false;
    quint64 connectGeneration_ = 0;
    quint64 loginGeneration_ = 0;
    quint64 nextWaiter_ = 0;
    std::map<quint64, Done> waiters_;

    std::unique_ptr<ApiClient> api_;
    AuthApi authApi_;
    DataApi dataApi_;
    SpectrumApi spectrumApi_;
    SystemApi systemApi_;
    ConfigApi configApi_;
    DiagApi diagApi_;
    std::unique_ptr<LinkMonitor> link_;
    std::unique_ptr<QxWsClient> ws_;
    std::unique_ptr<SpectrumStore> spectrumStore_;
    std::unique_ptr<WavelengthStore> wlStore_;
    std::unique_ptr<DiagStore> diagStore_;
    QMetaObject::Connection wsState_;
};

} // namespace qx
