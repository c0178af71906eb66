/*
 * Drives a real controller, replay player and toolbar together over UDP on the local machine and
 * checks what the toolbar shows and does. The shared fixture wires the toolbar to the controller
 * and replaces its clock, address list and command sender with plain members, so a test changes a
 * member, calls refresh() and reads the widgets. Datagrams come from a small UDP instrument, and
 * feeding one waits until the controller has counted it. The later tests cover the replay chip,
 * the merging of repaints and the layout in a narrow window.
 */
#include "qx_gui/desk_shell.h"
#include "qx_gui/desk_toolbar.h"
#include "qx_mobile/pages/raw/listen_port_field.h"
#include "qx_mobile/pages/raw/source_lock_bar.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/icon_button.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace qx;
using namespace qx::test;

namespace {

// The toolbar and the player work on the controller through raw pointers, so the controller is
// built before them and, being declared earlier, is destroyed after them.
class Toolbar : public ::testing::Test {
protected:
    void SetUp() override
    {
        RawDaqController::Options o;
        // One fixed local address keeps the results independent of the network interfaces of the
        // machine.
        o.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
        o.replyPort = freeUdpPort();
        // Time stands still until a test moves `now`, so a silence of seconds needs no real
        // waiting.
        o.clock = [this] { return now; };
        daq = std::make_unique<RawDaqController>(o);
        daq->setSyncData(true); // as the shell has it: every page counts
        replay = std::make_unique<ReplayPlayer>(daq.get());
        // start() returns a value and stop() does not; the cast to void gives both branches of the
        // conditional the same type. The other callbacks record sent commands and hand out the
        // player and the current address list.
        bar = std::make_unique<DeskToolbar>(daq.get(),
            DeskToolbar::Steps { [this] { daq->counters().listening ? daq->stop() : void(daq->start()); },
                [this](const QString& c) { commands.append(c); }, {}, [this] { return replay.get(); },
                [this] { return ips; } });
    }
    // The controller must already be listening, because the port is read from its settings. An
    // ASSERT in here ends feed() but not the test that called it.
    void feed(const QByteArray& datagram)
    {
        // Read before sending, so a packet counted at once is still seen as an increase.
        const qint64 before = daq->counters().linkPackets;
        instrument.sendTo(quint16(daq->settings().listenPort), datagram);
        ASSERT_TRUE(QTest::qWaitFor([&] { return daq->counters().linkPackets > before; }, 3000));
    }

    // Microseconds: adding 6'000'000 moves the clock on by 6 s.
    qint64 now = 1'700'000'000'000'000;
    QStringList ips;
    QStringList commands;
    UdpInstrument instrument;
    std::unique_ptr<RawDaqController> daq;
    std::unique_ptr<ReplayPlayer> replay;
    std::unique_ptr<DeskToolbar> bar;
};

} // namespace

// The rows run in order on one controller and build on each other: "paused" needs the start made
// by "listening", and "stopped again" still has its port and the os kind of the row before.
TEST_F(Toolbar, StateTable)
{
    // Chosen before the table because two rows use it: the one that starts on it and the last one,
    // whose button text must name it.
    const quint16 free = freeUdpPort();
    const struct {
        const char* name;
        std::function<void()> setUp;
        // While stopped, the button adds the port if it is not 8190: 9000 gives "监听 :9000". While
        // listening it offers to stop and shows no port.
        QString listen;
        bool pauseOn, modeOn;
        const char* pauseTip;
        // Tooltip and command name the mode to switch to, not the current one: after an os frame
        // they offer wavelength and `*chw!;`. Before any frame they offer the spectrum.
        const char* modeTip;
        const char* modeCommand;
    } rows[] = {
        { "not listening, 8190", [] {}, QStringLiteral("监听"), false, false, "暂停显示", "切到光谱", "*chs!;" },
        { "port 9000", [&] { daq->setListenPort(9000); }, QStringLiteral("监听 :9000"), false, false, "暂停显示",
            "切到光谱", "*chs!;" },
        { "listening", [&] { ASSERT_TRUE(daq->start(free)); }, QStringLiteral("停止"), true, true, "暂停显示",
            "切到光谱", "*chs!;" },
        { "paused", [&] { daq->setPaused(true); }, QStringLiteral("停止"), true, true, "继续", "切到光谱", "*chs!;" },
        { "live kind os",
            [&] {
                // Undoes the pause of the row before, which brings the pause tooltip back to
                // "暂停显示".
                daq->setPaused(false);
                feed(osFrame(1, { 10, 20, 30 }));
            },
            QStringLiteral("停止"), true, true, "暂停显示", "切到波长", "*chw!;" },
        { "stopped again", [&] { daq->stop(); }, QStringLiteral("监听 :") + QString::number(free), false, false,
            "暂停显示", "切到波长", "*chw!;" },
    };
    for (const auto& r : rows) {
        r.setUp();
        // Called directly, so the checks need not wait for the merged repaint that follows a
        // controller notice.
        bar->refresh();
        EXPECT_EQ(bar->listenButton()->text(), r.listen) << r.name;
        EXPECT_EQ(bar->pauseButton()->isEnabled(), r.pauseOn) << r.name;
        EXPECT_EQ(bar->modeButton()->isEnabled(), r.modeOn) << r.name;
        // Clearing is possible in each state of the table, stopped or paused included.
        EXPECT_TRUE(bar->clearButton()->isEnabled()) << r.name;
        EXPECT_EQ(bar->pauseButton()->toolTip(), QString::fromUtf8(r.pauseTip)) << r.name;
        EXPECT_EQ(bar->modeButton()->toolTip(), QString::fromUtf8(r.modeTip)) << r.name;
        EXPECT_EQ(bar->modeCommand(), QString::fromLatin1(r.modeCommand)) << r.name;
    }
}

TEST_F(Toolbar, ButtonsActOnTheController)
{
    ASSERT_TRUE(daq->start(freeUdpPort()));
    // Pause and mode are enabled only while listening, and click() does nothing on a disabled
    // button, so the toolbar must take up the started state first.
    bar->refresh();
    bar->pauseButton()->click();
    EXPECT_TRUE(daq->counters().paused);
    bar->pauseButton()->click();
    EXPECT_FALSE(daq->counters().paused);
    bar->modeButton()->click();
    EXPECT_EQ(commands, QStringList { QStringLiteral("*chs!;") });
    feed(wlFrame({ 100 }));
    // Proves there is something to clear; otherwise the check after the click would pass on data
    // that was empty all along.
    ASSERT_FALSE(daq->liveData().wlPoints.empty());
    bar->clearButton()->click();
    EXPECT_TRUE(daq->liveData().wlPoints.empty());
    bar->listenButton()->click();
    EXPECT_FALSE(daq->counters().listening);
}

TEST_F(Toolbar, ListenTextAndLockText)
{
    bar->refresh();
    // With no address known the text is just the port. With two, each address carries the port and
    // two spaces part them.
    EXPECT_EQ(bar->listenText()->text(), QStringLiteral("本机 :8190"));
    ips = { QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.5") };
    bar->refresh();
    EXPECT_EQ(bar->listenText()->text(), QStringLiteral("本机 192.168.1.20:8190  10.0.0.5:8190"));

    // Lock on, nothing locked yet: no lock text in the toolbar, the banner waits for a source.
    ASSERT_TRUE(daq->sourceFilter().sourceLocked());
    // A second view of the same controller, with its own refresh(), so both must be refreshed to
    // compare them.
    SourceLockBar banner(daq.get(), {}, SourceLockBar::Look::banner);
    EXPECT_TRUE(bar->lockText()->isHidden());
    EXPECT_EQ(banner.text(), QStringLiteral("锁定 等待数据源"));

    ASSERT_TRUE(daq->start(freeUdpPort()));
    feed(wlFrame({ 100 }));
    bar->refresh();
    banner.refresh();
    EXPECT_FALSE(bar->lockText()->isHidden());
    EXPECT_EQ(bar->lockText()->text(), QStringLiteral("锁定 127.0.0.2"));
    EXPECT_EQ(banner.text(), QStringLiteral("锁定 127.0.0.2"));
    EXPECT_FALSE(banner.silent());

    // Moving the clock changes nothing on screen by itself; the banner works out the silence when
    // it is refreshed.
    now += 6'000'000; // nothing from the locked source for 6 s
    banner.refresh();
    EXPECT_EQ(banner.text(), QStringLiteral("锁定 127.0.0.2  无数据"));
    EXPECT_TRUE(banner.silent());
}

TEST_F(Toolbar, ReplayChipFollowsThePlayerAndStopsIt)
{
    bar->refresh();
    EXPECT_TRUE(bar->replayChip()->isHidden());
    // A demonstration sent to the instrument's peer port.
    ReplaySources sources;
    sources.push_back(std::make_unique<DemoSource>(ReplayDemo::fbgMid));
    ASSERT_TRUE(replay->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.2"), instrument.port())));
    // A datagram at the instrument's port shows that the player really sends and does not just
    // report that it plays.
    ASSERT_FALSE(instrument.receive().isEmpty());
    // The rate is 0 until the player has measured one, and the chip text checked below contains
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return replay->measuredHz() > 0; }, 3000));
    bar->refresh();
    EXPECT_FALSE(bar->replayChip()->isHidden());
    // The chip shows the rate rounded to a whole number: 99.6 would read "100 Hz".
    EXPECT_EQ(bar->replayChip()->text(),
        QStringLiteral("回放 ") + QString::number(std::llround(replay->measuredHz())) + QStringLiteral(" Hz"));
    replay->togglePause();
    bar->refresh();
    EXPECT_EQ(bar->replayChip()->text(), QStringLiteral("回放暂停"));
    // A click on the chip ends the replay even while it is paused; it does not resume it.
    bar->replayChip()->click();
    EXPECT_FALSE(replay->playing());
    EXPECT_EQ(replay->status(), QStringLiteral("已停止"));
    bar->refresh();
    EXPECT_TRUE(bar->replayChip()->isHidden());
}

TEST_F(Toolbar, ABurstOfNotificationsRepaintsOncePerFrame)
{
    // Lets repaints still pending from the setup finish, so they are not counted with the burst.
    spin(40);
    const int before = bar->refreshes();
    // The loop never returns to the event loop, so the 5000 notices pile up and have to be merged.
    for (int i = 0; i < 5000; ++i)
        emit daq->changed();
    spin(3 * FrameCoalescer::kFrameMs);
    const int runs = bar->refreshes() - before;
    // None at all would mean a lost update. Two are allowed, since a burst may cause one repaint
    // at its start and another at the end of the frame.
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, 2);
}

TEST_F(Toolbar, ReadableInAWindowOf1024AndNeverCutBelowItsFirstAddress)
{
    ips = { QStringLiteral("192.168.100.123"), QStringLiteral("10.10.10.10") };
    daq->sourceFilter().restoreSourceLock(QStringLiteral("192.168.100.200"), true);
    // A free port, not the default one another run may hold; its five digits are the widest text.
    ASSERT_TRUE(daq->start(freeUdpPort()));
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bar.get());
    QxTheme::light().apply(&host);
    const int width = 1024 - DeskShell::kSidebarWidth - 1; // the sidebar and its divider
    host.show();

    // The text is measured in the label's own font set to 13 pixels, the size the first address
    // must fit at.
    const QFontMetrics fm([&] {
        QFont f = bar->listenText()->font();
        f.setPixelSize(13);
        return f;
    }());
    // Lays the bar out at the width given (or its minimum, if wider) and checks nothing is cut: the
    // fixed texts and buttons keep their size, the listening text at least its first address.
    const auto check = [&](int at) {
        // Order matters: refresh() may change texts, processEvents() delivers the layout requests
        // they post, and invalidating both layouts drops cached size hints before the new minimum
        // width is read.
        bar->refresh();
        QApplication::processEvents();
        bar->layout()->invalidate();
        host.layout()->invalidate();
        host.resize(std::max(at, host.minimumSizeHint().width()), 56);
        // The outer layout goes first because it gives the bar the width that the bar's own layout
        // then shares out.
        host.layout()->activate();
        bar->layout()->activate();
        const QString listen = bar->listenText()->text();
        // Two spaces end the first address: "本机 a:5000  b:5000" gives "本机 a:5000". With a single
        // address indexOf() returns -1 and left() keeps the whole text.
        const QString first = listen.left(listen.indexOf(QStringLiteral("  ")));
        EXPECT_GE(bar->listenText()->width(), fm.horizontalAdvance(first)) << listen.toStdString();
        for (ToneText* t : bar->findChildren<ToneText*>()) {
            // The listening text is left out because it may shrink down to its first address,
            // which is checked above.
            if (t != bar->listenText() && t->isVisible()) {
                EXPECT_GE(t->width(), t->sizeHint().width()) << t->text().toStdString();
            }
        }
        for (QWidget* b : std::initializer_list<QWidget*> { bar->replayChip(), bar->listenButton() }) {
            if (b->isVisible()) {
                EXPECT_GE(b->width(), b->sizeHint().width());
            }
        }
    };
    // Listening and locked to a source: it all fits a window 1024 wide.
    bar->refresh();
    QApplication::processEvents();
    EXPECT_LE(host.minimumSizeHint().width(), width);
    check(width);

    // A replay running as well: the bar asks for the room it needs, so the window keeps it readable.
    ReplaySources sources;
    sources.push_back(std::make_unique<DemoSource>(ReplayDemo::bearing));
    ASSERT_TRUE(replay->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.2"), instrument.port())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return replay->measuredHz() > 0; }, 3000));
    check(width);
    replay->stop();
    // Adding the bar to the layout made `host` its parent. Without this, `host` would delete it on
    // leaving the test while the fixture's pointer still owns it.
    bar->setParent(nullptr);
}
