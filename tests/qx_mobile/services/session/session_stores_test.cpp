// The link monitor's state table, and the wavelength and diagnostics stores polling the test instrument.
#include "qx_mobile/services/api/device_endpoints.h"
#include "qx_mobile/services/session/diag_store.h"
#include "qx_mobile/services/session/link_monitor.h"
#include "qx_mobile/services/session/wavelength_store.h"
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

// Each row replays events on a new monitor and checks the final state and the number of changed
// signals. That number equals the number of state changes, so events without effect must stay
// silent.
TEST(LinkMonitor, StateTable)
{
    enum Op { connecting, ok, fail, wsOpen, wsDown };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        LinkState end;
        int notifications;
    };
    // Three failures in a row mean offline, and a good probe restarts the count. Channel news
    // moves the state only between online and degraded, but it is remembered. In "back from
    // offline with channel down" the states are online, degraded, offline, degraded, which makes
    // four signals, and the last probe lands on degraded because the channel never came back.
    const Case cases[] = {
        { "initial", {}, LinkState::offline, 0 },
        { "probe ok", { connecting, ok }, LinkState::online, 2 },
        { "two failures change nothing", { connecting, ok, fail, fail }, LinkState::online, 2 },
        { "third failure", { connecting, ok, fail, fail, fail }, LinkState::offline, 3 },
        { "a good probe resets the run", { ok, fail, fail, ok, fail, fail }, LinkState::online, 1 },
        { "channel down while online", { ok, wsDown }, LinkState::degraded, 2 },
        { "channel back", { ok, wsDown, wsOpen }, LinkState::online, 3 },
        { "probe while channel down", { wsDown, ok }, LinkState::degraded, 1 },
        { "offline stays offline on channel news", { ok, fail, fail, fail, wsDown, wsOpen }, LinkState::offline, 2 },
        { "back from offline with channel down", { ok, wsDown, fail, fail, fail, ok }, LinkState::degraded, 4 },
        { "connecting ignores channel news", { connecting, wsOpen, wsDown }, LinkState::connecting, 1 },
        { "connecting again", { ok, connecting, connecting }, LinkState::connecting, 2 },
    };
    for (const Case& c : cases) {
        LinkMonitor link;
        // Attached before the first event, so the starting state, offline, is not counted as a
        // change.
        QSignalSpy spy(&link, &LinkMonitor::changed);
        for (const Op op : c.ops) {
            switch (op) {
            case connecting: link.connecting(); break;
            case ok: link.probeOk(); break;
            case fail: link.probeFail(); break;
            case wsOpen: link.wsOpen(); break;
            case wsDown: link.wsDown(); break;
            }
        }
        EXPECT_EQ(link_state::name(link.state()), link_state::name(c.end)) << c.name;
        EXPECT_EQ(spy.count(), c.notifications) << c.name;
    }
}

namespace {

class StoresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inst.start());
        token = inst.issueToken();
        // The token is handed over as a function that reads the member when called, so the client
        // holds no fixed copy from this point.
        api = std::make_unique<ApiClient>(
            inst.transport(), [this] { return token; }, nullptr);
        // Longer than the 300 ms delay used below, so a slow reply is not taken for a failure, and
        // shorter than the 3 s waits.
        api->setTimeout(1500ms);
        data = std::make_unique<DataApi>(*api);
        system = std::make_unique<SystemApi>(*api);
        diag = std::make_unique<DiagApi>(*api);
    }

    TestInstrument inst;
    std::optional<QString> token;
    // The endpoint objects are built on this client. They are declared after it, so they are
    // destroyed before it.
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<DataApi> data;
    std::unique_ptr<SystemApi> system;
    std::unique_ptr<DiagApi> diag;
};

} // namespace

// Follows one store through its life: polling, failing, recovering, paused, restarted, resumed and
// disposed. The instrument's request count shows whether polls really go out, independently of the
// store's own flags.
TEST_F(StoresTest, WavelengthPollingPauseResumeAndErrors)
{
    WavelengthStore store(*data);
    EXPECT_EQ(store.intervalMs(), 500);
    EXPECT_FALSE(store.isPolling());
    store.start(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.frame().has_value(); }, 3000));
    EXPECT_FALSE(store.error().has_value());
    EXPECT_EQ(store.frame()->points.size(), 4u);

    // A failure keeps the last good frame and records the error; the next good poll clears it.
    const auto goodCounter = store.frame()->counter;
    inst.setReply("GET", QStringLiteral("/api/data/wl"), CannedReply::json(Json { { "error", "busy" } }, 503));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.error().has_value(); }, 3000));
    EXPECT_EQ(store.error()->kind, ApiErrorKind::server);
    ASSERT_TRUE(store.frame().has_value());
    // A good reply already on its way when the failure was set up may still be applied, so one
    // step is allowed: after counter 7, both 7 and 8 pass.
    EXPECT_LE(store.frame()->counter, goodCounter.value_or(0) + 1);
    inst.clearReplies();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.error().has_value(); }, 3000));

    QSignalSpy changes(&store, &WavelengthStore::changed);
    store.pause();
    EXPECT_TRUE(store.paused());
    EXPECT_FALSE(store.isPolling());
    // A request sent just before the pause may still reach the instrument. The count is taken only
    // after it has had time to arrive, and the next 150 ms cover five periods of 30 ms.
    test::spin(100);
    const int afterPause = inst.count(QStringLiteral("/api/data/wl"));
    test::spin(150);
    EXPECT_EQ(inst.count(QStringLiteral("/api/data/wl")), afterPause);
    // The view reopened: start clears paused and polls at the new interval.
    store.start(1000);
    EXPECT_FALSE(store.paused());
    EXPECT_EQ(store.intervalMs(), 1000);
    // Exactly one more request can be observed because the next poll is a full second away. At 30
    // ms the count could pass this value between two checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.count(QStringLiteral("/api/data/wl")) == afterPause + 1; }, 3000));
    store.pause();
    store.resume();
    EXPECT_FALSE(store.paused());
    EXPECT_TRUE(store.isPolling());
    EXPECT_GE(changes.count(), 3); // pause, a poll, resume
    store.disposeStore();
    EXPECT_FALSE(store.isPolling());
    // Disposal is final: unlike after pause, start no longer has any effect.
    store.start(10);
    EXPECT_FALSE(store.isPolling());
}

// While a request is outstanding, both timer ticks and direct pollOnce calls are dropped instead
// of queued, so a slow instrument never faces a backlog.
TEST_F(StoresTest, WavelengthPollsNeverPileUp)
{
    WavelengthStore store(*data);
    // The delay is thirty times the polling interval, so many ticks fall within one reply.
    inst.setDelay(QStringLiteral("/api/data/wl"), 300);
    store.start(10);
    store.pollOnce();
    store.pollOnce();
    EXPECT_TRUE(store.busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.frame().has_value(); }, 3000));
    // Thirty ticks went by during the slow reply; one request was in flight.
    EXPECT_EQ(inst.count(QStringLiteral("/api/data/wl")), 1);
    store.disposeStore();
}

TEST_F(StoresTest, DiagnosticsPollsFeedTheLinkMonitor)
{
    LinkMonitor link;
    // Short periods let several rounds, and the three failures needed for offline, fit into the
    // waits below.
    DiagStore store(*system, *diag, link, DiagStore::Periods { 40ms, 150ms });
    store.start();
    EXPECT_TRUE(store.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.broker().has_value() && store.heartbeat().has_value(); }, 3000));
    EXPECT_EQ(link.state(), LinkState::online);
    EXPECT_EQ(store.udpSources().size(), 2u);
    EXPECT_EQ(store.onlineDevices().size(), 2u);
    EXPECT_EQ(store.heartbeat()->hostname, QStringLiteral("qx-test"));
    // The slow poll goes in order, one request after the other.
    QStringList order;
    // Heartbeats run on their own timer and mix with the slow requests, so they are left out. The
    // limit of four keeps a second slow round from lengthening the list.
    for (const auto& r : inst.requests())
        if (r.path != QLatin1String("/api/system/heartbeat") && order.size() < 4)
            order.append(r.path);
    EXPECT_EQ(order,
        (QStringList { "/api/system/info", "/api/udp/sources", "/api/online-devices/list", "/api/broker/status" }));

    // A failing slow request keeps its value and does not stop the next ones.
    inst.setReply("GET", QStringLiteral("/api/udp/sources"), CannedReply::json(Json::object(), 500));
    inst.clearRequests();
    // Broker status is last in the order checked above, which makes it the request to wait for
    // after the failing one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.count(QStringLiteral("/api/broker/status")) >= 1; }, 3000));
    EXPECT_EQ(store.udpSources().size(), 2u);

    // Unreachable: offline after the third failed heartbeat, the last good reply kept.
    const qint64 lastCounter = store.heartbeat()->counter.value_or(-1);
    inst.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() == LinkState::offline; }, 3000));
    EXPECT_GE(link.failures(), 3);
    // (a reply already on its way when the instrument stopped may still have been applied)
    ASSERT_TRUE(store.heartbeat().has_value());
    EXPECT_GE(store.heartbeat()->counter.value_or(-1), lastCounter);

    store.stop();
    EXPECT_FALSE(store.isRunning());
    // The client keeps its address, so the instrument has to return on the same port. It is taken
    // from the client's base URI.
    ASSERT_TRUE(inst.start(QHostAddress::LocalHost, quint16(QUrl(api->baseUri()).port())));
    test::spin(300); // polls that were in flight at the stop still complete
    inst.clearRequests();
    // Longer than both periods, 40 and 150 ms, so a timer left running would show up as a request.
    test::spin(200);
    EXPECT_TRUE(inst.requests().empty());

    // Pull-to-refresh: one heartbeat, then one slow poll, then done.
    bool done = false;
    // Works on the stopped store. With no timer running, the counts below are exactly what this
    // one call sent.
    store.refreshOnce([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
    EXPECT_EQ(inst.count(QStringLiteral("/api/system/heartbeat")), 1);
    EXPECT_EQ(inst.count(QStringLiteral("/api/broker/status")), 1);
    EXPECT_EQ(inst.requests().front().path, QStringLiteral("/api/system/heartbeat"));
    // One good heartbeat is enough to leave offline. It leads to online and not degraded because
    // no channel loss was reported to this monitor.
    EXPECT_EQ(link.state(), LinkState::online);
}

// The store is never started, so no poll adds to the signal count. The three signals come from the
// first "wl", the first "os" and the last "wl"; repeats and the unknown "scope" are ignored, and
// the mode before them stays.
TEST_F(StoresTest, ModeIsTakenOnlyWhenItChanges)
{
    LinkMonitor link;
    DiagStore store(*system, *diag, link);
    QSignalSpy spy(&store, &DiagStore::changed);
    for (const char* mode : { "wl", "wl", "scope", "", "os", "os", "wl" })
        store.setMode(QString::fromLatin1(mode));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(store.mode(), QStringLiteral("wl"));
}
