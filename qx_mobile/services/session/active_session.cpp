/*
 * Brings one instrument's session from first contact to a logged-in, running state and takes it
 * down again. connect() sends a heartbeat, then restoreLogin() looks for a stored token; that or a
 * successful login() fills auth_ and goes through enterReady(), which starts the polls and the
 * live channel. The API client and the live channel both read the token from auth_ through
 * callbacks, and renew() replaces or clears it. Replies check disposed_, and for connect and login
 * also a generation number, before they change the session. Completions given by callers wait in
 * waiters_ until finish() or disposeSession() hands them on.
 */
#include "qx_mobile/services/session/active_session.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/services/session/link_monitor.h"
#include "qx_mobile/services/session/wavelength_store.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/log.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace qx {

namespace jr = json_read;

namespace session_phase {
QString name(SessionPhase phase)
{
    // There is no default label, so a compiler that checks switches can point out an enumerator
    // added later; probing, like a value outside the enum, ends at the last return.
    switch (phase) {
    case SessionPhase::probing: break;
    case SessionPhase::needLogin: return QStringLiteral("needLogin");
    case SessionPhase::ready: return QStringLiteral("ready");
    case SessionPhase::error: return QStringLiteral("error");
    }
    return QStringLiteral("probing");
}
} // namespace session_phase

namespace {
const QString kTag = QStringLiteral("session");
} // namespace

// The token callbacks capture this and read auth_ at each call, so a login, renewal or logout
// takes effect without rewiring. The endpoint objects are built on *api_, and the stores on some
// of those and *link_, so the declaration order of the members matters: it is the order they are
// initialised in. A null profile becomes a default one, which lets later code use profile_ without
// a check.
ActiveSession::ActiveSession(SessionSettings& settings, DeviceProfilePtr profile, const DirectTransport& transport,
    SecureStore& secureStore, const SessionOptions& options, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , profile_(profile ? std::move(profile) : std::make_shared<DeviceProfile>())
    , transport_(transport)
    , secureStore_(secureStore)
    , options_(options)
    , api_(std::make_unique<ApiClient>(
          transport_,
          [this]() -> std::optional<QString> { return auth_ ? std::optional<QString>(auth_->token) : std::nullopt; },
          [this](ApiClient::TokenCallback done) { renew(done); }))
    , authApi_(*api_)
    , dataApi_(*api_)
    , spectrumApi_(*api_)
    , systemApi_(*api_)
    , configApi_(*api_)
    , diagApi_(*api_)
    , link_(std::make_unique<LinkMonitor>())
    , ws_(std::make_unique<QxWsClient>(
          [this]() -> std::optional<QString> { return auth_ ? std::optional<QString>(auth_->token) : std::nullopt; },
          [this] { return transport_.wsUri(); }, options.ws))
    , spectrumStore_(std::make_unique<SpectrumStore>())
    , wlStore_(std::make_unique<WavelengthStore>(dataApi_))
    , diagStore_(std::make_unique<DiagStore>(systemApi_, diagApi_, *link_, options.polls))
{
    api_->setTimeout(options_.requestTimeout);
    ws_->addDataListener(this);
    wsState_ = QObject::connect(ws_.get(), &QxWsClient::stateChanged, this, &ActiveSession::wsStateChanged);
}

// The members still exist while this body runs, so an undisposed session can be shut down in order
// here.
ActiveSession::~ActiveSession()
{
    if (!disposed_)
        disposeSession();
}

qint64 ActiveSession::now() const { return options_.clock ? options_.clock() : nowEpochMicros(); }

std::optional<qint64> ActiveSession::parseExpiry(const QString& text)
{
    // The date-time reader keeps milliseconds; the digits beyond them are added here.
    static const QRegularExpression fraction(QStringLiteral("^(.*\\d{2}:\\d{2}:\\d{2})[.,](\\d+)(.*)$"));
    const QString t = text.trimmed();
    const QRegularExpressionMatch m = fraction.match(t);
    // The fraction is cut out and the zone text behind it joined on again, so the reader sees
    // whole seconds and the fraction is not counted twice.
    const auto whole = jr::parseIsoDateTime(m.hasMatch() ? m.captured(1) + m.captured(3) : t);
    if (!whole)
        return std::nullopt;
    qint64 micros = 0;
    if (m.hasMatch()) {
        // Padding and cutting to six digits makes the fraction microseconds: a text ending in
        // 12:00:00.25+08:00 gives 25, then 250000, while 1234567 is cut to 123456.
        const QString digits = (m.captured(2) + QStringLiteral("000000")).left(6);
        micros = digits.toLongLong();
    }
    return whole->toMSecsSinceEpoch() * 1000 + micros;
}

quint64 ActiveSession::wait(Done done)
{
    const quint64 id = ++nextWaiter_;
    waiters_.emplace(id, std::move(done));
    return id;
}

void ActiveSession::finish(quint64 waiter)
{
    const auto it = waiters_.find(waiter);
    if (it == waiters_.end())
        return;
    // The entry leaves the map before the call, because done() may itself call connect() or
    // login() and add a waiter; a second finish() with this id then finds nothing.
    Done done = std::move(it->second);
    waiters_.erase(it);
    if (done)
        done();
}

void ActiveSession::connect(Done done)
{
    // The waiters were already handed out by disposeSession(), so a new one would never be
    // finished. The completion is posted instead, which also keeps it from running inside this
    // call.
    if (disposed_) {
        if (done)
            QTimer::singleShot(0, std::move(done));
        return;
    }
    const quint64 w = wait(std::move(done));
    // The newest attempt wins: if a second connect() raises the count from 1 to 2, the reply to
    // the first still holds 1, finishes its own waiter and leaves the phase alone.
    const quint64 generation = ++connectGeneration_;
    phase_ = SessionPhase::probing;
    errorText_.reset();
    emit changed();
    // A listener of changed() may have disposed the session, and the waiter was passed on there.
    if (disposed_)
        return;
    link_->connecting();
    systemApi_.heartbeat(this, [this, generation, w](const Result<Heartbeat>& r) {
        // Checked after every wait: a disposed or superseded attempt changes nothing.
        if (disposed_ || generation != connectGeneration_) {
            finish(w);
            return;
        }
        if (r.isErr()) {
            phase_ = SessionPhase::error;
            // A reply refused for its size came from an instrument that is there: it says that instead.
            const ApiError& e = r.error();
            errorText_ = e.code == ApiClient::kTooLargeCode && e.message
                ? *e.message + QStringLiteral("（") + transport_.label() + QStringLiteral("）")
                : QStringLiteral("设备不可达，请确认手机已连接解调仪网络（") + transport_.label()
                    + QStringLiteral("）");
            emit changed();
            finish(w);
            return;
        }
        link_->probeOk();
        restoreLogin([this, generation, w](std::optional<AuthSession> restored) {
            if (disposed_ || generation != connectGeneration_) {
                finish(w);
                return;
            }
            if (restored) {
                auth_ = std::move(restored);
                enterReady();
            } else {
                phase_ = SessionPhase::needLogin;
                emit changed();
            }
            finish(w);
        });
    });
}

// Reads the token, then the expiry, and calls done with a login only if both are usable. The
// QPointer guards against a session deleted between the reads. When it is gone or disposed, done
// is not called at all; the connect() waiter is served by disposeSession().
void ActiveSession::restoreLogin(std::function<void(std::optional<AuthSession>)> done)
{
    const QString id = profile_->id;
    QPointer<ActiveSession> self(this);
    secureStore_.read(tokenKey(id), [self, id, done](std::optional<QString> token) {
        if (!self || self->disposed_)
            return;
        self->secureStore_.read(expiryKey(id), [self, token, done](std::optional<QString> expiryText) {
            if (!self || self->disposed_)
                return;
            // A plain value rather than an optional: optimising builds warned of an uninitialised read.
            qint64 expiry = 0;
            bool hasExpiry = false;
            if (expiryText)
                if (const auto parsed = parseExpiry(*expiryText)) {
                    expiry = *parsed;
                    hasExpiry = true;
                }
            // Only an expiry strictly before the present moment is refused; the entries stay either way.
            if (!token || token->isEmpty() || !hasExpiry || self->now() > expiry) {
                // A token without a readable expiry counts as no login. With an expiry of 1000 µs,
                // a clock at 1000 still passes and 1001 does not.
                done(std::nullopt);
                return;
            }
            AuthSession a;
            a.token = *token;
            a.expiresAt = QDateTime::fromMSecsSinceEpoch(expiry / 1000);
            a.username = self->profile_->username;
            // The real role is not stored: administrator pages stay closed until the next login.
            a.role = Role::user;
            done(std::move(a));
        });
    });
}

void ActiveSession::enterReady()
{
    // The remembered mode is set before the phase changes, so listeners that react to ready
    // already find it in the diag store.
    if (const auto mode = settings_.lastModeOf(profile_->id))
        diagStore_->setMode(*mode);
    phase_ = SessionPhase::ready;
    emit changed();
    // A listener may have disposed the session meanwhile: then nothing may start.
    if (disposed_)
        return;
    diagStore_->start();
    ws_->connect();
}

void ActiveSession::login(const QString& username, const QString& password, Done done)
{
    if (disposed_) {
        if (done)
            QTimer::singleShot(0, std::move(done));
        return;
    }
    const quint64 w = wait(std::move(done));
    // Counted apart from connectGeneration_, so a new login overtakes only an earlier login, not a
    // running connect.
    const quint64 generation = ++loginGeneration_;
    authApi_.login(username, password, this, [this, generation, w, username](const Result<AuthSession>& r) {
        if (disposed_ || generation != loginGeneration_) {
            finish(w);
            return;
        }
        if (r.isErr()) {
            errorText_ = r.error().userMessage();
            emit changed();
            finish(w);
            return;
        }
        auth_ = r.value();
        // restoreLogin() takes the user name from the profile, as the secure store holds just the
        // token and its expiry.
        profile_->username = username;
        storeLogin(auth_->token, jr::isoLocalText(auth_->expiresAt));
        enterReady();
        finish(w);
    });
}

void ActiveSession::storeLogin(const QString& token, const QString& expiryText)
{
    // A secure store that cannot keep them only costs a login at the next start.
    secureStore_.write(tokenKey(profile_->id), token);
    secureStore_.write(expiryKey(profile_->id), expiryText);
}

// Reached only through the API client's single-flight renewal.
void ActiveSession::renew(const ApiClient::TokenCallback& done)
{
    // Each path through this method has to answer done, since the API client is waiting for a
    // token or for none.
    if (!auth_ || disposed_) {
        done(std::nullopt);
        return;
    }
    authApi_.refresh(auth_->token, this, [this, done](const Result<QString>& r) {
        if (disposed_) {
            done(std::nullopt);
            return;
        }
        // auth_ is tested again because it may have changed while the request was out; an empty
        // token counts as a failed renewal.
        if (r.isOk() && !r.value().isEmpty() && auth_) {
            // The lifetime is 86400 s, so the new expiry lies 24 hours after now(), in µs; it is
            // divided by 1000 for QDateTime, which takes milliseconds.
            const qint64 expiry = now() + kRenewedLifetimeUs;
            AuthSession next = *auth_;
            next.token = r.value();
            next.expiresAt = QDateTime::fromMSecsSinceEpoch(expiry / 1000);
            auth_ = next;
            storeLogin(next.token, jr::isoLocalText(expiry));
            emit changed();
            done(next.token);
            return;
        }
        // The login is dropped in memory and in the secure store together, or the next connect()
        // could restore the token that was just given up.
        auth_.reset();
        phase_ = SessionPhase::needLogin;
        errorText_ = QStringLiteral("登录已过期，请重新登录");
        secureStore_.remove(tokenKey(profile_->id));
        secureStore_.remove(expiryKey(profile_->id));
        emit changed();
        done(std::nullopt);
    });
}

void ActiveSession::rememberMode(const QString& mode)
{
    if (disposed_ || (mode != QLatin1String("wl") && mode != QLatin1String("os")))
        return;
    diagStore_->setMode(mode);
    settings_.setLastMode(profile_->id, mode);
}

void ActiveSession::wsStateChanged(WsState state)
{
    // Other states leave the link monitor as it is, but listeners hear of every change.
    if (state == WsState::open)
        link_->wsOpen();
    else if (state == WsState::reconnecting || state == WsState::closed)
        link_->wsDown();
    emit changed();
}

// Frames go straight to the spectrum store without the session's own changed(), which spares its
// listeners a call per frame.
void ActiveSession::onSpectrum(const SpectrumFramePtr& frame) { spectrumStore_->push(frame); }

void ActiveSession::onCtrlResp(const QString& text)
{
    Log::i(QStringLiteral("ctrl"), text);
    emit changed();
}

void ActiveSession::disposeSession()
{
    if (disposed_)
        return;
    // Set before anything is stopped, so a callback that fires during the shutdown sees it and a
    // nested call returns at once.
    disposed_ = true;
    // Polling ends before the API client is closed, so no timer tick starts a request on a closed
    // client.
    diagStore_->stop();
    ws_->disconnect();
    ws_->removeDataListener(this);
    QObject::disconnect(wsState_);
    ws_->dispose();
    wlStore_->disposeStore();
    api_->close();
    QObject::disconnect(this, &ActiveSession::changed, nullptr, nullptr);
    // Whoever waits for a connect or login hears that it is over, from the event loop and not from here.
    auto waiters = std::move(waiters_);
    // Moving the map out first means a late finish() finds no entry and cannot run a completion
    // twice. The posted calls have no context object, so they still run if the session is deleted
    // before the event loop gets to them.
    waiters_.clear();
    for (auto& [id, done] : waiters)
        if (done)
            QTimer::singleShot(0, std::move(done));
    Log::d(kTag, QStringLiteral("disposed ") + profile_->id);
}

} // namespace qx
