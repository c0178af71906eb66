// The application controller against the test instrument: the order in which sessions are replaced and
// dropped, what it remembers of the device, keep-awake, the session scope, and a session that keeps itself
// alive across a restart of the instrument.
#include "qx_mobile/state/app_controller.h"

#include "qx_mobile/models/json_read.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/services/session/active_session_scope.h"
#include "qx_mobile/services/session/link_monitor.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/clock.h"
#include "tests/support/fast_session.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/test_instrument.h"

#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace qx;
using qx::test::TestInstrument;

namespace {

// The controller is declared after the instrument, stores and messenger it uses, so it is
// destroyed before them. Keep that order when adding members.
class ControllerTest : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test starts with a null
    // controller.
    void SetUp() override
    {
        ASSERT_TRUE(inst.start());
        AppController::Options o;
        o.session = test::fastSessionOptions();
        o.discovery.ports = { 0 };
        o.messenger = &messenger;
        controller = std::make_unique<AppController>(repo, settings, secure, o);
        // The listener asks the controller for its session instead of taking one from the signal,
        // so seen holds what an observer could read at each notification. Repeated values are
        // kept, which lets the tests check the number of notifications as well as their order.
        QObject::connect(controller.get(), &AppController::changed, controller.get(),
            [this] { seen.push_back(controller->session()); });
    }
    // The address is the same on each call, so repeated calls within a test return the same shared
    // profile. The login goes to secure storage under the profile's id: a token issued by the
    // running instrument and an expiry one hour ahead. The LL suffix matters because 3600 *
    // 1000000 microseconds does not fit a 32-bit int.
    DeviceProfilePtr remembered(bool withLogin)
    {
        const auto p = repo.addOrTouch(inst.host(), inst.port());
        if (withLogin) {
            secure.write(ActiveSession::tokenKey(p->id), inst.issueToken());
            secure.write(ActiveSession::expiryKey(p->id), json_read::isoLocalText(nowEpochMicros() + 3600LL * 1000000));
        }
        return p;
    }
    // Reads the preference key itself, so the tests see what was stored and not what a getter
    // makes of it; nullopt means the key is gone.
    std::optional<QString> lastDevice() const { return prefs.getString(QStringLiteral("qx.lastDeviceId")); }

    TestInstrument inst;
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    DeviceRepository repo { prefs };
    MemorySecureStore secure;
    InProcessMessenger messenger;
    std::unique_ptr<AppController> controller;
    std::vector<ActiveSession*> seen;
};

} // namespace

TEST_F(ControllerTest, ConnectDisconnectConnect)
{
    EXPECT_EQ(controller->session(), nullptr);
    EXPECT_EQ(AppController::transportFor(*remembered(false)).label(), inst.transport().label());
    const auto a = remembered(true);
    a->port = inst.port();

    // The first connect still waits for a slow instrument when the user leaves and picks the device again.
    inst.setDelay(QStringLiteral("/api/system/heartbeat"), 300);
    std::vector<ActiveSession*> results;
    int answered = 0;
    // Both connects share this callback, so one list shows which session, if any, each of them was
    // answered with.
    const auto record = [&](ActiveSession* s) {
        results.push_back(s);
        ++answered;
    };
    ActiveSession* first = controller->connect(a, record);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->phase(), SessionPhase::probing); // current at once
    // One connect notifies twice: first with no session, even though there was none to drop, then
    // with the new one.
    EXPECT_EQ(seen, (std::vector<ActiveSession*> { nullptr, first }));
    EXPECT_EQ(lastDevice(), a->id);
    EXPECT_TRUE(a->lastConnectedAt.has_value());

    controller->disconnect();
    // The raw pointer may still be read here because a dropped session is deleted only when the
    // event loop runs. A wait placed between disconnect and this line would leave it dangling.
    EXPECT_TRUE(first->isDisposed());
    EXPECT_EQ(lastDevice(), std::nullopt);
    inst.setDelay(QStringLiteral("/api/system/heartbeat"), 0);
    ActiveSession* second = controller->connect(a, record);
    // The entries after first are one nullptr from disconnect, then the usual pair from the second
    // connect: nullptr and second.
    EXPECT_EQ(seen, (std::vector<ActiveSession*> { nullptr, first, nullptr, nullptr, second }));

    // An abandoned connect still answers, with nullptr, so two answers are due. They are counted,
    // not compared by position, because their order is not part of the contract.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }, 5000));
    // The disposed session is never handed back, never gets ready and never opens the live channel.
    EXPECT_EQ(std::count(results.begin(), results.end(), nullptr), 1);
    EXPECT_EQ(std::count(results.begin(), results.end(), second), 1);
    EXPECT_EQ(second->phase(), SessionPhase::ready);
    // Ready does not mean that the live channel is already open, hence a second wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->ws().state() == WsState::open; }, 5000));
    // The pause is longer than the 300 delay given to the first heartbeat, so a late reply to the
    // dropped session would have had time to open a second channel and show up in the counts
    // below.
    test::spin(400);
    EXPECT_EQ(inst.wsTokens().size(), 1);
    EXPECT_EQ(inst.wsClientCount(), 1);
    EXPECT_EQ(controller->session(), second);

    // Two connects close together: the later one stays current, the earlier is disposed at once.
    QPointer<ActiveSession> third = controller->connect(a);
    // This replaces a session whose probe has had no chance to run, as control has not returned to
    // the event loop since the previous connect. For the same reason the disposed one can still be
    // read below.
    ActiveSession* fourth = controller->connect(a);
    EXPECT_TRUE(third->isDisposed());
    EXPECT_FALSE(fourth->isDisposed());
    EXPECT_EQ(controller->session(), fourth);
    // This wait also runs the event loop, which carries out the pending deletion; the QPointer
    // then turns null by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fourth->phase() == SessionPhase::ready; }, 5000));
    EXPECT_TRUE(third.isNull()); // released once control went back to the event loop
    ASSERT_TRUE(QTest::qWaitFor([&] { return fourth->ws().state() == WsState::open; }, 5000));
    test::spin(200);
    EXPECT_EQ(inst.wsClientCount(), 1);
}

TEST_F(ControllerTest, DisconnectWithoutSessionAndConnectNew)
{
    settings.setLastDeviceId(QStringLiteral("dev1"));
    // With no session to drop, disconnect still clears the remembered device and notifies once.
    controller->disconnect();
    EXPECT_EQ(seen, (std::vector<ActiveSession*> { nullptr }));
    EXPECT_EQ(lastDevice(), std::nullopt);

    // An announced address becomes a remembered profile; without a stored login the session asks for one.
    ActiveSession* answered = nullptr;
    // The three texts are identification, serial number and version, in the order addOrTouch takes
    // them. The serial number also becomes the name of the new profile.
    ActiveSession* s = controller->connectNew(inst.host(), inst.port(), QStringLiteral("QX-2000"),
        QStringLiteral("A123"), QStringLiteral("2.3.1"), [&](ActiveSession* r) { answered = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered != nullptr; }, 5000));
    EXPECT_EQ(answered, s);
    EXPECT_EQ(s->phase(), SessionPhase::needLogin);
    ASSERT_EQ(repo.profiles().size(), 1u);
    // Compares pointers: the session works on the repository's own profile object, not on a copy.
    EXPECT_EQ(repo.profiles()[0], s->profile());
    EXPECT_EQ(s->profile()->sn, QStringLiteral("A123"));
    EXPECT_EQ(s->profile()->name, QStringLiteral("A123"));
    EXPECT_EQ(lastDevice(), s->profile()->id);

    // A failed probe is the session's error phase, not a failure of connect.
    answered = nullptr;
    // Nothing listens on this port, so the probe fails, yet the callback receives the session
    // itself. A nullptr answer is kept for a connect that was replaced or dropped.
    ActiveSession* down = controller->connectNew(QStringLiteral("127.0.0.1"), TestInstrument::unusedPort(),
        std::nullopt, std::nullopt, std::nullopt, [&](ActiveSession* r) { answered = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered != nullptr; }, 5000));
    EXPECT_EQ(down->phase(), SessionPhase::error);
    // The unreachable address is remembered too, as the profile is stored without waiting for the
    // probe to succeed.
    EXPECT_EQ(repo.profiles().size(), 2u);
}

TEST_F(ControllerTest, KeepAwakeAndScope)
{
    std::vector<QVariant> calls;
    messenger.setHandler(
        QStringLiteral("qx_mobile/keep_awake"), [&](const QString& method, const QVariant& args, ReplyFn reply) {
            // A call to another method is recorded as an empty value, so it would fail the checks
            // below instead of passing unnoticed.
            calls.push_back(method == QLatin1String("set") ? args : QVariant());
            reply(MethodReply::success());
        });
    bool done = false;
    controller->applyKeepAwake([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    settings.setKeepAwake(false);
    done = false;
    controller->applyKeepAwake([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    // Exactly two calls also shows that setKeepAwake alone sends nothing; the platform hears of a
    // change through applyKeepAwake.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].toMap().value(QStringLiteral("on")), QVariant(true));
    EXPECT_EQ(calls[1].toMap().value(QStringLiteral("on")), QVariant(false));
    // Unserved, it still completes.
    messenger.setHandler(QStringLiteral("qx_mobile/keep_awake"), {});
    done = false;
    controller->applyKeepAwake([&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));

    // The page must be declared after its parent: it is then destroyed first and removes itself
    // from the shell, which would otherwise delete an object on the stack.
    QObject shell;
    QObject page(&shell);
    // The scope is provided once, before there is a session. Lookups from a child object then
    // follow each later connect and disconnect without providing it again.
    controller->provideScope(&shell);
    EXPECT_EQ(ActiveSessionScope::of(&page), nullptr);
    ActiveSession* s = controller->connect(remembered(false));
    EXPECT_EQ(ActiveSessionScope::of(&page), s);
    controller->disconnect();
    EXPECT_EQ(ActiveSessionScope::of(&page), nullptr);
    EXPECT_FALSE(controller->discovery().isRunning()); // never started by the controller itself
}

TEST_F(ControllerTest, SessionKeepsItselfAliveAcrossAnInstrumentRestart)
{
    // Kept because the restart must use the same port; the session goes on dialling the address in
    // its profile.
    const quint16 port = inst.port();
    bool done = false;
    ActiveSession* s = controller->connect(remembered(true), [&](ActiveSession*) { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    ASSERT_EQ(s->phase(), SessionPhase::ready);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->ws().state() == WsState::open; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->link().state() == LinkState::online; }, 5000));
    std::vector<LinkState> states;
    // Connected only after the link is online, so the first recorded state is the first reaction
    // to the stop.
    const auto watch
        = QObject::connect(&s->link(), &LinkMonitor::changed, s, [&] { states.push_back(s->link().state()); });

    inst.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->link().state() == LinkState::offline; }, 5000));
    EXPECT_EQ(s->ws().state(), WsState::reconnecting);
    test::spin(300); // reconnect attempts keep failing meanwhile

    ASSERT_TRUE(inst.start(QHostAddress::LocalHost, port));
    // Channel and link recover independently, so both conditions are tested in one wait without
    // assuming which comes first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s->ws().state() == WsState::open && s->link().state() == LinkState::online; }, 5000));
    EXPECT_EQ(controller->session(), s);
    EXPECT_EQ(s->phase(), SessionPhase::ready);
    // Further changes may occur between offline and the recovery, so only the first two states and
    // the last one are fixed.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], LinkState::degraded); // the channel drops first
    EXPECT_EQ(states[1], LinkState::offline);
    EXPECT_EQ(states.back(), LinkState::online);
    // At least three more heartbeats must arrive, which a single leftover request could not
    // explain: the regular polling goes on.
    const int before = inst.count(QStringLiteral("/api/system/heartbeat"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return inst.count(QStringLiteral("/api/system/heartbeat")) > before + 2; }, 3000));
    EXPECT_EQ(inst.wsClientCount(), 1);
    // The session outlives this function while the listener writes to a local vector, so the
    // connection has to end here.
    QObject::disconnect(watch);
}
