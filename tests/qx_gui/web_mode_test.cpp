/*
 * Runs the web mode of the desktop program against a test instrument on the local machine: finding
 * a device, connecting, logging in, the dashboard, losing the link and the settings page. The
 * fixture holds the instrument, the stores and the controller; a test connects through the
 * controller and then waits for the frame to show the body that fits the session's phase. Answers
 * arrive through the event loop, so what depends on one is awaited and not checked at once. A few
 * tests need no instrument and check plain rules or a page on its own store.
 */
#include "qx_gui/device_pane.h"
#include "qx_gui/web_frame.h"
#include "qx_mobile/models/heartbeat.h"
#include "qx_mobile/models/json_read.h"
#include "qx_mobile/pages/web/dashboard_page.h"
#include "qx_mobile/pages/web/login_page.h"
#include "qx_mobile/pages/web/settings_page.h"
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/services/discovery/discovery_service.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/session/link_monitor.h"
#include "qx_mobile/state/app_controller.h"
#include "qx_mobile/state/device_repository.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "tests/support/fast_session.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/test_instrument.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace qx;
using qx::test::TestInstrument;

using qx::test::waitFor;

namespace {

// The order of the members matters. The settings, the devices and the library are built on
// `prefs`, so it comes before them; `stack` comes last, so the widgets that use the controller are
// destroyed before it.
class WebMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inst.start());
        AppController::Options o;
        o.session = test::fastSessionOptions();
        // A loaded machine may answer slowly; the phases, not the time-outs, are under test here.
        o.session.requestTimeout = std::chrono::milliseconds(6000);
        // Port 0 lets the system choose a free one; tests read the real port from boundPorts().
        o.discovery.ports = { 0 };
        // The loopback address as a number: 0x7f is 127, so 0x7f000001 is 127.0.0.1.
        o.discovery.bindAddress = 0x7f000001;
        o.messenger = &messenger;
        controller = std::make_unique<AppController>(repo, settings, secure, o);
        library.load();
    }
    DeviceProfilePtr remembered(bool withLogin)
    {
        // Stores the instrument as a known device. Without a login the session stops at the login
        // page; with one it goes on to the dashboard.
        const auto p = repo.addOrTouch(inst.host(), inst.port());
        if (withLogin) {
            secure.write(ActiveSession::tokenKey(p->id), inst.issueToken());
            // The login is valid for one more hour. The LL keeps the product in 64 bits: 3600 *
            // 1000000 is 3.6 billion, more than a 32-bit int can hold.
            secure.write(ActiveSession::expiryKey(p->id), json_read::isoLocalText(nowEpochMicros() + 3600LL * 1000000));
        }
        return p;
    }
    // The frame around a dashboard, in a page stack as the shell has it.
    WebFrame* frame()
    {
        // Built on the first call and reused after that. Once a test has reset `stack`, the next
        // call builds a new frame on the same controller and session.
        if (!stack) {
            auto* f = new WebFrame(controller.get(), [c = controller.get()] { return new web::DashboardPage(c); });
            stack = std::make_unique<PageStack>(f);
            stack->resize(1000, 700);
            stack->show();
        }
        // The cast holds because the stack's home page is the WebFrame it was created with above.
        return static_cast<WebFrame*>(stack->home());
    }
    QString message() const
    {
        // An empty string stands for no stack, no message bar or a bar that is not showing, so
        // callers need no null checks.
        MessageBar* bar = stack ? MessageBar::of(stack.get()) : nullptr;
        return bar && bar->isShowing() ? bar->text() : QString();
    }

    TestInstrument inst;
    MemoryPrefStore prefs;
    SettingsStore settings { prefs };
    DeviceRepository repo { prefs };
    RawConfigLibrary library { prefs };
    MemorySecureStore secure;
    InProcessMessenger messenger;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<PageStack> stack;
};

} // namespace

TEST(DevicePaneRules, TypedPortAndSubtitle)
{
    const struct {
        const char* text;
        // Spaces around the number are ignored, and text that is not a decimal number gives 8080,
        // "0x10" included. "-5" is a number and comes back unchanged: the range is not checked at
        // this step.
        int port;
    } ports[] = { { "9000", 9000 }, { " 81 ", 81 }, { "abc", 8080 }, { "", 8080 }, { "0x10", 8080 }, { "-5", -5 } };
    for (const auto& c : ports)
        EXPECT_EQ(device_pane::typedPort(QString::fromLatin1(c.text)), c.port) << c.text;

    DiscoveryPacket p;
    p.address = QStringLiteral("192.168.1.7");
    p.sn = QStringLiteral("A1");
    p.port = 0; // outside 1..65535: the address shows the default port
    EXPECT_EQ(device_pane::subtitle(p), QStringLiteral("http://192.168.1.7:8080/"));
    p.port = 9000;
    EXPECT_EQ(device_pane::subtitle(p), QStringLiteral("http://192.168.1.7:9000/"));
    EXPECT_EQ(device_pane::bookmarkName(p), QStringLiteral("A1"));
    // The serial number comes first as the name; the identification is used once there is none.
    p.sn.reset();
    p.idn = QStringLiteral("QX-D7");
    EXPECT_EQ(device_pane::bookmarkName(p), QStringLiteral("QX-D7"));
}

TEST_F(WebMode, ScanFindsARealAnnouncementAndConnects)
{
    DevicePane pane(controller.get(), &repo, &library, &messenger);
    pane.resize(900, 600);
    pane.show();
    EXPECT_EQ(pane.scanButton()->text(), QStringLiteral("扫描"));
    EXPECT_FALSE(pane.noBroadcastHint()->isVisibleTo(&pane));
    pane.scan();
    // The sockets are bound some time after scan() returns, and the announcement below needs a
    // bound port to go to.
    ASSERT_TRUE(waitFor([&] { return !controller->discovery().boundPorts().empty(); }));
    EXPECT_EQ(pane.scanButton()->text(), QStringLiteral("停止扫描"));
    // The hint appears after a while of scanning without any announcement, and goes away again
    // once a device is found.
    ASSERT_TRUE(waitFor([&] { return pane.noBroadcastHint()->isVisibleTo(&pane); }));

    QUdpSocket sender;
    // The fields are name:value pairs parted by bars. The port is the test instrument's own, so
    // the row found can really be connected to.
    const QByteArray announcement = QStringLiteral("sn:QX-7|ver:2.1|ips:127.0.0.1|port:%1").arg(inst.port()).toLatin1();
    sender.writeDatagram(announcement, QHostAddress::LocalHost, controller->discovery().boundPorts().front());
    ASSERT_TRUE(waitFor([&] { return !pane.rows().isEmpty(); }));
    const DevicePane::Row row = pane.rows().front();
    EXPECT_EQ(row.section, QStringLiteral("found"));
    EXPECT_EQ(row.title, QStringLiteral("QX-7 · 2.1"));
    EXPECT_EQ(row.subtitle, QStringLiteral("http://127.0.0.1:%1/").arg(inst.port()));
    EXPECT_FALSE(pane.noBroadcastHint()->isVisibleTo(&pane));
    // Fatal, because the lines below index the list.
    ASSERT_EQ(row.buttons.size(), 2);
    EXPECT_EQ(row.buttons[0]->text(), QStringLiteral("连接"));
    EXPECT_EQ(row.buttons[1]->text(), QStringLiteral("浏览器"));

    row.buttons[0]->click();
    // The click creates the session at once; it does not wait for the instrument to answer.
    ASSERT_NE(controller->session(), nullptr);
    EXPECT_EQ(controller->session()->transport().label(), QStringLiteral("127.0.0.1:%1").arg(inst.port()));
    // The serial number from the announcement is carried over into the remembered device.
    EXPECT_EQ(controller->session()->profile()->sn, QStringLiteral("QX-7"));
    // the remembered device is listed under 已连接过
    ASSERT_TRUE(waitFor([&] {
        // Waited for, since the list of devices may be rebuilt only after the event loop has run.
        for (const auto& r : pane.rows())
            if (r.section == u"profiles")
                return true;
        return false;
    }));

    // 浏览器: the address is recorded in the active configuration even though the desktop opens nothing
    const int rows = pane.rows().size();
    for (const auto& r : pane.rows())
        if (r.section == u"found") {
            r.buttons[1]->click();
            break;
        }
    // One more row than before the click: the recorded address is now listed too.
    ASSERT_TRUE(waitFor([&] { return pane.rows().size() > rows; }));
    EXPECT_EQ(library.active().links().front().url(), QStringLiteral("http://127.0.0.1:%1/").arg(inst.port()));

    // The same call starts and stops, depending on whether a scan is running.
    pane.scan(); // stop
    EXPECT_FALSE(controller->discovery().isRunning());
    EXPECT_EQ(pane.scanButton()->text(), QStringLiteral("扫描"));
}

TEST_F(WebMode, TypedAddress)
{
    DevicePane pane(controller.get(), &repo, &library, &messenger);
    pane.connectTyped(); // empty address: nothing
    EXPECT_EQ(controller->session(), nullptr);
    pane.addressField()->setText(QStringLiteral(" 127.0.0.1 "));
    pane.portField()->setText(QStringLiteral("abc"));
    // The address is trimmed, and the unreadable port falls back to 8080. Nothing has to answer
    // there: the session and its label exist right after the click.
    pane.connectButton()->click();
    ASSERT_NE(controller->session(), nullptr);
    EXPECT_EQ(controller->session()->transport().label(), QStringLiteral("127.0.0.1:8080"));
}

TEST_F(WebMode, FrameFollowsTheSessionPhase)
{
    WebFrame* f = frame();
    EXPECT_EQ(f->bodyKind(), QStringLiteral("none"));

    // a restored login goes from probing straight to the page
    controller->connect(remembered(true));
    // No event has been processed since connect(), so this first phase is sure to be seen before
    // an answer can end it.
    EXPECT_EQ(f->bodyKind(), QStringLiteral("probing"));
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"page"; })) << f->bodyKind().toStdString();
    ASSERT_NE(qobject_cast<web::DashboardPage*>(f->body()), nullptr);

    // 断开 in the session bar drops the session; the frame shows the hint again
    f->bar()->disconnectButton()->click();
    EXPECT_EQ(controller->session(), nullptr);
    EXPECT_EQ(f->bodyKind(), QStringLiteral("none"));
}

TEST_F(WebMode, LoginPage)
{
    WebFrame* f = frame();
    // Stored before the login page is built, as the hint on the page names this password.
    prefs.setString(QStringLiteral("qx.web.factoryPassword"), QStringLiteral("otherpw"));
    // No stored login, so probing ends at the login page and not at the dashboard.
    controller->connect(remembered(false));
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"login"; })) << f->bodyKind().toStdString();
    auto* login = qobject_cast<web::LoginPage*>(f->body());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->hintLabel()->text(), QStringLiteral("出厂账号 debian，出厂口令 otherpw"));

    // a wrong password: one request for two quick presses, then the error, the button usable again
    login->userField()->setText(QStringLiteral("  admin  "));
    login->passwordField()->setText(QStringLiteral("wrong"));
    // Drops the requests made while probing, so the count below covers the presses alone.
    inst.clearRequests();
    login->loginButton()->click();
    // Called directly, since the button is disabled by now; the page itself has to ignore a second
    // request while it is busy.
    login->submit();
    EXPECT_TRUE(login->busy());
    EXPECT_FALSE(login->loginButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !login->busy(); }));
    EXPECT_EQ(inst.count(QStringLiteral("/api/auth/login")), 1);
    EXPECT_TRUE(login->loginButton()->isEnabled());
    EXPECT_FALSE(login->errorLabel()->text().isEmpty());
    EXPECT_TRUE(login->errorLabel()->isVisibleTo(login));

    // The user field still holds "  admin  " with its spaces; the name checked at the end shows
    // that they were trimmed.
    login->passwordField()->setText(inst.account().password);
    login->submit();
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"page"; }));
    EXPECT_EQ(controller->session()->auth()->username, QStringLiteral("admin"));
}

TEST_F(WebMode, UnreachableInstrumentShowsTheErrorView)
{
    WebFrame* f = frame();
    // Nothing listens on this port, so the connection fails.
    controller->connectNew(QStringLiteral("127.0.0.1"), TestInstrument::unusedPort());
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"error"; }));
    auto* error = qobject_cast<SessionError*>(f->body());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->messageLabel()->text().startsWith(QStringLiteral("设备不可达")))
        << error->messageLabel()->text().toStdString();
    // Kept just to compare addresses. Retrying replaces the session, so this pointer must not be
    // followed after the click.
    ActiveSession* failed = controller->session();
    error->retryButton()->click();
    EXPECT_NE(controller->session(), failed);
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"error"; }));
    // The error view is taken from the frame again, because the earlier one belonged to the first
    // attempt.
    qobject_cast<SessionError*>(f->body())->switchButton()->click();
    EXPECT_EQ(controller->session(), nullptr);
    EXPECT_EQ(f->bodyKind(), QStringLiteral("none"));
}

TEST_F(WebMode, DashboardSwitchesModeAndReportsFailure)
{
    WebFrame* f = frame();
    controller->connect(remembered(true));
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"page"; }));
    auto* page = qobject_cast<web::DashboardPage*>(f->body());
    ASSERT_NE(page, nullptr);
    ActiveSession* s = controller->session();
    // The heartbeat has arrived by now, yet the mode is still unknown: it becomes known through
    // the switch below.
    ASSERT_TRUE(waitFor([&] { return s->diagStore().heartbeat().has_value(); }));
    EXPECT_EQ(f->bar()->modeText(), QStringLiteral("模式未知"));

    page->switchMode(QStringLiteral("os"));
    // True as soon as the call returns, which is what makes the page ignore the second request.
    EXPECT_TRUE(page->switching());
    page->switchMode(QStringLiteral("wl")); // ignored while the first runs
    ASSERT_TRUE(waitFor([&] { return !page->switching(); }));
    // The instrument is asked as well as the session, so a mode changed just on this side would
    // not pass.
    EXPECT_EQ(inst.mode(), QStringLiteral("os"));
    EXPECT_EQ(s->diagStore().mode(), QStringLiteral("os"));
    ASSERT_TRUE(waitFor([&] { return f->bar()->modeText() == u"光谱模式"; }));

    // The next request to this path is answered with status 500, so the switch fails although the
    // link is fine.
    inst.queueReply("POST", QStringLiteral("/api/system/wavelength-mode"), { 500, R"({"error":"busy"})" });
    page->switchMode(QStringLiteral("wl"));
    ASSERT_TRUE(waitFor([&] { return !page->switching(); }));
    EXPECT_TRUE(message().startsWith(QStringLiteral("切换失败："))) << message().toStdString();
    EXPECT_EQ(s->diagStore().mode(), QStringLiteral("os")); // unchanged

    // the settings page opens over the dashboard
    page->settingsButton()->click();
    EXPECT_NE(qobject_cast<web::SettingsPage*>(stack->top()), nullptr);
}

// The user leaves the dashboard while the instrument has not answered yet: the switch it made still
// reaches the session and the remembered mode, and the page that is gone shows nothing.
TEST_F(WebMode, AModeSwitchAnsweredAfterThePageWasLeftStillCounts)
{
    WebFrame* f = frame();
    const DeviceProfilePtr profile = remembered(true);
    controller->connect(profile);
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"page"; }));
    // A QPointer turns null when the page is deleted, which lets the test see that it is really
    // gone.
    QPointer<web::DashboardPage> page = qobject_cast<web::DashboardPage*>(f->body());
    ASSERT_NE(page, nullptr);
    // Held by the controller and not by the frame, so it can still be used after `stack` is reset.
    ActiveSession* s = controller->session();
    ASSERT_TRUE(waitFor([&] { return s->diagStore().heartbeat().has_value(); }));

    // The instrument changes its mode when the request arrives but answers 1200 ms later, which
    // leaves time to delete the page in between.
    inst.setDelay(QStringLiteral("/api/system/optical-spectrum-mode"), 1200);
    page->switchMode(QStringLiteral("os"));
    ASSERT_TRUE(waitFor([&] { return inst.mode() == u"os"; }));
    stack.reset(); // another entry of the sidebar replaces the frame and its page
    EXPECT_TRUE(page.isNull());
    // The answer is still on its way, so the session has not taken over the mode yet.
    EXPECT_EQ(s->diagStore().mode(), std::nullopt);

    ASSERT_TRUE(waitFor([&] { return s->diagStore().mode() == u"os"; }));
    EXPECT_EQ(settings.lastModeOf(profile->id), QStringLiteral("os"));
    // `stack` is empty, so frame() builds a new one; its bar shows the mode from the session
    // without asking again.
    EXPECT_EQ(frame()->bar()->modeText(), QStringLiteral("光谱模式"));
}

TEST_F(WebMode, RestartedInstrumentShowsReconnecting)
{
    WebFrame* f = frame();
    controller->connect(remembered(true));
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"page"; }));
    // The link must be up first, so that what is seen later is a loss and not a slow start.
    ASSERT_TRUE(waitFor([&] { return controller->session()->link().state() == LinkState::online; }));
    // Only an open live channel that drops makes the link degraded; one still opening when the
    // instrument goes leaves the failed probes alone to take the link offline.
    ASSERT_TRUE(waitFor([&] { return controller->session()->ws().state() == WsState::open; }));
    // The bar's text ends with the address while the link is good; during a loss "重连中" follows it,
    // so this ending no longer matches.
    const QString base = QStringLiteral(" · 127.0.0.1:%1").arg(inst.port());
    EXPECT_TRUE(f->bar()->text().endsWith(base)) << f->bar()->text().toStdString();
    // The bar is told of every link change before this listener, so each text it showed is seen here;
    // the degraded state may last only until the failed probes make the link offline.
    QStringList shown;
    QObject::connect(&controller->session()->link(), &LinkMonitor::changed, f, [&] { shown.append(f->bar()->text()); });
    // Remembered before stopping: the instrument has to come back on the same port, or the session
    // would keep trying an address where nobody answers.
    const quint16 port = inst.port();
    inst.stop();
    ASSERT_TRUE(waitFor([&] {
        // Searches all texts recorded so far and not the current one, as the state may be over
        // before the next look.
        return std::any_of(shown.begin(), shown.end(), [](const QString& t) { return t.endsWith(u" · 重连中"); });
    })) << shown.join(u'|').toStdString();
    ASSERT_TRUE(inst.start(QHostAddress::LocalHost, port));
    // Coming back takes the session's own retries, so this wait gets a longer limit of 10 s.
    ASSERT_TRUE(waitFor([&] { return f->bar()->text().endsWith(base); }, 10000)) << f->bar()->text().toStdString();
}

TEST(DashboardRules, AlertStatusInRuleOrder)
{
    // Goes through the real heartbeat parser, so missing fields are tested as they would arrive.
    const auto hb = [](const char* json) { return Heartbeat::fromJson(Json::parse(json)); };
    const struct {
        const char* json;
        // Age matters only when there is nothing to report: errors come first, then warnings, then
        // stale as unknown, then ok. One error with three alerts is an alarm, old warnings still
        // warn, and a stale heartbeat with 0 alerts is unknown.
        bool stale;
        QxStatus status;
    } cases[] = {
        { R"({"daq_sensors_error":1,"daq_sensors_alert":3})", false, QxStatus::alarm },
        { R"({"errors":["x"],"warnings":["w"]})", true, QxStatus::alarm },
        { R"({"daq_sensors_alert":2})", false, QxStatus::warn },
        { R"({"warnings":["w"]})", true, QxStatus::warn },
        { R"({"daq_sensors_alert":0})", true, QxStatus::unknown },
        { R"({})", false, QxStatus::ok },
    };
    for (const auto& c : cases)
        EXPECT_EQ(web::alertStatus(hb(c.json), c.stale), c.status) << c.json;
}

TEST(WebSettingsPage, ShowsAndWritesTheStore)
{
    MemoryPrefStore prefs;
    SettingsStore store(prefs);
    web::SettingsPage page(&store, nullptr);
    page.resize(800, 700);
    page.show();
    // Gives the shown page a moment to finish its layout and first update.
    QTest::qWait(30);
    // Returns a list and not one text, so no selection and a double selection both show up as a
    // difference.
    const auto selected = [&](const QString& row) {
        QStringList out;
        for (QPushButton* b : page.segments(row))
            if (b->property("qxSelected").toBool())
                out.append(b->text());
        return out;
    };
    // An empty store gives the defaults: the theme follows the system, both intervals are 500 ms
    // and the screen is kept awake.
    EXPECT_EQ(selected(QStringLiteral("theme")), QStringList { QStringLiteral("跟随") });
    EXPECT_EQ(selected(QStringLiteral("spectrum")), QStringList { QStringLiteral("500") });
    EXPECT_EQ(selected(QStringLiteral("wlPoll")), QStringList { QStringLiteral("500") });
    EXPECT_EQ(page.subtitle(QStringLiteral("spectrum"))->text(), QStringLiteral("500 ms"));
    ASSERT_NE(page.keepAwakeSwitch(), nullptr);
    EXPECT_TRUE(page.keepAwakeSwitch()->isChecked());

    store.setWlPollMs(2000); // a value the page does not offer
    QTest::qWait(40);
    // No button stands for 2000, so none may stay selected, not even the old 500; the subtitle
    // still gives the true value.
    EXPECT_TRUE(selected(QStringLiteral("wlPoll")).isEmpty());
    EXPECT_EQ(page.subtitle(QStringLiteral("wlPoll"))->text(), QStringLiteral("2000 ms"));
    for (QPushButton* b : page.segments(QStringLiteral("wlPoll")))
        if (b->text() == u"5s")
            b->click();
    // A click writes to the store at once, in milliseconds: "5s" becomes 5000.
    EXPECT_EQ(store.wlPollMs(), 5000);
    for (QPushButton* b : page.segments(QStringLiteral("theme")))
        if (b->text() == u"深色")
            b->click();
    EXPECT_EQ(store.themeMode(), ThemeMode::dark);
    page.keepAwakeSwitch()->click();
    EXPECT_FALSE(store.keepAwake());
    // The page catches up with the store a little later, so its selection is read after a short
    // wait.
    QTest::qWait(40);
    EXPECT_EQ(selected(QStringLiteral("wlPoll")), QStringList { QStringLiteral("5s") });
}

// The device and address take the width the bar is finally given, again after each resize: cut with an
// ellipsis only while the bar is too narrow for them.
TEST_F(WebMode, SessionBarNameFollowsTheBarsWidth)
{
    WebFrame* f = frame();
    controller->connect(remembered(true));
    ASSERT_TRUE(waitFor([&] { return f->bodyKind() == u"page"; }));
    // The bar learns its final width once the layout has run, so the text is compared after a
    // short wait, here and after each resize.
    QTest::qWait(30);
    SessionBar* bar = f->bar();
    EXPECT_EQ(bar->shownText(), bar->text());
    // 240 pixels are too few for the device name and the address together.
    stack->resize(240, 700);
    QTest::qWait(30);
    // 0x2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(bar->shownText().endsWith(QChar(0x2026))) << bar->shownText().toStdString();
    // The ellipsis must replace text: the shown string is shorter, while text() still returns the
    // full one.
    EXPECT_LT(bar->shownText().size(), bar->text().size());
    stack->resize(1000, 700);
    QTest::qWait(30);
    // The bar shortens a copy for display, so widening it brings back the whole text.
    EXPECT_EQ(bar->shownText(), bar->text());
}
