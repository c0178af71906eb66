// One web session against the test instrument: the probe and its three outcomes, the stored login, login,
// token renewal, the live channel feeding the stores, and a session disposed while it still waits.
#include "qx_mobile/services/session/active_session.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/services/session/link_monitor.h"
#include "qx_mobile/services/session/wavelength_store.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/clock.h"
#include "tests/support/fast_session.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/test_instrument.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;
using namespace std::chrono_literals;
using qx::test::CannedReply;
using qx::test::TestInstrument;

namespace {

// Turns the store's callback read into a plain return value by running the event loop until the
// callback has fired. The flag is separate from the value because an absent entry also arrives as
// nullopt. After two seconds without an answer the check fails without ending the test, and
// nullopt is returned.
std::optional<QString> readNow(SecureStore& store, const QString& key)
{
    std::optional<QString> value;
    bool done = false;
    store.read(key, [&](std::optional<QString> v) {
        value = std::move(v);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    return value;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The instrument starts first because the profile takes its host and port from it. A fatal
        // failure here makes GoogleTest skip the test body, so no test runs against an instrument
        // that did not start.
        ASSERT_TRUE(inst.start());
        profile = std::make_shared<DeviceProfile>();
        profile->id = QStringLiteral("dev1767225600000");
        profile->host = inst.host();
        profile->port = inst.port();
        options = test::fastSessionOptions();
    }
    // Passes the fixture's options as they stand at the call, so a test that wants its own clock
    // sets options.clock before calling this.
    std::unique_ptr<ActiveSession> make(const DirectTransport& transport)
    {
        return std::make_unique<ActiveSession>(settings, profile, transport, secure, options);
    }
    std::unique_ptr<ActiveSession> make() { return make(inst.transport()); }
    void storeLogin(const QString& token, const QString& expiry)
    {
        secure.write(ActiveSession::tokenKey(profile->id), token);
        secure.write(ActiveSession::expiryKey(profile->id), expiry);
    }
    // True means only that connect called back within five seconds. That also happens when the
    // probe ends in the error phase or in needLogin, so callers check the phase themselves.
    static bool connectAndWait(ActiveSession& s)
    {
        bool done = false;
        s.connect([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 5000);
    }

    TestInstrument inst;
    // Declared before settings, which is built from it: members are initialised in declaration
    // order and destroyed in reverse.
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    MemorySecureStore secure;
    DeviceProfilePtr profile;
    SessionOptions options;
};

// Lives at namespace scope because qInstallMessageHandler takes a plain function pointer, which
// cannot carry captured state. A test that uses it clears it first.
QStringList captured;
void capture(QtMsgType, const QMessageLogContext&, const QString& msg) { captured.append(msg); }

} // namespace

TEST(ActiveSessionExpiry, StoredTextToMicroseconds)
{
    // The whole seconds, 1767225600, are 2026-01-01T00:00:00Z, and the remaining 123456 is the
    // fraction in microseconds. The UTC texts below can therefore be checked by hand against t.
    const qint64 t = 1767225600123456; // with microseconds
    EXPECT_EQ(ActiveSession::parseExpiry(json_read::isoLocalText(t)), t);
    // Taking off 456 leaves a fraction of exactly 123 milliseconds, so the round trip is covered
    // with and without a microsecond part.
    EXPECT_EQ(ActiveSession::parseExpiry(json_read::isoLocalText(t - 456)), t - 456);
    // Seven fraction digits are cut to six, not rounded: .1234567 gives 123456, where rounding
    // would give 123457.
    EXPECT_EQ(ActiveSession::parseExpiry(QStringLiteral("2026-01-01T00:00:00.1234567Z")), t);
    EXPECT_EQ(ActiveSession::parseExpiry(QStringLiteral("2026-01-01T00:00:00Z")), t - 123456);
    // A space may replace the T and a comma the decimal point. 08:00 at +08:00 is midnight UTC,
    // and ",5" is half a second, so the result is t - 123456 + 500000.
    EXPECT_EQ(ActiveSession::parseExpiry(QStringLiteral("2026-01-01 08:00:00,5+08:00")), t - 123456 + 500000);
    for (const char* bad : { "", "soon", "2026-13-01T00:00:00", "2026-01-01T00:00:00.abc" })
        EXPECT_FALSE(ActiveSession::parseExpiry(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST_F(SessionTest, StoredLoginIsRestoredUntilItsExpiry)
{
    const qint64 now = 1767225600123456;
    // A frozen clock makes the boundary cases exact. With a running clock, an expiry equal to now
    // would already have passed when the session compared it.
    options.clock = [now] { return now; };
    struct Case {
        const char* name;
        std::optional<QString> expiry;
        bool withToken;
        SessionPhase phase;
    };
    // The first two rows fix the comparison: an expiry equal to now is still valid, one
    // microsecond less is not. A token without a readable expiry, or an expiry without a token,
    // leads to needLogin and not to an error.
    const Case cases[] = {
        { "expiry to the microsecond of now", json_read::isoLocalText(now), true, SessionPhase::ready },
        { "one microsecond before now", json_read::isoLocalText(now - 1), true, SessionPhase::needLogin },
        { "next year", json_read::isoLocalText(now + 365LL * 86400 * 1000000), true, SessionPhase::ready },
        { "expiry not a date-time", QStringLiteral("tomorrow"), true, SessionPhase::needLogin },
        { "no expiry", std::nullopt, true, SessionPhase::needLogin },
        { "no token", json_read::isoLocalText(now + 1000000), false, SessionPhase::needLogin },
    };
    for (const Case& c : cases) {
        MemorySecureStore fresh;
        // The session works on the fixture's store, so that one is overwritten with an empty copy.
        // Entries left by the previous row would otherwise turn "no token" or "no expiry" into a
        // complete login.
        secure = fresh;
        const QString token = inst.issueToken();
        if (c.withToken)
            secure.write(ActiveSession::tokenKey(profile->id), token);
        if (c.expiry)
            secure.write(ActiveSession::expiryKey(profile->id), *c.expiry);
        auto s = make();
        ASSERT_TRUE(connectAndWait(*s)) << c.name;
        // The names are compared instead of the enum values so that a failure prints readable
        // phases.
        EXPECT_EQ(session_phase::name(s->phase()), session_phase::name(c.phase)) << c.name;
        EXPECT_FALSE(s->errorText().has_value()) << c.name;
        // Online holds for the needLogin rows too: the link state reports that the probe reached
        // the instrument, not whether anyone is logged in.
        EXPECT_EQ(s->link().state(), LinkState::online) << c.name;
        if (c.phase == SessionPhase::ready) {
            EXPECT_EQ(s->auth()->token, token);
            EXPECT_EQ(s->role(), Role::user) << c.name; // the real role waits for the next login
            // Only a token and an expiry were put in the secure store, so neither this name nor
            // the role above can have come from there.
            EXPECT_EQ(s->auth()->username, QStringLiteral("debian"));
            EXPECT_TRUE(s->diagStore().isRunning());
        } else {
            EXPECT_FALSE(s->auth().has_value());
            EXPECT_FALSE(s->diagStore().isRunning());
            EXPECT_EQ(s->ws().state(), WsState::idle);
            // Nothing is deleted: the entries stay as they were.
            EXPECT_EQ(readNow(secure, ActiveSession::tokenKey(profile->id)).has_value(), c.withToken) << c.name;
        }
        s->disposeSession();
    }
}

TEST_F(SessionTest, ReadySessionRunsPollsAndTheLiveChannel)
{
    const QString token = inst.issueToken();
    // One hour ahead in microseconds, the unit parseExpiry returns. The session uses the fixture's
    // default options here, so the expiry is taken from the current time.
    storeLogin(token, json_read::isoLocalText(nowEpochMicros() + 3600LL * 1000000));
    // Set before connecting, because the check after connect expects the diagnostics store to have
    // picked up the device's remembered mode.
    settings.setLastMode(profile->id, QStringLiteral("os"));
    captured.clear();
    const auto previous = qInstallMessageHandler(capture);
    auto s = make();
    QSignalSpy changes(s.get(), &ActiveSession::changed);
    ASSERT_TRUE(connectAndWait(*s));
    ASSERT_EQ(s->phase(), SessionPhase::ready);
    EXPECT_EQ(s->diagStore().mode(), QStringLiteral("os"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->ws().state() == WsState::open; }, 5000));
    // The whole list is compared, so this also shows that the channel was opened once and with the
    // stored token.
    EXPECT_EQ(inst.wsTokens(), QStringList { token });
    // The probe accounts for one heartbeat request, so reaching four shows that periodic polling
    // has taken over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.count(QStringLiteral("/api/system/heartbeat")) >= 4; }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->diagStore().broker().has_value(); }, 3000));

    s->ws().subscribe(QStringLiteral("spectrum"));
    // Subscribing is a message to the instrument that takes time to arrive. Waiting until the
    // instrument lists the topic keeps the push from running ahead of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsSubscriptions().contains("spectrum"); }, 3000));
    inst.wsPushSpectra();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->spectrumStore().channels().size() == 2; }, 3000));
    // Taken after the spectra have arrived, so the comparison further down counts only signals
    // raised from here on.
    const int before = changes.count();
    inst.wsSendCtrlResp(Json { { "message", "OK" } });
    s->ws().subscribe(QStringLiteral("ctrl_resp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsSubscriptions().contains("ctrl_resp"); }, 3000));
    inst.wsSendCtrlResp(Json { { "message", "OK" } });
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured.contains("[qx_mobile][ctrl] OK"); }, 3000));
    EXPECT_GT(changes.count(), before);

    // The work mode: "wl" and "os" are kept for the device; anything else changes nothing.
    s->rememberMode(QStringLiteral("scope"));
    EXPECT_EQ(settings.lastModeOf(profile->id), QStringLiteral("os"));
    s->rememberMode(QStringLiteral("wl"));
    EXPECT_EQ(settings.lastModeOf(profile->id), QStringLiteral("wl"));
    EXPECT_EQ(s->diagStore().mode(), QStringLiteral("wl"));
    qInstallMessageHandler(previous);
    // The token must not appear in any message logged from before the session was built up to this
    // point, which covers the stored login, the polls and the live channel.
    for (const QString& line : captured)
        EXPECT_FALSE(line.contains(token)) << line.toStdString();

    s->disposeSession();
    EXPECT_TRUE(s->isDisposed());
    EXPECT_FALSE(s->diagStore().isRunning());
    EXPECT_TRUE(s->api().isClosed());
    // Closing the socket reaches the instrument through the event loop, so its client count is
    // waited for and not read at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.wsClientCount() == 0; }, 3000));
}

TEST_F(SessionTest, AnOversizedHeartbeatIsTheErrorPhaseWithItsReason)
{
    // The reply is set on the path the probe requests, and its size is far beyond the 1MB named in
    // the expected message. The session has to give up on size instead of reading to the end.
    inst.setReply("GET", QStringLiteral("/api/system/heartbeat"), CannedReply::stream(100'000'000));
    auto s = make();
    ASSERT_TRUE(connectAndWait(*s));
    EXPECT_EQ(s->phase(), SessionPhase::error);
    EXPECT_EQ(s->errorText(),
        QStringLiteral("设备的回复超过 1MB，没有读取（") + s->transport().label() + QStringLiteral("）"));
}

TEST_F(SessionTest, UnreachableInstrumentIsTheErrorPhase)
{
    // This overload replaces the instrument's transport with one to a port nobody listens on,
    // while the profile still names the running instrument. The failure therefore comes from the
    // transport.
    auto s = make(DirectTransport(QStringLiteral("127.0.0.1"), TestInstrument::unusedPort()));
    ASSERT_TRUE(connectAndWait(*s));
    EXPECT_EQ(s->phase(), SessionPhase::error);
    EXPECT_EQ(s->errorText(),
        QStringLiteral("设备不可达，请确认手机已连接解调仪网络（") + s->transport().label() + QStringLiteral("）"));
    // Polling has not started, so nothing has counted the link as offline yet.
    EXPECT_EQ(s->link().state(), LinkState::connecting);
    EXPECT_FALSE(s->diagStore().isRunning());

    // An address that could shape the request is refused the same way, without a request.
    auto odd = make(DirectTransport(QStringLiteral("evil/host?x"), 80));
    ASSERT_TRUE(connectAndWait(*odd));
    EXPECT_EQ(odd->phase(), SessionPhase::error);
}

TEST_F(SessionTest, LoginStoresTheTokenAndEntersReady)
{
    auto s = make();
    ASSERT_TRUE(connectAndWait(*s));
    ASSERT_EQ(s->phase(), SessionPhase::needLogin);

    bool done = false;
    // A refused login also calls back. It leaves the session in needLogin with a text to show, so
    // the next attempt can use the same session.
    s->login(inst.account().username, QStringLiteral("wrong"), [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(s->phase(), SessionPhase::needLogin);
    ASSERT_TRUE(s->errorText().has_value());
    EXPECT_FALSE(s->errorText()->isEmpty());

    // Without the reset, the flag left over from the refused attempt would end the next wait
    // before the login had finished.
    done = false;
    s->login(inst.account().username, inst.account().password, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    ASSERT_EQ(s->phase(), SessionPhase::ready);
    // The role comes with a fresh login. A session restored from the stored entries reports user
    // instead.
    EXPECT_EQ(s->role(), Role::administrator);
    // The session shares the profile object with the fixture, so the name it sets at login can be
    // read here directly.
    EXPECT_EQ(profile->username, inst.account().username);
    EXPECT_EQ(readNow(secure, ActiveSession::tokenKey(profile->id)), inst.lastIssuedToken());
    const auto expiry = readNow(secure, ActiveSession::expiryKey(profile->id));
    ASSERT_TRUE(expiry.has_value());
    // expiresAt is read in milliseconds and parseExpiry returns microseconds, hence the factor of
    // 1000. The equality also shows that storing the expiry as text loses nothing.
    EXPECT_EQ(ActiveSession::parseExpiry(*expiry), s->auth()->expiresAt.toMSecsSinceEpoch() * 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->ws().state() == WsState::open; }, 5000));

    // A second start skips the login page.
    auto again = make();
    ASSERT_TRUE(connectAndWait(*again));
    EXPECT_EQ(again->phase(), SessionPhase::ready);
    again->disposeSession();
}

TEST_F(SessionTest, TokenRenewalAndItsRefusal)
{
    qint64 now = nowEpochMicros();
    // Captured by reference, so moving now later in the test also moves the session's clock.
    options.clock = [&now] { return now; };
    auto s = make();
    ASSERT_TRUE(connectAndWait(*s));
    bool done = false;
    s->login(inst.account().username, inst.account().password, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    ASSERT_EQ(s->phase(), SessionPhase::ready);
    const QString first = s->auth()->token;
    // Entries of another profile under the same key prefixes. They must survive when this
    // profile's login is removed at the end.
    secure.write(QStringLiteral("qx.token.other"), QStringLiteral("keep"));
    secure.write(QStringLiteral("qx.expiry.other"), QStringLiteral("2099-01-01T00:00:00.000"));

    // Refused with 401: the polls renew the token once, the new one is stored with a day's lifetime.
    now += 5000000;
    inst.expireTokens();
    // auth() is tested first because it is empty whenever no login is held, and reading through an
    // empty optional is undefined.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->auth() && s->auth()->token != first; }, 5000));
    // Several polls can meet the 401 with the old token, yet only one refresh request may go out.
    EXPECT_EQ(inst.count(QStringLiteral("/api/auth/refresh")), 1);
    EXPECT_EQ(s->phase(), SessionPhase::ready);
    EXPECT_EQ(s->role(), Role::administrator);
    EXPECT_EQ(readNow(secure, ActiveSession::tokenKey(profile->id)), s->auth()->token);
    // An exact match is possible because the clock moves only when the test moves it.
    EXPECT_EQ(readNow(secure, ActiveSession::expiryKey(profile->id)),
        json_read::isoLocalText(now + ActiveSession::kRenewedLifetimeUs));

    // Renewal refused: the login ends and this profile's stored entries go, nobody else's.
    inst.revokeTokens();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->phase() == SessionPhase::needLogin; }, 5000));
    EXPECT_FALSE(s->auth().has_value());
    EXPECT_EQ(s->errorText(), QStringLiteral("登录已过期，请重新登录"));
    EXPECT_FALSE(readNow(secure, ActiveSession::tokenKey(profile->id)).has_value());
    EXPECT_FALSE(readNow(secure, ActiveSession::expiryKey(profile->id)).has_value());
    EXPECT_EQ(readNow(secure, QStringLiteral("qx.token.other")), QStringLiteral("keep"));
    EXPECT_TRUE(readNow(secure, QStringLiteral("qx.expiry.other")).has_value());
    // Polling goes on without a token until the next login.
    EXPECT_TRUE(s->diagStore().isRunning());
}

// Disposal must still release whoever waits on connect or login, but a reply that arrives
// afterwards must not move the session on.
TEST_F(SessionTest, DisposedWhileWaitingStartsNothing)
{
    // A valid login is stored so that the session would go on to ready if the late probe reply
    // were acted on. Without it, the checks below would prove little.
    storeLogin(inst.issueToken(), json_read::isoLocalText(nowEpochMicros() + 3600LL * 1000000));
    inst.setDelay(QStringLiteral("/api/system/heartbeat"), 300);
    auto s = make();
    bool done = false;
    s->connect([&] { done = true; });
    // 50 ms is well inside the 300 ms delay, so disposal falls while the probe is outstanding.
    test::spin(50);
    s->disposeSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000)); // the waiter hears the end
    // Outlasts the delayed reply, giving a late continuation time to show itself before the phase
    // is checked.
    test::spin(500);
    EXPECT_EQ(s->phase(), SessionPhase::probing);
    EXPECT_FALSE(s->diagStore().isRunning());
    EXPECT_TRUE(inst.wsTokens().isEmpty());
    EXPECT_LE(inst.count(QStringLiteral("/api/system/heartbeat")), 1);

    // A login outstanding at disposal never enters ready either; a connect after disposal just ends.
    inst.setDelay(QStringLiteral("/api/system/heartbeat"), 0);
    // The valid entries from above would take the second session straight to ready, but this part
    // needs it to stop at needLogin.
    secure = MemorySecureStore();
    auto t = make();
    ASSERT_TRUE(connectAndWait(*t));
    ASSERT_EQ(t->phase(), SessionPhase::needLogin);
    inst.setDelay(QStringLiteral("/api/auth/login"), 300);
    done = false;
    t->login(inst.account().username, inst.account().password, [&] { done = true; });
    test::spin(50);
    t->disposeSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    test::spin(400);
    EXPECT_NE(t->phase(), SessionPhase::ready);
    EXPECT_TRUE(inst.wsTokens().isEmpty());
    done = false;
    t->connect([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_NE(t->phase(), SessionPhase::ready);
}

// Scopes are found by walking up the QObject parents, here from inner to page to root. The lookup
// starts at inner throughout, so each change above it shows in the result.
TEST_F(SessionTest, ScopeCarriesTheSessionDown)
{
    auto a = make();
    auto b = make();
    QObject root;
    QObject page(&root);
    QObject inner(&page);
    EXPECT_EQ(ActiveSessionScope::of(&inner), nullptr);
    ActiveSessionScope* scope = ActiveSessionScope::provide(&root, a.get());
    EXPECT_EQ(ActiveSessionScope::of(&inner), a.get());
    EXPECT_EQ(ActiveSessionScope::scopeOf(&inner), scope);
    QSignalSpy spy(scope, &ActiveSessionScope::sessionChanged);
    scope->setSession(a.get());
    EXPECT_EQ(spy.count(), 0); // the same object: nobody rebuilds
    scope->setSession(b.get());
    EXPECT_EQ(spy.count(), 1);
    // The nearest scope wins; a second provide on one place reuses its scope.
    ActiveSessionScope* near = ActiveSessionScope::provide(&page, a.get());
    EXPECT_EQ(ActiveSessionScope::of(&inner), a.get());
    EXPECT_EQ(ActiveSessionScope::provide(&page, b.get()), near);
    EXPECT_EQ(ActiveSessionScope::of(&inner), b.get());
    // Both scopes refer to b by now, the root since setSession and the page since the second
    // provide. Neither has a live session left to offer.
    b.reset();
    EXPECT_EQ(ActiveSessionScope::of(&inner), nullptr); // a session that is gone is never handed out
}
