/*
 * Drives an HsPage through whole capture runs and checks it against the pcapng files it leaves on
 * disk. A fixture wires the page to a real RawDaqController and ReplayPlayer. Frames reach the
 * controller as UDP datagrams, sent either by a socket acting as the instrument or by a replayed
 * demonstration. Page, player and controller share one fake clock that moves only when a test
 * moves it, so rates and file names can be predicted. Most tests start a capture, send frames,
 * stop, and then read the file back for comparison with what was sent.
 */
#include "qx_mobile/pages/raw/hs_page.h"

#include "qx_mobile/pages/raw/hs_plots.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"

#include "tests/support/gtest_qt.h"
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Binding to port 0 lets the system choose an unused port. The socket closes on return, which
// frees the number for the caller to bind.
quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

// A wavelength frame with one peak per channel: the channel count, one peak count per channel, then each
// peak as u16 pm − 1510000.
QByteArray wlFrame(const std::vector<int>& pm)
{
    // The explicit length is needed because the header holds zero bytes; without it the text would
    // end at the first one and the frame would start with two bytes instead of four.
    QByteArray f("\xFF\xFF\x00\x00", 4);
    f += char(pm.size());
    for (std::size_t i = 0; i < pm.size(); ++i)
        f += char(1);
    for (const int v : pm) {
        // Low byte first: 1520000 − 1510000 = 10000 = 0x2710 goes out as 0x10, 0x27. Two bytes
        // carry values from 1510000 to 1575535 unchanged; others wrap.
        f += char((v - 1510000) & 0xFF);
        f += char((v - 1510000) >> 8);
    }
    return f;
}

// What one capture file holds, flattened. seq and pm run in parallel with one entry per frame, and
// pm[i] holds that frame's value for each channel.
struct Read {
    std::vector<Qx2EventItem> events;
    std::vector<qint64> seq;
    std::vector<std::vector<qint64>> pm;
    int channels = 0;
    int stats = 0;
};

// Frames are stored in blocks that carry only the number of their first frame, so each frame's
// number is rebuilt by position: firstSeq 100 with three frames gives 100, 101, 102. A gap or
// repeat between blocks therefore shows up in seq. Items of other kinds are skipped, and channels
// keeps the value of the last block.
Read readBack(const QString& path)
{
    Read r;
    Qx2Items items = Qx2Items::open(path);
    while (auto item = items.next()) {
        if (const auto* e = std::get_if<Qx2EventItem>(&*item))
            r.events.push_back(*e);
        else if (std::holds_alternative<Qx2StatsItem>(*item))
            ++r.stats;
        else if (const auto* h = std::get_if<Qx2HsFrames>(&*item)) {
            r.channels = h->channels;
            for (std::size_t i = 0; i < h->frames.size(); ++i) {
                r.seq.push_back(qint64(h->firstSeq + i));
                r.pm.push_back(h->frames[i].pm);
            }
        }
    }
    return r;
}

std::vector<QString> eventNames(const Read& r)
{
    std::vector<QString> names;
    for (const auto& e : r.events)
        names.push_back(e.name);
    return names;
}

// The page gets raw pointers to the controller and the player, so both must outlive it. The member
// order and TearDown both see to that.
class HsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        RawDaqController::Options o;
        // The lambda reads the member at every call, so one change of nowUs moves controller,
        // player and page together.
        o.clock = [this] { return nowUs; };
        o.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
        o.replyPort = freePort();
        o.commandPort = 0;
        daq = std::make_unique<RawDaqController>(o);
        daq->setListenPort(freePort());
        // A run ends when another page becomes active, so the page under test has to be the active
        // one before a capture starts.
        daq->setActivePage(QStringLiteral("hs"));
        ReplayPlayer::Options p;
        // The player counts in milliseconds, the controller and the page in microseconds.
        p.clock = [this] { return nowUs / 1000; };
        p.localIpv4 = [] { return QStringList {}; };
        // With no timer of its own the player sends only when a test calls its tick(), which keeps
        // the number of frames under the test's control.
        p.ownTimer = false;
        player = std::make_unique<ReplayPlayer>(daq.get(), p);
        // The sender takes a loopback address other than the one the controller is told is local,
        // so its frames come from a separate instrument and not from this computer.
        ASSERT_TRUE(sender.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    }
    void TearDown() override
    {
        // The page goes first, while the objects it points to are still working; it may have a run
        // to finish.
        page.reset();
        player->dispose();
        daq->dispose();
    }

    // An empty folder stands for a missing data folder. The lambda keeps its own copy because the
    // page may ask for it long after this call has returned.
    HsPage::Options options(std::optional<QString> folder)
    {
        HsPage::Options o;
        o.folder = [folder] { return folder; };
        o.clock = [this] { return nowUs; };
        o.ownTimer = false;
        return o;
    }
    void makePage() { page = std::make_unique<HsPage>(daq.get(), player.get(), options(dir.path())); }

    // Sends the frames from the instrument's address and waits until the capture took them all.
    void send(const std::vector<std::vector<int>>& frames)
    {
        // The target is relative to what the run already holds: with 100 samples taken, sending
        // 100 more waits for 200. It must be read before the first datagram leaves. A run must be
        // active, or the count may not rise.
        const qint64 want = page->capture().samples() + qint64(frames.size());
        for (const auto& f : frames)
            sender.writeDatagram(
                wlFrame(f) + QByteArray("\xFF\xFF", 2), QHostAddress::LocalHost, quint16(daq->settings().listenPort));
        // The wait also runs the event loop, without which the controller would not read its
        // socket. A failure here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->capture().samples() >= want; }, 3000));
    }
    // The clock moves before the page ticks, so the page sees the full interval as elapsed.
    void tick(qint64 ms = HsPage::kTickMs)
    {
        nowUs += ms * 1000;
        page->tick();
    }
    QStringList captures() const
    {
        return QDir(dir.path()).entryList({ QStringLiteral("QX2-hs-*.pcapng") }, QDir::Files, QDir::Name);
    }

    QTemporaryDir dir;
    qint64 nowUs = 1'741'356'301'000'000; // 2025-03-07, some seconds into a minute
    std::unique_ptr<RawDaqController> daq;
    std::unique_ptr<ReplayPlayer> player;
    std::unique_ptr<HsPage> page;
    QUdpSocket sender;
};

} // namespace

TEST_F(HsPageTest, RunRecordsEveryFrameWithItsEventsAndStatistics)
{
    ASSERT_TRUE(daq->start());
    makePage();
    // 18 is the count before any data; the first frame below changes it to 4.
    EXPECT_EQ(page->capture().channels(), 18);
    EXPECT_EQ(page->note().text, QStringLiteral("采集未开启。点「开始采集」后按原速率记录。"));

    page->startCapture();
    ASSERT_TRUE(page->fileOpen());
    // The controller points at the page's own capture for the length of the run; after the stop
    // this must be null again.
    EXPECT_EQ(daq->hs().hsCapture(), &page->capture());
    // Rate and block size are fixed for a run, while the window may change in the middle of it.
    EXPECT_FALSE(page->rateChoice()->isEnabled());
    EXPECT_FALSE(page->blockChoice()->isEnabled());
    EXPECT_TRUE(page->windowChoice()->isEnabled());
    EXPECT_EQ(page->runButton()->text(), QStringLiteral("停止采集"));

    // Frames of 4 channels: the analyser switches to 4 before the first is pushed.
    std::vector<std::vector<int>> sent;
    // The first two channels change with every frame, so a lost, doubled or swapped frame cannot
    // pass the comparison at the end. The last channel stays constant.
    for (int i = 0; i < 300; ++i)
        sent.push_back({ 1520000 + i, 1530000 - i, 1540000 + (i % 7), 1512345 });
    send({ sent.begin(), sent.begin() + 100 });
    tick();
    EXPECT_EQ(page->capture().channels(), 4);
    ASSERT_TRUE(page->channelRowShown());
    EXPECT_EQ(page->channelChips().size(), 4u);
    // Only the fixed start is compared, three characters and two spaces; the rest of the text is
    // left unchecked.
    EXPECT_EQ(page->note().text.left(5), QStringLiteral("记录中  "));

    // A change of window during the run is noted; a second of ticks writes statistics.
    page->windowChoice()->choose(1);
    EXPECT_EQ(page->capture().window(), HsWindow::hamming);
    send({ sent.begin() + 100, sent.begin() + 200 });
    for (int i = 0; i < 10; ++i)
        tick();
    // The result is exact, 200 / 0.5 s = 400, because the time spent waiting for sockets does not
    // touch the fake clock.
    EXPECT_EQ(page->rateHz(), 400.0); // 200 frames in the first 500 ms
    for (int i = 0; i < 10; ++i)
        tick();
    // These last 100 frames get no tick before the stop, so finding all 300 in the file shows that
    // recording does not depend on a later tick.
    send({ sent.begin() + 200, sent.end() });
    page->stopCapture();

    EXPECT_FALSE(page->capturing());
    EXPECT_EQ(daq->hs().hsCapture(), nullptr);
    EXPECT_FALSE(daq->hs().onHsFrame());
    EXPECT_EQ(page->lastFrames(), 300);
    // The stop empties the capture, which is why the page keeps the count of the finished run
    // apart in lastFrames().
    EXPECT_EQ(page->capture().samples(), 0);
    ASSERT_EQ(captures().size(), 1);
    // The pattern is anchored at both ends, so a name with a counter such as "-2" would fail here.
    EXPECT_TRUE(
        captures()[0].contains(QRegularExpression(QStringLiteral("^QX2-hs-\\d{4}-\\d\\d-\\d\\dT\\d{6}\\.pcapng$"))));
    EXPECT_EQ(page->note().text, QStringLiteral("已收好  ") + captures()[0]);
    EXPECT_EQ(page->note().hint, page->path());

    const Read r = readBack(page->path());
    EXPECT_EQ(r.channels, 4);
    ASSERT_EQ(r.seq.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i) {
        ASSERT_EQ(r.seq[i], qint64(i));
        ASSERT_EQ(r.pm[i], std::vector<qint64>(sent[i].begin(), sent[i].end())) << i;
    }
    const auto names = eventNames(r);
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names.front(), QStringLiteral("hs_start"));
    // The start event carries the 4 channels of the real frames, not the 18 shown when the capture
    // began, and the window as it was before the change to Hamming.
    EXPECT_EQ(r.events.front().detail,
        QStringLiteral("if=qx2-hs-0 sample_hz=20000 channels=4 block=4096 window=汉宁 overlap=50"));
    // One change of window gives one event; the switch from 18 to 4 channels adds none.
    EXPECT_EQ(std::count(names.begin(), names.end(), QStringLiteral("hs_config")), 1);
    for (const auto& e : r.events)
        if (e.name == QStringLiteral("hs_config")) {
            EXPECT_EQ(e.detail, QStringLiteral("block=4096 window=汉明 overlap=50"));
        }
    EXPECT_GE(r.stats, 2); // one in the run, one at the end
    EXPECT_EQ(names.back(), QStringLiteral("writer_stop"));
    ASSERT_GE(names.size(), 2u);
    // The closing statistics must come before writer_stop, which ends the file.
    EXPECT_EQ(names[names.size() - 2], QStringLiteral("stats"));
    EXPECT_TRUE(r.events[r.events.size() - 2].detail.contains(QStringLiteral(" rate_hz=")));

    // A standard tool reads the capture as well.
    QProcess capinfos;
    capinfos.start(QStringLiteral("capinfos"), { QStringLiteral("-c"), QStringLiteral("-M"), page->path() });
    // capinfos has to be installed: if it cannot start, this wait returns false and the test
    // fails.
    ASSERT_TRUE(capinfos.waitForFinished(60000));
    EXPECT_EQ(capinfos.exitCode(), 0) << capinfos.readAllStandardError().toStdString();
}

// All cases run in one fixture, so the listener, the active page and the folder carry over from
// one to the next. The start of the loop puts each of them into the state its case needs.
TEST_F(HsPageTest, EndsOfARun)
{
    // How a run ends, and what it leaves behind.
    const struct {
        const char* name;
        bool listening;
        int frames;
        bool folder;
        // The enum has no name, so its constants are reached through an object, as in
        // cases[0].button. Only the constant is used, not the contents of that row.
        enum { button, leavePage, dispose } end;
        bool fileKept;
        const char* note; // after the end; empty: not checked
    } cases[] = {
        { "not listening, stopped: no file", false, 0, true, cases[0].button, false,
            "一帧没录到，没有留下文件。收到数据以后再点「开始采集」。" },
        { "frames, stopped", true, 5, true, cases[0].button, true, "" },
        { "leaving the page stops like the button", true, 5, true, cases[0].leavePage, true, "" },
        { "closing the page finishes the file", true, 5, true, cases[0].dispose, true, "" },
        { "no data folder: shown but not recorded", true, 5, false, cases[0].button, false, "记录文件打不开" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& f : captures())
            QFile::remove(QDir(dir.path()).filePath(f));
        // The case that leaves the page ends with "wl" active, so the next one has to switch back.
        daq->setActivePage(QStringLiteral("hs"));
        if (c.listening && !daq->counters().listening) {
            ASSERT_TRUE(daq->start());
        }
        if (!c.listening && daq->counters().listening)
            daq->stop();
        // The new page is built before the old one is destroyed, so for a moment both exist. By
        // then the old one's run has ended.
        page = std::make_unique<HsPage>(
            daq.get(), player.get(), options(c.folder ? std::optional<QString>(dir.path()) : std::nullopt));
        if (!c.listening) {
            EXPECT_EQ(page->note().text, QStringLiteral("还没开始监听，收不到数据。开始监听以后再点「开始采集」。"));
        }
        page->startCapture();
        // The file opens at the start even when nothing is listening. In the first case it is the
        // stop that removes it, since no frame came.
        EXPECT_EQ(page->fileOpen(), c.folder);
        if (c.frames > 0) {
            std::vector<std::vector<int>> frames(std::size_t(c.frames), std::vector<int> { 1520000, 1521000 });
            send(frames);
            tick();
        }
        switch (c.end) {
        case c.button: page->stopCapture(); break;
        case c.leavePage: daq->setActivePage(QStringLiteral("wl")); break;
        case c.dispose: page.reset(); break;
        }
        // After every end the controller holds neither the capture nor the hook.
        EXPECT_EQ(daq->hs().hsCapture(), nullptr);
        EXPECT_FALSE(daq->hs().onHsFrame());
        ASSERT_EQ(captures().size(), c.fileKept ? 1 : 0);
        if (c.fileKept) {
            const Read r = readBack(QDir(dir.path()).filePath(captures()[0]));
            EXPECT_EQ(r.seq.size(), std::size_t(c.frames));
            EXPECT_EQ(eventNames(r).back(), QStringLiteral("writer_stop"));
        }
        // The page is gone after the dispose case, where only the file and the controller can be
        // checked.
        if (page) {
            EXPECT_FALSE(page->capturing());
            // Without a folder the 5 frames still count, though no file holds them.
            EXPECT_EQ(page->lastFrames(), c.frames);
            if (*c.note) {
                EXPECT_EQ(page->note().text, QString::fromUtf8(c.note));
            }
            // A second stop does nothing.
            page->stopCapture();
            // The count must survive the second stop; treating it as another run's end would set
            // it to 0.
            EXPECT_EQ(page->lastFrames(), c.frames);
        }
    }
}

// No tick is called in this test, so the clock stands still and both runs want the name that is
// already taken.
TEST_F(HsPageTest, RunsWithinOneSecondNeverOverwriteEachOther)
{
    ASSERT_TRUE(daq->start());
    makePage();
    // A file of that second is already there (another program, or a run a moment ago).
    const QString taken = QDir(dir.path())
                              .filePath(QDateTime::fromMSecsSinceEpoch(nowUs / 1000)
                                            .toString(QStringLiteral("'QX2-hs-'yyyy-MM-ddTHHmmss'.pcapng'")));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    std::vector<QString> paths;
    for (int run = 0; run < 2; ++run) {
        page->startCapture();
        send({ { 1520000 + run }, { 1520001 + run } });
        page->stopCapture();
        paths.push_back(page->path());
    }
    // chopped(7) takes off ".pcapng". Counting starts at 2, since the plain name is the first of
    // that second.
    EXPECT_EQ(paths[0], taken.chopped(7) + QStringLiteral("-2.pcapng"));
    EXPECT_EQ(paths[1], taken.chopped(7) + QStringLiteral("-3.pcapng"));
    QFile earlier(taken);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));
    for (int run = 0; run < 2; ++run) {
        const Read r = readBack(paths[std::size_t(run)]);
        ASSERT_EQ(r.pm.size(), 2u);
        // The first value differs per run, 1520000 and then 1520001, so files that were mixed up
        // would be noticed.
        EXPECT_EQ(r.pm[0], std::vector<qint64> { 1520000 + run });
    }
}

TEST_F(HsPageTest, IdlePageFollowsASelfReplayRate)
{
    makePage();
    // Builds a new list for each play, so every replay starts from a fresh source.
    auto demo = [] {
        ReplaySources s;
        s.push_back(std::make_unique<DemoSource>(ReplayDemo::fpFast)); // 5000 Hz
        return s;
    };
    auto sources = demo();
    ASSERT_TRUE(
        player->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.1"), daq->settings().listenPort)));
    // No tick lies between play() and this check: the page has to follow as soon as the replay
    // starts.
    EXPECT_EQ(page->followHz(), 5000);
    EXPECT_EQ(page->capture().sampleHz(), 5000);
    EXPECT_EQ(page->note().text,
        QStringLiteral("采集未开启。回放正把 5000 Hz 发给自己，采样率已跟着设成一样。点「开始采集」。"));
    // The rate menu: the followed rate first, marked.
    const auto& options = page->rateChoice()->options();
    // The two fixed rates plus the followed 5000 Hz, which is not one of them.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].second, QStringLiteral("5000 Hz"));
    EXPECT_EQ(options[1].second, QStringLiteral("20 kHz"));
    EXPECT_EQ(options[2].second, QStringLiteral("50 kHz"));
    EXPECT_EQ(page->rateChoice()->markedIndex(), 0);

    // The replay ends: the earlier rate comes back.
    player->stop();
    EXPECT_EQ(page->followHz(), std::nullopt);
    EXPECT_EQ(page->capture().sampleHz(), 20000);

    // Unless the user chose another rate meanwhile.
    sources = demo();
    ASSERT_TRUE(
        player->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.1"), daq->settings().listenPort)));
    // 50 kHz sits at index 2 because the followed rate takes index 0. A choice by hand replaces
    // the remembered 20 kHz, so the end of the replay must not bring that back.
    page->rateChoice()->choose(2); // 50 kHz
    player->stop();
    EXPECT_EQ(page->capture().sampleHz(), 50000);

    // Above 50 kHz the rate is not followed and the note says why.
    page->pickSampleHz(20000);
    // 20 times 5000 Hz is 100000 Hz, twice the highest rate the page follows.
    player->setSpeed(20);
    sources = demo();
    ASSERT_TRUE(
        player->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.1"), daq->settings().listenPort)));
    EXPECT_EQ(page->followHz(), std::nullopt);
    EXPECT_EQ(page->capture().sampleHz(), 20000);
    EXPECT_EQ(page->note().text,
        QStringLiteral("采集未开启。回放是 100000 Hz，超过这一页能跟的 50000 Hz。把回放倍速降下来再点「开始采集」。"));
    player->stop();

    // During a run the rate stays; the note warns that the axis is wrong.
    player->setSpeed(1);
    // The capture starts before the replay and so is fixed at 20000 Hz. With samples really
    // arriving at 5000 Hz, a tone would be shown at 20000 / 5000 = 4 times its true frequency.
    page->startCapture();
    sources = demo();
    ASSERT_TRUE(
        player->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.1"), daq->settings().listenPort)));
    EXPECT_EQ(page->capture().sampleHz(), 20000);
    EXPECT_EQ(page->note().text,
        QStringLiteral("回放是 5000 Hz，这一段按 20000 Hz 算，频率轴会不对。停止采集再开始就跟上了。"));
    page->stopCapture();
}

TEST_F(HsPageTest, DemonstrationReplayedToThisComputerFillsThePage)
{
    makePage();
    ReplaySources sources;
    sources.push_back(std::make_unique<DemoSource>(ReplayDemo::fpFast));
    // The player makes the controller listen and accept it as the source.
    ASSERT_TRUE(
        player->play(sources, replaySendTarget(false, QStringLiteral("127.0.0.1"), daq->settings().listenPort)));
    ASSERT_TRUE(daq->counters().listening);
    page->startCapture();
    // 18 channels at 5000 Hz: 100 frames per 20 ms of pacing; 1.2 s of it.
    for (int i = 0; i < 60; ++i) {
        nowUs += 20000;
        player->tick();
        // Waiting for every frame before the next step keeps datagrams from piling up in the
        // socket buffer, where the system may drop them and break the exact counts below.
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->capture().samples() >= player->sent(); }, 3000));
        if (i % 2 == 1)
            page->tick();
    }
    EXPECT_EQ(page->capture().channels(), 18);
    EXPECT_EQ(page->capture().series().size(), 2u); // channels 1 and 2 shown
    // About 6000 frames have arrived, so 2000 is the length of the drawn trace and not the number
    // of samples.
    EXPECT_EQ(page->capture().series()[0].size(), 2000u);
    // 1.2 s is long enough for a spectrum: a block of 4096 samples takes about 0.82 s at 5000 Hz.
    ASSERT_TRUE(page->capture().spectrum());
    EXPECT_NEAR(page->rateHz(), 5000, 1);
    const qint64 sent = player->sent();
    player->stop();
    page->stopCapture();
    EXPECT_EQ(page->lastFrames(), sent);

    const Read r = readBack(page->path());
    EXPECT_EQ(r.channels, 18);
    ASSERT_EQ(qint64(r.seq.size()), sent);
    for (qint64 i = 0; i < sent; ++i)
        ASSERT_EQ(r.seq[std::size_t(i)], i);
    EXPECT_EQ(r.events.front().detail.contains(QStringLiteral("sample_hz=5000")), true);

    // Both looks paint the kept data.
    page->resize(1280, 720);
    // Each pass paints one look and then switches, so the second switch must leave both settings
    // on "basic".
    for (int look = 0; look < 2; ++look) {
        QImage img(page->size(), QImage::Format_ARGB32_Premultiplied);
        page->render(&img);
        page->toggleStyle();
    }
    EXPECT_EQ(daq->settings().trendStyle, QStringLiteral("basic"));
    EXPECT_EQ(daq->settings().spectrumPlot, QStringLiteral("basic"));
}

TEST_F(HsPageTest, FrozenPlotsStandStillWhileTheFileGrows)
{
    ASSERT_TRUE(daq->start());
    makePage();
    page->startCapture();
    send({ { 1520000, 1 }, { 1520001, 2 } });
    page->freezeChip()->click();
    EXPECT_TRUE(page->capture().frozen());
    // auto makes a copy here, so the later comparison is with the traces as they were and not with
    // the live ones.
    const auto before = page->capture().series();
    send({ { 1520002, 3 }, { 1520003, 4 }, { 1520004, 5 } });
    EXPECT_EQ(page->capture().series(), before);
    // Freezing holds only the drawing: 2 frames before and 3 after make 5, and the file must hold
    // the same number.
    EXPECT_EQ(page->capture().samples(), 5);
    page->stopCapture();
    EXPECT_EQ(readBack(page->path()).seq.size(), 5u);
}
