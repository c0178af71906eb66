/*
 * Swaps the one session behind session() and tells listeners through changed. connect() and
 * disconnect() both go through release(), which clears the pointer and emits before the old
 * session is disposed; connect() then installs the new session and emits again. Scopes handed out
 * by provideScope() follow along on that same signal.
 */
#include "qx_mobile/state/app_controller.h"

#include "qx_mobile/services/platform/platform_helpers.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/state/settings_store.h"

namespace qx {

AppController::AppController(
    DeviceRepository& repository, SettingsStore& settings, SecureStore& secureStore, QObject* parent)
    : AppController(repository, settings, secureStore, Options {}, parent)
{ }

AppController::AppController(DeviceRepository& repository, SettingsStore& settings, SecureStore& secureStore,
    const Options& options, QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , settings_(settings)
    , secureStore_(secureStore)
    , options_(options)
{
    UdpDiscoveryService::Options d = options_.discovery;
    // A messenger set in the discovery options wins; the shared one only fills a null.
    if (!d.messenger)
        d.messenger = options_.messenger;
    discovery_ = new UdpDiscoveryService(std::move(d), this);
}

AppController::~AppController()
{
    // The session holds references to the stores; it goes first.
    delete session_.data();
}

DirectTransport AppController::transportFor(const DeviceProfile& profile)
{
    return DirectTransport(profile.host, profile.port);
}

// Unlike release(), emits nothing: connect() calls it just before installing a new session and
// emits then.
void AppController::dropSession()
{
    ActiveSession* old = session_.data();
    session_ = nullptr;
    if (!old)
        return;
    old->disposeSession();
    // Deletion waits for the event loop, since a done callback runs inside the session's own
    // completion and may itself call disconnect() or connect().
    old->deleteLater();
}

void AppController::release()
{
    // Listeners see no session before the old one is disposed.
    ActiveSession* old = session_.data();
    session_ = nullptr;
    emit changed();
    if (old) {
        old->disposeSession();
        old->deleteLater();
    }
}

ActiveSession* AppController::connect(const DeviceProfilePtr& profile, SessionDone done)
{
    if (!profile) {
        if (done)
            done(nullptr);
        return nullptr;
    }
    release();
    // A listener of the change above may have connected meanwhile; that session is replaced too.
    dropSession();

    auto* session = new ActiveSession(settings_, profile, transportFor(*profile), secureStore_, options_.session, this);
    // Set before the signal, so listeners that ask session() already get the new one.
    session_ = session;
    emit changed();
    settings_.setLastDeviceId(profile->id);
    repository_.markConnected(profile->id);

    // Both the session and the controller can be destroyed before the connect settles; a QPointer
    // then reads as null instead of dangling.
    QPointer<ActiveSession> guard(session);
    QPointer<AppController> self(this);
    session->connect([self, guard, done] {
        if (!done)
            return;
        // Still the current session and not disposed: only then is it handed back.
        const bool current = self && guard && self->session_ == guard && !guard->isDisposed();
        // If device B is connected while A is still settling, A's completion finds session_
        // pointing to B and passes null.
        done(current ? guard.data() : nullptr);
    });
    return session;
}

ActiveSession* AppController::connectNew(const QString& host, int port, const std::optional<QString>& idn,
    const std::optional<QString>& sn, const std::optional<QString>& ver, SessionDone done)
{
    return connect(repository_.addOrTouch(host, port, idn, sn, ver), std::move(done));
}

void AppController::disconnect()
{
    release();
    settings_.setLastDeviceId(std::nullopt);
}

void AppController::applyKeepAwake(std::function<void()> done)
{
    PlatformHelpers(options_.messenger).setKeepScreenOn(settings_.keepAwake(), std::move(done));
}

ActiveSessionScope* AppController::provideScope(QObject* where)
{
    ActiveSessionScope* scope = ActiveSessionScope::provide(where, session());
    // With the scope as context object, Qt drops this connection when the scope is destroyed, so
    // the lambda never uses a dead pointer.
    if (scope)
        QObject::connect(this, &AppController::changed, scope, [this, scope] { scope->setSession(session()); });
    return scope;
}

} // namespace qx
