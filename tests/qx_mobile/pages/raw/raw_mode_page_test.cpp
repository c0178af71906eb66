/*
 * Runs the raw-mode page inside a page stack and checks how it reacts to view modes, configuration
 * switches, busy ports, a second controller wanting the same port, and commands to an instrument.
 * The fixture keeps preferences and the configuration library in memory, and they outlive a page,
 * so closing and reopening a page within a test stands in for a restart. Tests act through
 * widgets, the library or the page's controller, and read results back from the controller, the
 * preferences or the message bar. Part of the work finishes in the event loop, so a spin or a wait
 * comes before the checks that depend on it.
 */
#include "qx_mobile/pages/raw/listen_port_field.h"
#include "qx_mobile/pages/raw/raw_config_page.h"
#include "qx_mobile/pages/raw/raw_mode_page.h"
#include "qx_mobile/pages/raw/raw_settings_tab.h"
#include "qx_mobile/pages/raw/source_lock_bar.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/state/library_configs.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/page_stack.h"
#include "tests/support/gtest_qt.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;
namespace keys = qx::raw_mode_prefs;

namespace {

// The port is set before the tweak runs, so a tweak sees it and could still replace it. Sensors
// default to an empty JSON list.
RawConfig configOn(const QString& name, int port, const std::function<void(DaqSettings&)>& tweak = {},
    const QString& sensors = QStringLiteral("[]"))
{
    DaqSettings d;
    d.listenPort = port;
    // Calling an empty std::function throws, so the default argument has to be tested first.
    if (tweak)
        tweak(d);
    return freshConfig(name).copyWith({ .settings = RawSettingsDoc(d), .sensorsJson = sensors });
}

// A window of pages over a home, with the shared objects on memory preferences and a library
// whose active configuration listens on a free loopback port.
class ModePage : public ::testing::Test {
protected:
    // The order matters: the save directory must be in the preferences before a page reads it, the
    // library must exist before a configuration is added, and the stack must carry the shared
    // objects before a page is pushed on it.
    void SetUp() override
    {
        prefs.setString(QStringLiteral("qx.raw.saveDir"), saveDir.path());
        makeShared();
        port = freeUdpPort();
        // The tests rely on this configuration being active afterwards, so a page opened on
        // configId listens on port.
        configId = add(configOn(QStringLiteral("一号站"), port));
        home = new QWidget;
        stack = std::make_unique<PageStack>(home);
        SharedObjects::provide(stack.get(), shared);
        stack->resize(1100, 720);
        stack->show();
    }
    // Pages hold the shared pointer, so the stack goes first, the spin lets deferred deletions
    // run, and the shared objects are deleted last.
    void TearDown() override
    {
        stack.reset();
        spin(10);
        delete shared;
    }
    // The settings store, the library and the configurations get the shared object as parent, so
    // deleting it in TearDown takes them along. The preferences are a fixture member and are lent
    // by address.
    void makeShared()
    {
        shared = new SharedObjects;
        shared->prefs = &prefs;
        shared->settings = new SettingsStore(prefs, shared);
        library = new RawConfigLibrary(prefs, shared);
        library->load();
        shared->library = library;
        shared->configs = new LibraryConfigs(library, shared);
    }
    // Gives the id of the merged configuration, or an empty string when the merge yields none.
    // Callers count on the merged configuration becoming the active one.
    QString add(const RawConfig& c) { return library->merge({ c }, false, true).value_or(QString()); }
    // Builds page options that stay on this machine: the local address list is fixed to loopback
    // instead of read from the real interfaces, and commands go to the fixture's instrument, where
    // receive() can read them. The optional yield controller is the one asked to give up its port
    // to the page.
    RawModePage::Options options(RawDaqController* yield = nullptr)
    {
        RawModePage::Options o;
        o.daq.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
        o.daq.replyPort = freeUdpPort();
        o.daq.commandPort = instrument.port();
        o.yield = yield;
        return o;
    }
    // A page pushed over the window, after its start-up.
    RawModePage* open(const QString& id, RawDaqController* yield = nullptr)
    {
        auto* page = new RawModePage(id, shared, options(yield));
        stack->push(page);
        // EXPECT is used because a fatal assertion needs a function returning void. When start-up
        // does not finish, the test goes on with the failure recorded.
        EXPECT_TRUE(waitFor([&] { return !page->booting(); }));
        spin(20);
        return page;
    }
    // The pop leaves deletion to the event loop, so the spin is part of closing: it lets the
    // controller release its port before the next step. The pointer must not be used afterwards.
    void close(RawModePage* page)
    {
        stack->pop(page);
        spin(20);
    }
    // An empty string covers both a stack without a message bar and a bar that is not showing, so
    // a test can compare against it to say that nothing was reported.
    QString snack() const
    {
        MessageBar* bar = MessageBar::of(stack.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // Collects the labels in row order and checks on the way that the listed buttons are not
    // hidden. isHidden() looks at the button's own flag, so one merely scrolled out of the row
    // still passes.
    QStringList rowLabels(RawModePage* page) const
    {
        QStringList labels;
        for (const int i : page->shownTabs()) {
            EXPECT_FALSE(page->tabButton(i)->isHidden());
            labels.append(page->tabButton(i)->text());
        }
        return labels;
    }

    QTemporaryDir saveDir;
    MemoryPrefStore prefs;
    // Owned by the fixture and deleted in TearDown; library below points into the same object tree
    // and dies with it.
    SharedObjects* shared = nullptr;
    RawConfigLibrary* library = nullptr;
    int port = 0;
    QString configId;
    UdpInstrument instrument;
    QWidget* home = nullptr;
    std::unique_ptr<PageStack> stack;
};

} // namespace

TEST_F(ModePage, TheViewModeDecidesTheTabRowAndThePageOpensOnTheSettingsTab)
{
    // An empty view stands for an absent key. Both it and an unknown word give the same ten
    // entries as the regular view.
    const struct {
        const char* view;
        int entries;
    } cases[] = { { "", 10 }, { "bogus", 10 }, { "regular", 10 }, { "simple", 7 }, { "expert", 15 } };
    for (const auto& c : cases) {
        // The preference is written directly, after the settings store was built, so a case passes
        // only if the value is read again by the time the page shows its row.
        if (*c.view)
            prefs.setString(QStringLiteral("qx.fieldView"), QString::fromUtf8(c.view));
        else
            prefs.remove(QStringLiteral("qx.fieldView"));
        RawModePage* page = open(configId);
        const QStringList labels = rowLabels(page);
        EXPECT_EQ(labels.size(), c.entries) << c.view;
        // The page must start on the settings tab in each of these views, and the controller must
        // agree about which page is active.
        EXPECT_EQ(page->index(), RawModePage::indexOf(u"set")) << c.view;
        EXPECT_EQ(page->daq()->pageView().activePage(), QStringLiteral("set")) << c.view;
        EXPECT_EQ(page->tabView(page->index())->isVisible(), true) << c.view;
        EXPECT_EQ(page->helpButton()->section(), QStringLiteral("settings"));
        EXPECT_EQ(page->title(), QStringLiteral("原始 · 一号站"));
        EXPECT_EQ(page->backButton()->parentWidget()->height(), RawModePage::kTitleHeight);
        EXPECT_EQ(page->findChild<QScrollArea*>(QStringLiteral("rawTabRow"))->height(), RawModePage::kTabRowHeight);
        if (!*c.view) {
            EXPECT_EQ(labels,
                QStringList({ "波长", "高速", "物理量", "光谱", "回放", "统计", "传感器", "报警", "设置", "帮助" }));
            EXPECT_EQ(page->tabButton(page->index())->text(), QStringLiteral("设置"));
        }
        close(page);
    }
}

TEST_F(ModePage, SelectionFollowsTheViewModeTheLockBarAndTheHelpSection)
{
    // The expert view is needed first, because the tab clicked next is hidden in the simple one.
    shared->settings->setFieldView(QStringLiteral("expert"), true);
    RawModePage* page = open(configId);
    page->tabButton(RawModePage::indexOf(u"raw"))->click();
    EXPECT_EQ(page->index(), RawModePage::indexOf(u"raw"));
    EXPECT_EQ(page->daq()->pageView().activePage(), QStringLiteral("raw"));
    EXPECT_EQ(page->helpButton()->section(), QStringLiteral("raw"));
    // Tab indexes run over all kTabs tabs, hidden ones included, so an index stays valid when the
    // view mode changes. One view is visible at a time.
    for (int i = 0; i < RawModePage::kTabs; ++i)
        EXPECT_EQ(page->tabView(i)->isVisible(), i == page->index()) << i;

    // 原数 is hidden in the simple view: the first shown tab takes over, the controller after the frame.
    shared->settings->setFieldView(QStringLiteral("simple"), true);
    // The page moves its index at once while the controller still reports the old tab; the spin
    // below lets the controller catch up. Code that reads both in the same event sees them differ.
    EXPECT_EQ(page->index(), RawModePage::indexOf(u"wl"));
    EXPECT_EQ(page->tabButton(page->index())->text(), QStringLiteral("波长"));
    EXPECT_EQ(page->daq()->pageView().activePage(), QStringLiteral("raw"));
    spin(20);
    EXPECT_EQ(page->daq()->pageView().activePage(), QStringLiteral("wl"));
    EXPECT_EQ(page->helpButton()->section(), QStringLiteral("wavelength"));

    // A hidden tab cannot be selected; the lock bar selects 统计.
    page->select(RawModePage::indexOf(u"cmd"));
    EXPECT_EQ(page->index(), RawModePage::indexOf(u"wl"));
    auto* bar = page->findChild<SourceLockBar*>();
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rect().center());
    EXPECT_EQ(page->index(), RawModePage::indexOf(u"stats"));
    // Unlike the fallback above, a direct selection reaches the controller without a turn of the
    // event loop.
    EXPECT_EQ(page->daq()->pageView().activePage(), QStringLiteral("stats"));
    // Section names are not the tab keys: an unknown key falls back to the overview, which is also
    // the section of the hs tab.
    EXPECT_EQ(RawModePage::helpSection(QStringLiteral("hs")), QStringLiteral("overview"));
    EXPECT_EQ(RawModePage::helpSection(QStringLiteral("nope")), QStringLiteral("overview"));
}

TEST_F(ModePage, OnlyANewRevisionOfTheLibraryIsApplied)
{
    RawModePage* page = open(configId);
    ASSERT_TRUE(page->daq()->counters().listening);
    // The value 50 lives in the controller and not in the library, so it tells whether the
    // configuration was applied again: a renewed apply would overwrite it.
    page->daq()->setSampleHz(50); // not captured
    // An empty result means the rename went through. The title follows the new name although the
    // settings are left alone.
    ASSERT_FALSE(library->rename(configId, QStringLiteral("一号站北")).has_value());
    EXPECT_EQ(page->daq()->settings().sampleHz, 50);
    EXPECT_EQ(page->title(), QStringLiteral("原始 · 一号站北"));

    // Another configuration made active: applied, and listened on its own port.
    const int other = freeUdpPort();
    add(configOn(QStringLiteral("二号站"), other, [](DaqSettings& d) { d.sampleHz = 10; }));
    EXPECT_EQ(page->daq()->settings().sampleHz, 10);
    EXPECT_EQ(page->daq()->settings().listenPort, other);
    EXPECT_TRUE(page->daq()->counters().listening);
    EXPECT_EQ(page->title(), QStringLiteral("原始 · 二号站"));
    // The value 10 differs from the 50 set by hand, so the form shows the newly applied
    // configuration and not the earlier state.
    EXPECT_EQ(page->settingsTab()->form()->field(raw_settings::Field::hz)->text(), QStringLiteral("10"));
    // A received frame shows that the socket is really bound to the new port, which the listening
    // flag alone would not prove.
    instrument.sendTo(quint16(other), wlFrame({ 1540000 }));
    EXPECT_TRUE(waitFor([&] { return !page->daq()->sourceFilter().sources().empty(); }));
}

TEST_F(ModePage, AConfigurationWhosePortIsBusyIsReported)
{
    RawModePage* page = open(configId);
    QUdpSocket holder;
    // Port 0 lets the system choose a free port, and DontShareAddress makes the binding exclusive,
    // so the page's own bind on that port fails. The holder has to stay alive until the last
    // check.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    const int busy = holder.localPort();
    add(configOn(QStringLiteral("二号站"), busy));
    EXPECT_EQ(snack(), QStringLiteral("无法监听 UDP :%1（端口被占用？）").arg(busy));
    // The page does not fall back to the port it had before the switch; it ends up without a
    // listener.
    EXPECT_FALSE(page->daq()->counters().listening);
    close(page);

    // Opened on the busy port: the body still shows and says so.
    page = open(library->activeId());
    EXPECT_FALSE(page->daq()->counters().listening);
    EXPECT_EQ(snack(), QStringLiteral("无法监听 UDP :%1（端口被占用？）").arg(busy));
}

TEST_F(ModePage, AFirstStartOnAnEmptyStoreRunsEveryAdjustmentOnce)
{
    RawModePage* page = open(configId);
    // With nothing stored, source locking is on but no address is held yet.
    EXPECT_TRUE(page->daq()->sourceFilter().sourceLocked());
    EXPECT_FALSE(page->daq()->sourceFilter().lockedIp().has_value());
    EXPECT_FALSE(page->daq()->pageView().wlGrouped());
    // These flags record that an adjustment has run. They are what makes a later start skip it, so
    // they must be written even when there was nothing to change.
    for (const QString& flag : { keys::kZipFlag, keys::kPickMaxFlag, keys::kPvSensorsFlag })
        EXPECT_EQ(prefs.getBool(flag), true) << flag.toStdString();
    ASSERT_TRUE(page->recorder());
    EXPECT_EQ(page->recorder()->directory(), saveDir.path());
    for (const SaveJob& job : page->recorder()->settings().jobs) {
        EXPECT_TRUE(job.compress) << job.name.toStdString();
        EXPECT_EQ(job.compressType, QStringLiteral("zip")) << job.name.toStdString();
    }
    EXPECT_EQ(page->daq()->settings().trendCount, 2); // the factory count stays
}

TEST_F(ModePage, OldStoredStateIsAdjustedOnceAndTheUsersLaterChoicesSurviveARestart)
{
    // This configuration holds values that the first start rewrites: with the flags still absent,
    // a font of 16 becomes 11 and a trend count of 8 becomes 2. It also carries one sensor, and
    // the calculation is on after the start.
    const QString id = add(configOn(
        QStringLiteral("旧站"), port,
        [](DaqSettings& d) {
            d.wlFont = 16;
            d.trendCount = 8;
        },
        QStringLiteral(R"([{"id":1,"channel":1}])")));
    RawModePage* page = open(id);
    EXPECT_EQ(page->daq()->settings().wlFont, 11);
    EXPECT_EQ(page->daq()->settings().trendCount, 2);
    EXPECT_TRUE(page->daq()->settings().pvEnabled);
    // Saved back at once, into the configuration and the per-key mirror.
    EXPECT_EQ(library->active().settings().wlFont, 11);
    EXPECT_EQ(prefs.getInt(QStringLiteral("qx.raw.trendCount")), 2);

    page->daq()->setPvEnabled(false);
    // Eight is the very count that the first start turned into two. Reading it back as 8 after
    // reopening shows that the adjustment is tied to its flag and not to the value.
    page->daq()->setTrend({ .count = 8 });
    // Saved explicitly before the page goes away, so the reopened page reads these choices from
    // the store.
    page->saveRawPrefs();
    close(page);

    page = open(id);
    EXPECT_FALSE(page->daq()->settings().pvEnabled);
    EXPECT_EQ(page->daq()->settings().trendCount, 8);
}

TEST_F(ModePage, TheSourceLockIsKeptAcrossARestartButNotWhileReplayingToThisPc)
{
    RawModePage* page = open(configId);
    // Toggling with an address while none is held locks onto that address, and the preference is
    // written at once.
    page->daq()->sourceFilter().toggleSourceLock(QStringLiteral("192.168.1.20"));
    EXPECT_EQ(prefs.getString(keys::kLockedIp), QStringLiteral("192.168.1.20"));
    page->daq()->sourceFilter().toggleSourceLock(QStringLiteral("192.168.1.20")); // unlocks, keeps the address
    EXPECT_EQ(prefs.getBool(keys::kSourceLocked), false);
    EXPECT_EQ(prefs.getString(keys::kLockedIp), QStringLiteral("192.168.1.20"));

    // A replay to this machine changes the filter for its duration. The stored pair must stay the
    // user's own, or a restart during a replay would come back with the loopback address.
    page->daq()->sourceFilter().beginSelfReplay(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(prefs.getBool(keys::kSourceLocked), false);
    EXPECT_EQ(prefs.getString(keys::kLockedIp), QStringLiteral("192.168.1.20"));
    page->daq()->sourceFilter().endSelfReplay();
    close(page);

    page = open(configId);
    // The address is restored although the lock is off, so the user can lock onto it again without
    // choosing it anew.
    EXPECT_FALSE(page->daq()->sourceFilter().sourceLocked());
    EXPECT_EQ(page->daq()->sourceFilter().lockedIp(), QStringLiteral("192.168.1.20"));
}

TEST_F(ModePage, TheHostsListenerHandsOverThePortWhileThePageIsOpen)
{
    // The host is a local that the page reaches through a pointer, so it must outlive the page:
    // the page is closed first, and closing it makes the host listen again.
    RawDaqController host(options().daq);
    ASSERT_TRUE(host.start(port));
    RawModePage* page = open(configId, &host);
    // Both controllers want the same port, so the page can listen only after the host has let go
    // of its socket.
    EXPECT_FALSE(host.counters().listening);
    EXPECT_TRUE(page->daq()->counters().listening);
    EXPECT_EQ(page->daq()->settings().listenPort, port);
    instrument.sendTo(quint16(port), wlFrame({ 1540000 }));
    EXPECT_TRUE(waitFor([&] { return !page->daq()->sourceFilter().sources().empty(); }));

    close(page);
    EXPECT_TRUE(host.counters().listening);
    EXPECT_EQ(host.settings().listenPort, port);
    instrument.sendTo(quint16(port), wlFrame({ 1540000 }));
    // The host has recorded no source up to here, so a source now means that its reopened socket
    // received the frame.
    EXPECT_TRUE(waitFor([&] { return !host.sourceFilter().sources().empty(); }));
    host.dispose();

    // A host that was not listening stays so.
    RawDaqController idle(options().daq);
    // The host resumes only what it was doing before: it was not started, so closing the page must
    // not start it.
    page = open(configId, &idle);
    close(page);
    EXPECT_FALSE(idle.counters().listening);
}

// One port, one socket: the host gives its socket only to a page on its own port, whether the page
// opens there or moves there, and listens again once the page leaves that port.
TEST_F(ModePage, TheHostKeepsListeningOnAnotherPortAndGivesWayOnItsOwn)
{
    RawDaqController host(options().daq);
    const int hostPort = freeUdpPort();
    // Equal ports would turn this into the handover case of the test above.
    ASSERT_NE(hostPort, port);
    ASSERT_TRUE(host.start(hostPort));
    RawModePage* page = open(configId, &host);
    EXPECT_TRUE(page->daq()->counters().listening);
    EXPECT_EQ(page->daq()->settings().listenPort, port);
    EXPECT_TRUE(host.counters().listening);
    EXPECT_EQ(host.settings().listenPort, hostPort);
    instrument.sendTo(quint16(port), wlFrame({ 1540000 }));
    instrument.sendTo(quint16(hostPort), wlFrame({ 1541000 }));
    // Both waits in one condition: each controller has to receive the frame sent to its own port,
    // which shows the two sockets open side by side.
    EXPECT_TRUE(waitFor(
        [&] { return !page->daq()->sourceFilter().sources().empty() && !host.sourceFilter().sources().empty(); }));

    auto* field = page->findChild<ListenPortField*>();
    ASSERT_NE(field, nullptr);
    // Setting the text from code does not count as the user finishing an edit, so apply() is
    // called by hand. The spin lets the port change and the host's reaction settle.
    const auto typePort = [&](int p) {
        field->edit()->setText(QString::number(p));
        field->apply();
        spin(20);
    };
    typePort(hostPort);
    // The host occupies this port when it is typed, yet the field shows no error, because the host
    // gives way.
    EXPECT_EQ(field->errorText(), QString());
    EXPECT_EQ(page->daq()->settings().listenPort, hostPort);
    EXPECT_TRUE(page->daq()->counters().listening);
    EXPECT_FALSE(host.counters().listening);

    const int third = freeUdpPort();
    typePort(third);
    EXPECT_EQ(page->daq()->settings().listenPort, third);
    // The host gets its port back as soon as the page moves off it, without waiting for the page
    // to close.
    EXPECT_TRUE(host.counters().listening);
    EXPECT_EQ(host.settings().listenPort, hostPort);

    close(page);
    EXPECT_TRUE(host.counters().listening);
    EXPECT_EQ(host.settings().listenPort, hostPort);
    // The host already received a frame earlier in this test, and a source kept from then would
    // satisfy the last wait at once.
    host.clearDisplays();
    instrument.sendTo(quint16(hostPort), wlFrame({ 1540000 }));
    EXPECT_TRUE(waitFor([&] { return !host.sourceFilter().sources().empty(); }));
    host.dispose();
}

// Another program holds the page's port: the page says so and the host goes on listening.
TEST_F(ModePage, APortHeldByAnotherProgramLeavesTheHostListening)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    // The busy port belongs to the holder and the host sits on the fixture's port, so the page's
    // failed bind gives the host no reason to stop.
    const QString busyId = add(configOn(QStringLiteral("二号站"), holder.localPort()));
    RawDaqController host(options().daq);
    ASSERT_TRUE(host.start(port));
    RawModePage* page = open(busyId, &host);
    EXPECT_FALSE(page->daq()->counters().listening);
    EXPECT_EQ(snack(), QStringLiteral("无法监听 UDP :%1（端口被占用？）").arg(holder.localPort()));
    EXPECT_TRUE(host.counters().listening);
    EXPECT_EQ(host.settings().listenPort, port);
    instrument.sendTo(quint16(port), wlFrame({ 1540000 }));
    EXPECT_TRUE(waitFor([&] { return !host.sourceFilter().sources().empty(); }));
    close(page);
    EXPECT_TRUE(host.counters().listening);
    EXPECT_EQ(host.settings().listenPort, port);
    host.dispose();
}

TEST_F(ModePage, CommandsAndToolsReportWhatHappened)
{
    RawModePage* page = open(configId);
    QAbstractButton* mode = page->tools()->modeButton();
    // The tooltip names the mode that a click switches to, not the current one.
    EXPECT_EQ(mode->toolTip(), QStringLiteral("切光谱"));
    mode->click();
    spin(20);
    EXPECT_EQ(snack(), QStringLiteral("无数据源（还没收到任何硬件数据包）"));
    ASSERT_FALSE(page->daq()->commandLink().cmdLog().empty());
    // A command without a known source is still written to the log, but the mode is not
    // remembered, since it did not reach an instrument.
    EXPECT_EQ(page->daq()->commandLink().cmdLog().back().text, QStringLiteral("*chs!;"));
    EXPECT_FALSE(prefs.contains(keys::kLastMode));

    instrument.sendTo(quint16(port), wlFrame({ 1540000 }));
    // Commands go to the source whose frames were received, so a frame has to arrive before
    // sending can succeed.
    ASSERT_TRUE(waitFor([&] { return page->daq()->sourceFilter().sourceIp().has_value(); }));
    page->sendCmd(QStringLiteral("*chw!;"));
    EXPECT_EQ(instrument.receive(), QByteArray("*chw!;"));
    // The message bar still holds the earlier failure text, so the wait looks for the prefix of
    // the new message before the full text is compared.
    EXPECT_TRUE(waitFor([&] { return snack().startsWith(QStringLiteral("已下发")); }));
    EXPECT_EQ(snack(),
        QStringLiteral("已下发 *chw!; → ") + *page->daq()->sourceFilter().sourceIp() + QStringLiteral(":8193，从 ")
            + page->daq()->commandLink().sendIp().value_or(QString()));
    EXPECT_EQ(prefs.getString(keys::kLastMode), QStringLiteral("wl"));

    IconButton* pause = page->tools()->pauseButton();
    EXPECT_EQ(pause->toolTip(), QStringLiteral("暂停"));
    pause->click();
    // The controller pauses within the click, while the button's tooltip follows after a turn of
    // the event loop.
    EXPECT_TRUE(page->daq()->counters().paused);
    spin(30);
    EXPECT_EQ(pause->toolTip(), QStringLiteral("启动"));
    EXPECT_EQ(page->tools()->clearButton()->toolTip(), QStringLiteral("清空"));
}

TEST_F(ModePage, ClosingBeforeTheStartUpEndedDisposesQuietly)
{
    // Built without open(), which would wait for start-up to end. The page is popped before the
    // event loop runs, so the queued start-up has to be dropped along with the page.
    auto* page = new RawModePage(configId, shared, options());
    stack->push(page);
    // A guarded pointer turns null when the controller is deleted, which makes its destruction
    // visible without touching freed memory.
    QPointer<RawDaqController> daq = page->daq();
    stack->pop(page);
    spin(30);
    EXPECT_TRUE(daq.isNull());
    EXPECT_EQ(snack(), QString());
    EXPECT_FALSE(prefs.contains(keys::kZipFlag)); // start-up never ran
}

TEST_F(ModePage, OpeningAConfigurationOnTheConfigurationPagePushesItsRawModePage)
{
    const QString second = add(configOn(QStringLiteral("二号站"), freeUdpPort()));
    // Adding the second configuration made it active, so the first is activated again; otherwise
    // opening the second would not be a switch.
    library->activate(configId);
    auto* configs = new RawConfigPage(library, nullptr, RawModePage::opener(nullptr, options().daq), home);
    configs->resize(800, 600);
    configs->show();
    configs->open(second);
    EXPECT_EQ(library->activeId(), second);
    auto* page = qobject_cast<RawModePage*>(stack->top());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(waitFor([&] { return !page->booting(); }));
    EXPECT_EQ(page->title(), QStringLiteral("原始 · 二号站"));

    // The settings tab's 管理配置 opens one more page, above, with the page's controller yielding.
    ASSERT_TRUE(page->daq()->counters().listening);
    page->settingsTab()->form()->manageConfigs();
    // The page on top of the stack wraps the configuration page, so it is searched for among the
    // children.
    auto* inner = qobject_cast<RawConfigPage*>(stack->top()->findChild<RawConfigPage*>());
    ASSERT_NE(inner, nullptr);
    // Activating the first configuration reaches both raw-mode pages through the shared library.
    // Both then want the same port: the upper page gets it and the lower one yields, just as a
    // host does.
    inner->open(configId);
    auto* above = qobject_cast<RawModePage*>(stack->top());
    ASSERT_NE(above, nullptr);
    ASSERT_NE(above, page);
    EXPECT_TRUE(waitFor([&] { return !above->booting(); }));
    EXPECT_TRUE(above->daq()->counters().listening);
    EXPECT_FALSE(page->daq()->counters().listening);
    EXPECT_EQ(page->title(), QStringLiteral("原始 · 一号站")); // the page below applied the switch

    above->backButton()->click();
    spin(20);
    EXPECT_TRUE(page->daq()->counters().listening);
    // The page may already be deleted, so its pointer is compared and not dereferenced.
    EXPECT_NE(qobject_cast<RawModePage*>(stack->top()), above);
}
