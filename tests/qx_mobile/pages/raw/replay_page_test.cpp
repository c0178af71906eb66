/*
 * Checks the replay page from its pure rules up to a full round trip, in which recorded files are
 * played back over UDP and recorded again. The rig joins a real controller, recorder and player,
 * with a microsecond clock for the first two and a millisecond clock for the player. The player
 * has no timer of its own, so a datagram leaves only when a test calls tick. A test sets up
 * recording or files first, then opens the page, and calls settle after each change before reading
 * the labels.
 */
#include "qx_mobile/pages/raw/replay_page.h"

#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/saved_file_row.h"
#include "tests/support/spin.h"
#include "tests/support/udp_instrument.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace qx;
using Kind = RecorderSink::Kind;

TEST(ReplayPageRules, SpeedScaleAndTexts)
{
    EXPECT_DOUBLE_EQ(replay_page::speedT(0.1), 0.0);
    EXPECT_DOUBLE_EQ(replay_page::speedT(100), 1.0);
    // The slider is logarithmic over three decades. The root of 10 lies one and a half decades
    // above 0.1, which is exactly half way, while 1.0× sits at a third.
    EXPECT_NEAR(replay_page::speedT(std::sqrt(10.0)), 0.5, 1e-12); // the middle of 0.1 .. 100
    EXPECT_DOUBLE_EQ(replay_page::speedT(0.01), 0.0);
    EXPECT_DOUBLE_EQ(replay_page::speedT(1000), 1.0);
    EXPECT_NEAR(replay_page::speedOf(0), 0.1, 1e-12);
    EXPECT_NEAR(replay_page::speedOf(1), 100, 1e-9);
    // Positions outside 0 to 1 are clamped like speeds outside the range, so neither direction can
    // leave 0.1 to 100.
    EXPECT_NEAR(replay_page::speedOf(-3), 0.1, 1e-12);
    EXPECT_NEAR(replay_page::speedOf(7), 100, 1e-9);
    // The tolerance grows with the speed, because the exponential turns a tiny error of the
    // position into a relative one.
    for (double s : { 0.1, 0.37, 1.0, 4.2, 25.0, 99.0 })
        EXPECT_NEAR(replay_page::speedOf(replay_page::speedT(s)), s, 1e-9 * s);

    const struct {
        double speed;
        const char* text;
    } texts[] = { { 0.1, "0.1×" }, { 1, "1.0×" }, { 9.94, "9.9×" }, { 10, "10×" }, { 25.4, "25×" }, { 100, "100×" } };
    // One decimal below 10 and none from 10 on, so 9.94 reads 9.9 and 25.4 reads 25.
    for (const auto& t : texts)
        EXPECT_EQ(replay_page::speedText(t.speed), QString::fromUtf8(t.text)) << t.speed;
    EXPECT_EQ(replay_page::rateLine(49.6, 12), QStringLiteral("实发 50 Hz，已发 12 帧。最高 500 kHz。"));
}

TEST(ReplayPageRules, HintNoteAndPlayOrder)
{
    const QString bearing = QStringLiteral("bearing");
    const QString fan = QStringLiteral("fan");
    EXPECT_DOUBLE_EQ(replay_page::hintHz({}), 50);
    EXPECT_DOUBLE_EQ(replay_page::hintHz({ bearing }), replayDemoInfo(ReplayDemo::bearing).hz);
    // Ticked first is not played first: fan comes before bearing in the play order, so its rate is
    // the one given.
    EXPECT_DOUBLE_EQ(replay_page::hintHz({ bearing, fan }), replayDemoInfo(ReplayDemo::fan).hz);

    const QString fanNote = replayDemoInfo(ReplayDemo::fan).description;
    EXPECT_EQ(replay_page::note({}, {}, false), QString());
    EXPECT_EQ(replay_page::note({ fan }, {}, false), fanNote);
    EXPECT_EQ(replay_page::note({ fan }, {}, true), QString()); // while playing only the status counts
    // The item being played decides the note, even when another one is ticked.
    EXPECT_EQ(replay_page::note({ fan }, replayDemoInfo(ReplayDemo::bearing).label, true),
        replayDemoInfo(ReplayDemo::bearing).description);

    const std::vector<SavedFile> all { { "new.pcapng", "/d/new.pcapng", 1, {} },
        { "mid.qx2dat", "/d/mid.qx2dat", 1, {} }, { "old.pcapng", "/d/old.pcapng", 1, {} } };
    // Demonstrations come first in their own fixed order, then the files in the order of the list,
    // whatever the order of ticking. The path that is not in the list is dropped.
    EXPECT_EQ(replay_page::playOrder({ "/d/old.pcapng", bearing, "/d/gone.pcapng", "/d/new.pcapng", fan }, all),
        QStringList({ "fan", "bearing", "/d/new.pcapng", "/d/old.pcapng" }));
}

namespace {

// A controller on a clock the test moves, a real recorder in a temporary folder, a player the test paces.
struct ReplayRig : ::testing::Test {
    QTemporaryDir tmp;
    QWidget root;
    qint64 nowUs = 1'767'225'600'000'000;
    qint64 nowMs = 1000;
    std::unique_ptr<RawDaqController> daq;
    // Owned by the controller once setRecorder has taken it; this pointer is only for looking at
    // it and must not outlive daq.
    DataRecorder* recorder = nullptr;
    std::unique_ptr<ReplayPlayer> player;
    ReplayPage* page = nullptr;

    void SetUp() override
    {
        RawDaqController::Options o;
        o.clock = [this] { return nowUs; };
        o.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
        o.replyPort = test::freeUdpPort();
        o.commandPort = 0;
        daq = std::make_unique<RawDaqController>(o);
        auto made = std::make_unique<DataRecorder>(DataRecorder::Options { [this] { return nowUs; }, nullptr });
        // Taken before the move below, which leaves made empty.
        recorder = made.get();
        daq->setRecorder(std::move(made));
        recorder->bind(tmp.path());
        // A free port keeps the test apart from whatever else is listening on the machine.
        daq->setListenPort(test::freeUdpPort());
        ReplayPlayer::Options p;
        p.clock = [this] { return nowMs; };
        p.localIpv4 = [] { return QStringList {}; };
        // Without its own timer the player sends nothing between two calls of tick, which lets
        // replay count datagrams exactly.
        p.ownTimer = false;
        player = std::make_unique<ReplayPlayer>(daq.get(), p);
        QxTheme::forStyle(QStringLiteral("basic")).apply(&root);
        root.resize(1000, 900);
    }
    void TearDown() override
    {
        // The page goes first, as it was given pointers to both the player and the controller, and
        // the player goes before the controller it was built on. If a test stops before open, page
        // is still null and the delete does nothing.
        delete page;
        player->dispose();
        player.reset();
        daq->dispose();
    }
    void open()
    {
        page = new ReplayPage(daq.get(), player.get(), &root);
        root.show();
        settle();
    }
    void settle()
    {
        page->refreshNow();
        test::spin(20);
    }
    // Records into jobs named by the prefixes (empty: the kind is off), without compression.
    void record(const QString& wlPrefix, bool raw)
    {
        // Starts from the factory settings each time, so nothing of an earlier job carries over.
        // Each recording needs a prefix of its own, since all files land in the same folder and
        // are found again by name.
        SaveSettings s = SaveSettings::factory();
        SaveJob::Changes wl;
        wl.enable = !wlPrefix.isEmpty();
        // linesOf reads the file as plain text, so it must not be compressed.
        wl.compress = false;
        if (!wlPrefix.isEmpty())
            wl.filePre = wlPrefix;
        s = s.replace(SaveSettings::factoryJob(QStringLiteral("wl")).copy(wl));
        SaveJob::Changes r;
        r.enable = raw;
        r.compress = false;
        s = s.replace(SaveSettings::factoryJob(QStringLiteral("raw")).copy(r));
        recorder->apply(s);
    }
    // The data lines of the wl file whose name starts with the prefix.
    QStringList linesOf(const QString& prefix) const
    {
        // Lines still held back by the recorder would be missing from the file otherwise.
        recorder->flush();
        for (const SavedFile& f : recorder->files())
            if (f.name.startsWith(prefix + u'_') && f.name.endsWith(QStringLiteral(".qx2dat"))) {
                QFile file(f.path);
                if (!file.open(QIODevice::ReadOnly))
                    return {};
                const QString text = QString::fromUtf8(file.readAll());
                // Only what follows the header is returned, because the comparison is about the
                // data lines. A missing or unreadable file gives an empty list, so a caller should
                // check the size before comparing two results.
                return text.section(QStringLiteral("EndOfHeader\n"), 1).split(u'\n', Qt::SkipEmptyParts);
            }
        return {};
    }
    QString pathOf(const QString& start, const QString& end) const
    {
        for (const SavedFile& f : recorder->files())
            if (f.name.startsWith(start) && f.name.endsWith(end))
                return f.path;
        return {};
    }
    // Plays the ticked items to this computer at 0.1× without looping, one datagram per tick and the
    // controller's clock in step with the recorded times.
    void replay(qint64 fromUs, int datagrams)
    {
        // Goes back to the time of the first recorded frame, so that the new lines can carry the
        // same times as the old ones.
        nowUs = fromUs;
        // The lowest position is 0.1×. Frames recorded 2 ms apart then leave 20 ms apart, slow
        // enough for a tick to send a single one.
        page->speedSlider()->setValue(0);
        if (player->loop())
            page->loopChip()->click();
        page->playButton()->click();
        ASSERT_TRUE(player->playing()) << player->error().toStdString() << page->pageErrorLabel()->text().toStdString();
        // Each datagram is taken by the controller before its clock moves on. (The recorder's count is no
        // sign of that: until a new job's first line is written out it still counts the last job's.)
        const auto taken = [&] {
            qint64 n = 0;
            // Summed over all sources, so it makes no difference under which address the played
            // datagrams arrive.
            for (const RawSource& s : daq->sourceFilter().sources())
                n += s.stat.packets;
            return n;
        };
        for (int t = 0; t < datagrams; ++t) {
            // Both counts are read before the tick, since the datagram may be taken as soon as it
            // is sent.
            const qint64 before = player->sent();
            const qint64 received = taken();
            nowMs += ReplayPlayer::kTickMs;
            player->tick();
            // A failure leaves only this method and not the test that called it, so the comparison
            // after it still runs.
            ASSERT_EQ(player->sent(), before + 1);
            ASSERT_TRUE(QTest::qWaitFor([&] { return taken() > received; }, 3000));
            // The spacing of the recording at 500 Hz. Datagram n is thus taken at fromUs + n *
            // 2000, the moment at which the original was recorded.
            nowUs += 2000;
        }
        // The same button stops a running replay.
        page->playButton()->click();
        EXPECT_FALSE(player->playing());
    }
};

} // namespace

TEST_F(ReplayRig, RateLineAndControls)
{
    open();
    EXPECT_EQ(page->rateLabel()->text(), QStringLiteral("实发 50 Hz，已发 0 帧。最高 500 kHz。"));
    EXPECT_EQ(page->speedLabel()->text(), QStringLiteral("1.0×"));
    page->demoBox(ReplayDemo::bearing)->click();
    settle();
    // With a demonstration ticked the line shows its own rate, 10000 Hz at 1.0×, before anything
    // is sent.
    EXPECT_EQ(page->rateLabel()->text(), QStringLiteral("实发 10000 Hz，已发 0 帧。最高 500 kHz。"));
    EXPECT_EQ(page->noteLabel()->text(), replayDemoInfo(ReplayDemo::bearing).description);
    page->speedSlider()->setValue(page->speedSlider()->maximum());
    settle();
    EXPECT_EQ(page->speedLabel()->text(), QStringLiteral("100×"));
    // 100 times 10000 Hz would be 1000000 Hz; the line shows the cap of 500 kHz instead.
    EXPECT_EQ(page->rateLabel()->text(), QStringLiteral("实发 500000 Hz，已发 0 帧。最高 500 kHz。"));

    // The port follows the listen port until the user types in it; the address stays behind broadcast.
    EXPECT_EQ(page->portField()->text(), QString::number(daq->settings().listenPort));
    daq->setListenPort(9100);
    settle();
    EXPECT_EQ(page->portField()->text(), QStringLiteral("9100"));
    // A real key press, because only typing by the user cuts the field loose from the listen port.
    // The cursor stands at the end, so 9100 becomes 910, and the later change to 9200 must leave
    // that alone.
    QTest::keyClick(page->portField(), Qt::Key_Backspace);
    daq->setListenPort(9200);
    settle();
    EXPECT_EQ(page->portField()->text(), QStringLiteral("910"));
    page->broadcastChip()->click();
    settle();
    EXPECT_FALSE(page->addressField()->isVisible());
    page->broadcastChip()->click();
    settle();
    EXPECT_EQ(page->addressField()->text(), QStringLiteral("127.0.0.1"));
}

// A heading stands before the first demonstration of each kind: the strain ones first, then the vibration ones.
TEST_F(ReplayRig, DemoHeadingsStandBeforeEachKind)
{
    open();
    QStringList headings;
    // Headings are told from other labels by the role property, and the comparison of the whole
    // list also shows that there are just these two, in this order.
    for (const QLabel* l : page->findChildren<QLabel*>())
        if (l->property("qxRole").toString() == QStringLiteral("fieldLabel"))
            headings << l->text();
    EXPECT_EQ(headings, QStringList({ "应变演示（1 kHz 以下，看波长趋势）", "振动演示（看高速页的频谱）" }));
}

TEST_F(ReplayRig, StartErrorsAreShown)
{
    open();
    page->playButton()->click();
    settle();
    EXPECT_EQ(page->pageErrorLabel()->text(), QStringLiteral("先勾选演示或文件"));
    page->demoBox(ReplayDemo::fbgSlow)->click();
    // Each row has one wrong field, so the message can only come from that one. The port must be a
    // number as well as in range.
    const struct {
        const char* address;
        const char* port;
        const char* error;
    } rows[] = {
        { "127.0.0.1", "abc", "端口要在 1 到 65535" },
        { "127.0.0.1", "0", "端口要在 1 到 65535" },
        { "127.0.0.1", "70000", "端口要在 1 到 65535" },
        { "  ", "9000", "地址不对" },
    };
    for (const auto& r : rows) {
        page->addressField()->setText(QString::fromUtf8(r.address));
        page->portField()->setText(QString::fromUtf8(r.port));
        page->playButton()->click();
        settle();
        EXPECT_FALSE(player->playing());
        EXPECT_EQ(page->pageErrorLabel()->text(), QString::fromUtf8(r.error)) << r.port;
    }

    // Sending to this computer while another program holds the listen port: the player says why.
    QUdpSocket holder;
    // Bound before the play button is pressed, so the controller can't get its listen port when
    // the replay needs it.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, quint16(daq->settings().listenPort)));
    page->addressField()->setText(QStringLiteral("127.0.0.1"));
    page->portField()->setText(QString::number(daq->settings().listenPort));
    page->playButton()->click();
    settle();
    EXPECT_FALSE(player->playing());
    // The page's own check of address and port has passed, so its label is cleared and the reason
    // stands in the player's label.
    EXPECT_TRUE(page->pageErrorLabel()->text().isEmpty());
    EXPECT_FALSE(page->playerErrorLabel()->text().isEmpty());
    EXPECT_TRUE(page->ticked().contains(QStringLiteral("fbgSlow"))); // a failed start keeps the selection
}

TEST_F(ReplayRig, ACaptureWithNothingReadableIsRefusedWithTheReadersReason)
{
    // A section header, then one block whose length runs past the end of the file.
    QByteArray capture = QByteArray::fromHex("0a0d0d0a1c0000004d3c2b1a01000000ffffffffffffffff1c000000");
    capture += QByteArray::fromHex("06000000000100000000000000000000");
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("raw_damaged.pcapng"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(capture);
    f.close();
    open();
    page->setTicked(path, true);
    page->addressField()->setText(QStringLiteral("127.0.0.1"));
    page->playButton()->click();
    settle();
    EXPECT_FALSE(player->playing());
    // The file is refused before anything is sent, and the reason appears as a page error and not
    // as a player error.
    EXPECT_EQ(player->sent(), 0);
    EXPECT_EQ(page->pageErrorLabel()->text(),
        QStringLiteral("录制文件已损坏，读不出可播放的数据：第 28 字节处的块比文件剩下的还长"));
}

TEST_F(ReplayRig, RecordedFilesReplayToTheSameLines)
{
    // An instrument on 127.0.0.2 sends 40 frames at 500 Hz; the recorder keeps lines and datagrams.
    record(QStringLiteral("wl"), true);
    ASSERT_TRUE(daq->start());
    QUdpSocket instrument;
    ASSERT_TRUE(instrument.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const qint64 startUs = nowUs;
    for (int n = 0; n < 40; ++n) {
        // The two marker bytes close the frame at once; without them it would count as complete
        // only when the next one arrived, and the wait below would time out.
        instrument.writeDatagram(demoFrame(ReplayDemo::fan, n) + QByteArray("\xFF\xFF", 2), QHostAddress::LocalHost,
            quint16(daq->settings().listenPort));
        // The clock may move only after the frame is recorded, or the frame could get the time of
        // the next one. Frame n is thus stamped startUs + n * 2000.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->status(Kind::wl).frames == n + 1; }, 3000));
        nowUs += 2000;
    }
    daq->stop();
    const QStringList recorded = linesOf(QStringLiteral("wl"));
    ASSERT_EQ(recorded.size(), 40);
    // A new prefix starts a new wavelength file for the replay, and the raw recording is switched
    // off so that it doesn't capture the replay too.
    record(QStringLiteral("rp"), false);

    open();
    const QString dat = pathOf(QStringLiteral("wl_"), QStringLiteral(".qx2dat"));
    const QString cap = pathOf(QStringLiteral("raw_"), QStringLiteral(".pcapng"));
    ASSERT_FALSE(dat.isEmpty());
    ASSERT_FALSE(cap.isEmpty());
    // Raw-only hides the text file; the table lists the capture.
    QStringList shown;
    for (const SavedFileRow& r : page->model()->rows())
        shown << r.file.path;
    EXPECT_TRUE(shown.contains(cap));
    EXPECT_FALSE(shown.contains(dat));

    // Ticks go by path and are kept apart from the rows on show.
    page->setTicked(dat, true); // hidden by the filter, still played
    replay(startUs, 40);
    // Equal lines mean that the values and the recorded times have both survived the round trip.
    EXPECT_EQ(linesOf(QStringLiteral("rp")), recorded);

    record(QStringLiteral("rq"), false);
    // Unticked so that only the capture plays; with both ticked the lines would come twice.
    page->setTicked(dat, false);
    page->setTicked(cap, true);
    replay(startUs, 40);
    EXPECT_EQ(linesOf(QStringLiteral("rq")), recorded);
}
