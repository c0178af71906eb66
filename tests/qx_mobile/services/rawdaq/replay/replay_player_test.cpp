/*
 * Drives a replay player tick by tick against real loopback UDP sockets and checks pacing, status
 * texts, failures and the data that arrives. Payloads come from a scripted list, a built-in demo
 * or a recorded file, and go either to a plain receiver or back into a controller whose recorder
 * keeps the decoded lines. Time is two plain counters in the fixture, one for the player and one
 * for the controllers, so the tests decide when it moves. Datagrams still travel through the event
 * loop, so a test must wait for their arrival before it compares them or moves the controller
 * clock.
 */
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/record/data_file_header.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/services/rawdaq/replay/replay_sources.h"

#include "tests/qx_mobile/services/rawdaq/rawdaq_fixtures.h"
#include "tests/support/gtest_qt.h"
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

using namespace qx;

namespace {

using Kind = RecorderSink::Kind;

// Binding to port 0 lets the system pick an unused port. The socket is destroyed on return, which
// releases the port so that the caller can bind it.
quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

// Keeps the data lines and events a controller hands to its recorder.
struct LineSpy : RecorderSink {
    std::vector<QString> wl;
    std::vector<std::pair<QString, QString>> events;
    // Wavelength is the one kind reported as armed, and write() filters on the same kind, so wl
    // holds nothing but wavelength lines in order of arrival.
    bool armed(Kind k) const override { return k == Kind::wl; }
    void write(Kind k, const QString& line) override
    {
        if (k == Kind::wl)
            wl.push_back(line);
    }
    void writeRaw(const QString&, quint16, QByteArrayView, qint64) override { }
    void rawEvent(const QString& name, const QString& detail, std::optional<qint64>, Severity) override
    {
        events.emplace_back(name, detail);
    }
    void noteRawDrop(LossStage, qint64, std::optional<qint64>) override { }
    void suspend() override { }
    void close() override { }
    void setListenPort(int) override { }
    void setListening(bool) override { }
    void setCounters(Counters) override { }
};

// A source of given payloads that tells whether it was closed.
struct ListSource : ReplaySource {
    // The closed flag is shared with the test because play() takes the source away, and the test
    // must still read the flag after the source is gone. Payload i is filled with the byte i %
    // 200, at most 0xC7, so a payload never contains the FF FF that the player appends. Payloads
    // 200 apart are equal.
    ListSource(double hz, int count, std::shared_ptr<bool> closedFlag = {}, qsizetype size = 6)
        : hz(hz)
        , closed(closedFlag ? std::move(closedFlag) : std::make_shared<bool>(false))
    {
        for (int i = 0; i < count; ++i)
            items.push_back(QByteArray(size, char(i % 200)));
    }
    QString name() const override { return QStringLiteral("list"); }
    double nativeHz() const override { return hz; }
    std::optional<QByteArray> next() override
    {
        // The end is reported again on each further call until reset() moves back to the first
        // payload, which is what a looping playback needs.
        if (at >= items.size())
            return std::nullopt;
        return items[at++];
    }
    void reset() override { at = 0; }
    void close() override { *closed = true; }
    double hz;
    std::vector<QByteArray> items;
    std::size_t at = 0;
    std::shared_ptr<bool> closed;
};

// A braced vector initialiser copies its elements, which a unique_ptr does not allow, so the list
// is built by moving the source in.
ReplaySources one(std::unique_ptr<ReplaySource> s)
{
    ReplaySources v;
    v.push_back(std::move(s));
    return v;
}

ReplaySources demo(ReplayDemo d) { return one(std::make_unique<DemoSource>(d)); }

// A receiver on 127.0.0.1 that keeps every datagram.
struct Receiver {
    Receiver()
    {
        socket.bind(QHostAddress::LocalHost, 0);
        socket.setReadBufferSize(0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            // Drain the whole queue on each signal: QUdpSocket does not signal readyRead again for
            // new datagrams while an earlier one is left unread.
            while (socket.hasPendingDatagrams()) {
                QByteArray d(qsizetype(socket.pendingDatagramSize()), Qt::Uninitialized);
                socket.readDatagram(d.data(), d.size());
                got.push_back(d);
            }
        });
    }
    // Runs the event loop for up to 3 s, since the readyRead handler fills got from there. True
    // means at least n datagrams since construction, not n new ones.
    bool waitFor(std::size_t n)
    {
        return QTest::qWaitFor([&] { return got.size() >= n; }, 3000);
    }
    ReplaySendTarget target() const { return replaySendTarget(false, QStringLiteral("127.0.0.1"), socket.localPort()); }
    QUdpSocket socket;
    std::vector<QByteArray> got;
};

// Joins one controller with a LineSpy recorder to one player. Neither clock advances by itself:
// ticks() moves nowMs, and tests move nowUs by hand when the times of decoded lines matter.
class Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        RawDaqController::Options o;
        // The lambda reads nowUs at each call, so a test changes the time of every controller
        // built from these options by assigning the member.
        o.clock = [this] { return nowUs; };
        o.localIpv4 = [] { return QStringList { QStringLiteral("127.0.0.1") }; };
        o.replyPort = freePort();
        o.commandPort = 0;
        // Kept so that makeController() can build further controllers that share this clock and
        // these settings.
        controllerOptions = o;
        controller = makeController();
        // The cast holds because makeController() has just installed a LineSpy. The controller
        // owns it; spy is a plain view that must not outlive the controller.
        spy = static_cast<LineSpy*>(controller->recorder());
        ReplayPlayer::Options p;
        p.clock = [this] { return nowMs; };
        // With no local addresses supplied, the tests that replay to this computer depend on
        // loopback being recognised without the list.
        p.localIpv4 = [] { return QStringList {}; };
        // No timer runs the playback. It advances when ticks() calls tick(), which makes the count
        // per tick exact.
        p.ownTimer = false;
        player = std::make_unique<ReplayPlayer>(controller.get(), p);
    }

    // Each controller gets its own recorder and listen port, so two can listen side by side. It is
    // returned without being started; a test starts it, or play() does when the target is the
    // controller itself.
    std::unique_ptr<RawDaqController> makeController()
    {
        auto c = std::make_unique<RawDaqController>(controllerOptions);
        c->setRecorder(std::make_unique<LineSpy>());
        c->setListenPort(freePort());
        return c;
    }

    // Loopback together with the controller's current listen port is what makes play() treat the
    // target as this computer.
    ReplaySendTarget selfTarget() const
    {
        return replaySendTarget(false, QStringLiteral("127.0.0.1"), controller->settings().listenPort);
    }

    // n ticks 20 ms apart; the datagrams each tick sent.
    std::vector<qint64> ticks(int n)
    {
        std::vector<qint64> perTick;
        for (int i = 0; i < n; ++i) {
            const qint64 before = player->sent();
            // The clock moves by one tick period with each tick, so time windows and tick counts
            // agree: 25 ticks are 500 ms.
            nowMs += ReplayPlayer::kTickMs;
            player->tick();
            perTick.push_back(player->sent() - before);
        }
        return perTick;
    }

    qint64 nowUs = 1'700'000'000'000'000;
    qint64 nowMs = 1000;
    RawDaqController::Options controllerOptions;
    std::unique_ptr<RawDaqController> controller;
    LineSpy* spy = nullptr;
    // Declared after the controller so that it is destroyed first, since it was given a raw
    // pointer to it.
    std::unique_ptr<ReplayPlayer> player;
};

} // namespace

TEST_F(Player, PacingCountsDatagramsPerTick)
{
    // The expected count per tick is rate × 0.02 s with the fraction carried over. 50 Hz at 0.5
    // owes half a datagram per tick and so sends in every second one. 50 Hz at 0.1 owes a tenth
    // and must send in the tenth tick; adding 0.1 ten times in doubles stays just below 1, so a
    // plain running sum would be one tick late. 10000 Hz at 100 would be 1 MHz and is held to 500
    // kHz, 10000 per tick.
    const struct {
        double nativeHz, speed;
        std::vector<qint64> perTick;
    } cases[] = {
        { 50, 1, { 1, 1, 1, 1 } }, { 50, 0.5, { 0, 1, 0, 1 } }, { 50, 4, { 4, 4, 4 } }, { 25, 1, { 0, 1, 0, 1 } },
        { 50, 0.1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0 } }, { 1000, 1, { 20, 20 } }, { 5000, 0.5, { 50 } },
        { 2000, 0.3, { 12, 12 } }, { 10000, 100, { 10000, 10000 } }, // 500 kHz at most
    };
    Receiver rx;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nativeHz << " Hz x" << c.speed);
        player->setSpeed(c.speed);
        // The largest case sends 2 × 10000 datagrams, so 30000 payloads never run out and looping
        // plays no part.
        auto sources = one(std::make_unique<ListSource>(c.nativeHz, 30000));
        ASSERT_TRUE(player->play(sources, rx.target()));
        // A successful play() takes the sources and leaves the caller's list empty.
        EXPECT_TRUE(sources.empty());
        EXPECT_DOUBLE_EQ(*player->hz(), std::min(c.nativeHz * c.speed, 500000.0));
        EXPECT_EQ(ticks(int(c.perTick.size())), c.perTick);
        player->stop();
        EXPECT_FALSE(player->hz());
    }
    // Every datagram is the payload followed by FF FF.
    ASSERT_TRUE(rx.waitFor(4));
    // The first case sends exactly four datagrams, so the first four received are its payloads 0
    // to 3.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(rx.got[i], QByteArray(6, char(i % 200)) + QByteArray("\xFF\xFF", 2));
}

TEST_F(Player, MeasuredRatePauseAndStatus)
{
    Receiver rx;
    QSignalSpy changed(player.get(), &ReplayPlayer::changed);
    EXPECT_EQ(player->status(), QStringLiteral("选择演示或已保存的文件"));
    auto sources = demo(ReplayDemo::fbgSlow);
    ASSERT_TRUE(player->play(sources, rx.target()));
    EXPECT_EQ(player->status(), QStringLiteral("正在发送"));
    EXPECT_EQ(changed.count(), 1);
    // 24 ticks are 480 ms, one short of the 500 ms measuring window, so there is no rate yet. The
    // next tick completes it: 25 datagrams in 0.5 s give 50 Hz.
    ticks(24);
    EXPECT_EQ(changed.count(), 1); // no notice between windows
    EXPECT_EQ(player->measuredHz(), 0);
    ticks(1); // 500 ms
    EXPECT_EQ(changed.count(), 2);
    EXPECT_DOUBLE_EQ(player->measuredHz(), 50);
    EXPECT_EQ(player->status(), QStringLiteral("普通光纤光栅应变"));

    // Half a datagram owed survives a pause; the window after a resume counts from the resume.
    player->setSpeed(0.5);
    // At 25 Hz this tick owes half a datagram and sends none. That half is what must survive the
    // pause.
    ticks(1);
    const qint64 before = player->sent();
    player->togglePause();
    EXPECT_TRUE(player->paused());
    EXPECT_EQ(player->status(), QStringLiteral("已暂停"));
    EXPECT_EQ(ticks(50), std::vector<qint64>(50, 0));
    player->togglePause();
    EXPECT_EQ(player->status(), QStringLiteral("正在发送"));
    // The carried half and this tick's half make one whole datagram. Had the pause cleared the
    // debt, this tick would send 0.
    EXPECT_EQ(ticks(1), std::vector<qint64> { 1 });
    ticks(24);
    // 25 ticks at half a datagram make 12.5, and the carried half brings it to 13.
    EXPECT_EQ(player->sent(), before + 13);
    EXPECT_DOUBLE_EQ(player->measuredHz(), 26); // 13 in the 500 ms since the resume

    player->stop(QStringLiteral("已停止"));
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->measuredHz(), 0);
    EXPECT_EQ(player->status(), QStringLiteral("已停止"));
    const int n = changed.count();
    player->stop(); // idle, no status: no notice
    player->togglePause();
    EXPECT_EQ(changed.count(), n);
    EXPECT_FALSE(player->paused());
}

TEST_F(Player, EndLoopAndRestart)
{
    Receiver rx;
    auto closed = std::make_shared<bool>(false);
    player->setLoop(false);
    auto sources = one(std::make_unique<ListSource>(100, 3, closed));
    ASSERT_TRUE(player->play(sources, rx.target()));
    // 100 Hz is two per tick. The second tick sends the third payload, meets the end and finishes
    // the playback at once, without an extra empty tick.
    EXPECT_EQ(ticks(2), (std::vector<qint64> { 2, 1 }));
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->status(), QStringLiteral("已播完"));
    EXPECT_EQ(player->sent(), 3);
    EXPECT_TRUE(*closed);

    // A new playback starts from 0; with loop the source starts again after its last payload.
    sources = one(std::make_unique<ListSource>(100, 3));
    ASSERT_TRUE(player->play(sources, rx.target()));
    EXPECT_EQ(player->sent(), 0);
    // Set while the source is already playing; it still applies when the source reaches its end.
    player->setLoop(true);
    // Eight datagrams come from three payloads as 0 1 2, 0 1 2, 0 1. The restart falls in the
    // middle of a tick, which still sends its full two.
    EXPECT_EQ(ticks(4), (std::vector<qint64> { 2, 2, 2, 2 }));
    // Three datagrams from the first playback and eight from this one. The second playback begins
    // at index 3, so its passes start at 3, 6 and 9.
    ASSERT_TRUE(rx.waitFor(11));
    EXPECT_EQ(rx.got[3], rx.got[6]); // first payload of each pass
    EXPECT_EQ(rx.got[6], rx.got[9]);

    // A second play while one runs changes nothing and leaves the sources with the caller.
    auto other = std::make_shared<bool>(false);
    sources = one(std::make_unique<ListSource>(100, 3, other));
    EXPECT_FALSE(player->play(sources, rx.target()));
    EXPECT_EQ(sources.size(), 1u);
    EXPECT_FALSE(*other);
    EXPECT_EQ(player->sent(), 8);
}

TEST_F(Player, StartFailures)
{
    const qint64 heldPort = controller->settings().listenPort;
    QUdpSocket holder; // another program on the listen port
    // Holding the port for the whole test keeps the controller from listening on it, which the
    // loopback cases below need.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, quint16(heldPort)));
    const struct {
        bool broadcast;
        // "1.2.3" and "10.1" are short forms that inet_aton-style parsers accept as IPv4, so the
        // player has to insist on four parts.
        const char* address;
        QString error;
        // A bad address leaves no target behind, whereas a failure to listen keeps the target,
        // because the address itself was valid.
        bool targetKept;
    } cases[] = {
        { false, "300.1.1.1", QStringLiteral("地址不对"), false },
        { false, "1.2.3", QStringLiteral("地址不对"), false },
        { false, "10.1", QStringLiteral("地址不对"), false },
        { false, "instrument", QStringLiteral("地址不对"), false },
        { false, "127.0.0.1", QStringLiteral("发给自己，可是监听不了 UDP :%1（端口被占用？）").arg(heldPort), true },
        { false, "localhost", QStringLiteral("发给自己，可是监听不了 UDP :%1（端口被占用？）").arg(heldPort), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto closed = std::make_shared<bool>(false);
        auto sources = one(std::make_unique<ListSource>(50, 3, closed));
        // A new player for each case, so that error, status and target cannot be left over from
        // the case before.
        player = std::make_unique<ReplayPlayer>(controller.get(), ReplayPlayer::Options { {}, {}, false });
        QSignalSpy changed(player.get(), &ReplayPlayer::changed);
        EXPECT_FALSE(
            player->play(sources, ReplaySendTarget { c.broadcast, QString::fromLatin1(c.address), int(heldPort) }));
        EXPECT_EQ(player->error(), c.error);
        // A start that fails still takes the sources and closes them. This differs from a play()
        // refused because another playback runs, which leaves them with the caller.
        EXPECT_TRUE(*closed);
        EXPECT_TRUE(sources.empty());
        EXPECT_EQ(player->status(), QStringLiteral("选择演示或已保存的文件"));
        EXPECT_EQ(player->target().has_value(), c.targetKept);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(player->playing());
        EXPECT_FALSE(controller->counters().listening);
    }
    ReplaySources none;
    EXPECT_FALSE(player->play(none, selfTarget()));
    EXPECT_EQ(player->error(), QStringLiteral("先勾选演示或文件"));

    // A datagram the system will not send ends the playback.
    Receiver rx;
    // 70000 bytes exceed the 65507 that one UDP datagram can carry over IPv4, so the send fails.
    // The null flag makes the source create its own.
    auto sources = one(std::make_unique<ListSource>(50, 3, nullptr, 70000));
    ASSERT_TRUE(player->play(sources, rx.target()));
    ticks(1);
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->error(), QStringLiteral("UDP 发不出去"));
    EXPECT_EQ(player->sent(), 0);
}

TEST_F(Player, SelfReplayLocksAndReleasesTheSource)
{
    // An earlier lock on another address, so that the test can tell a restored lock from one that
    // was merely cleared.
    controller->sourceFilter().restoreSourceLock(QStringLiteral("10.9.9.9"), true);
    const auto lockBefore = controller->sourceFilter().lockedIp();
    ASSERT_FALSE(controller->counters().listening);

    // The controller is made to listen, and a second start from one of its notices is refused.
    int nested = 0;
    auto second = std::make_shared<bool>(false);
    ReplaySources secondSources = one(std::make_unique<ListSource>(50, 3, second));
    // play() makes the controller listen, and the controller's notices arrive before the player
    // counts as playing. Each refused nested start adds 1 and an accepted one would add 100, so a
    // total from 1 to 99 means that at least one was tried and none got through.
    const auto conn = QObject::connect(controller.get(), &RawDaqController::changed, [&] {
        if (!player->playing())
            nested += player->play(secondSources, selfTarget()) ? 100 : 1;
    });
    auto sources = demo(ReplayDemo::fbgMid);
    ASSERT_TRUE(
        player->play(sources, replaySendTarget(false, QStringLiteral("localhost"), controller->settings().listenPort)));
    // Later notices may come while nothing plays, and the lambda would then really start
    // secondSources.
    QObject::disconnect(conn);
    EXPECT_GE(nested, 1);
    EXPECT_LT(nested, 100);
    EXPECT_EQ(secondSources.size(), 1u);
    EXPECT_FALSE(*second);

    EXPECT_TRUE(controller->counters().listening);
    EXPECT_EQ(player->selfAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(controller->sourceFilter().lockedIp(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(std::find(spy->events.begin(), spy->events.end(),
                  std::pair { QStringLiteral("replay"),
                      QStringLiteral("source=127.0.0.1:%1").arg(controller->settings().listenPort) }),
        spy->events.end());
    // 1000 Hz is 20 frames per tick, so five ticks give 100 frames, each decoded to one line.
    ticks(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy->wl.size() == 100u; }, 3000));

    // Disposing returns the earlier lock and drops the listeners.
    QSignalSpy changed(player.get(), &ReplayPlayer::changed);
    player->dispose();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(player->selfAddress());
    EXPECT_EQ(controller->sourceFilter().lockedIp(), lockBefore);
    EXPECT_TRUE(controller->sourceFilter().sourceLocked());
    EXPECT_FALSE(player->play(sources, selfTarget()));

    // A broadcast target is never this computer, even on the listen port.
    ReplayPlayer other(controller.get(), ReplayPlayer::Options { {}, {}, false });
    auto b = demo(ReplayDemo::fan);
    ASSERT_TRUE(other.play(b, replaySendTarget(true, QString(), controller->settings().listenPort)));
    EXPECT_FALSE(other.selfAddress());
    EXPECT_EQ(controller->sourceFilter().lockedIp(), lockBefore);
}

TEST_F(Player, DemonstrationDecodesAsLiveData)
{
    // The same frames reach one controller from an instrument and another from the player.
    auto live = makeController();
    LineSpy* liveSpy = static_cast<LineSpy*>(live->recorder());
    ASSERT_TRUE(live->start());
    QUdpSocket instrument;
    ASSERT_TRUE(instrument.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    ASSERT_TRUE(controller->start());

    for (ReplayDemo d : { ReplayDemo::fbgMid, ReplayDemo::fpFast, ReplayDemo::bearing }) {
        SCOPED_TRACE(replayDemoInfo(d).key);
        liveSpy->wl.clear();
        spy->wl.clear();
        // Frames in one 20 ms tick: 20 for 1000 Hz, 100 for 5000 Hz and 200 for 10000 Hz. The live
        // side must send just as many for the lines to pair up.
        const int perTick = int(replayDemoInfo(d).hz / 50);
        auto sources = demo(d);
        ASSERT_TRUE(player->play(sources, selfTarget()));
        for (int t = 0; t < 3; ++t) {
            // One tick's frames from each, then both are drained at the same clock reading.
            for (int i = 0; i < perTick; ++i)
                instrument.writeDatagram(demoFrame(d, t * perTick + i) + QByteArray("\xFF\xFF", 2),
                    QHostAddress::LocalHost, quint16(live->settings().listenPort));
            ticks(1);
            // Both sides must have decoded this tick's frames before nowUs moves. A datagram still
            // queued would be handled at the later clock reading, and the two lists could differ.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return liveSpy->wl.size() == std::size_t((t + 1) * perTick)
                        && spy->wl.size() == std::size_t((t + 1) * perTick);
                },
                3000));
            nowUs += 20000;
        }
        player->stop();
        EXPECT_EQ(spy->wl.size(), liveSpy->wl.size());
        EXPECT_EQ(spy->wl, liveSpy->wl);
        EXPECT_EQ(controller->liveData().lastWlPoints, live->liveData().lastWlPoints);
    }
}

TEST_F(Player, RecordedFilesReplayAsRecorded)
{
    QTemporaryDir dir;
    // A capture of raw datagrams sends each recorded payload followed by FF FF.
    const std::vector<QByteArray> payloads { QByteArray("hello"), QByteArray("\x00\xFF\xFF\x01", 4),
        demoFrame(ReplayDemo::spring, 3) };
    const QString capPath = dir.filePath(QStringLiteral("QX2-udp-raw_1.pcapng"));
    {
        // The inner scope closes the file, so its contents are written out before openReplayFile()
        // reads them.
        QFile f(capPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        Qx2Capture cap(Json::object(), writeToDevice(f), QStringLiteral("qx_gui"));
        const quint32 udp = cap.udpInterface(8190);
        // Times are in nanoseconds, so the datagrams lie 1 ms apart.
        for (std::size_t i = 0; i < payloads.size(); ++i)
            cap.datagram(udp, 1'700'000'000'000'000'000LL + qint64(i) * 1000000, "10.0.0.7", 8190, payloads[i]);
        cap.close(1'700'000'000'100'000'000LL);
    }
    Receiver rx;
    player->setLoop(false);
    ReplaySources sources;
    sources.push_back(openReplayFile(capPath));
    ASSERT_TRUE(player->play(sources, rx.target()));
    // 600 ms of ticks, more than three datagrams 1 ms apart need, so the playback reaches its end.
    ticks(30);
    EXPECT_EQ(player->status(), QStringLiteral("已播完"));
    ASSERT_TRUE(rx.waitFor(3));
    // The second payload has FF FF inside it. It must come through whole, with the end mark added
    // after it and not taken from the middle.
    for (std::size_t i = 0; i < payloads.size(); ++i)
        EXPECT_EQ(rx.got[i], payloads[i] + QByteArray("\xFF\xFF", 2));

    // Wavelength lines recorded from an instrument give the same decoded frames when replayed.
    auto recorded = makeController();
    LineSpy* recSpy = static_cast<LineSpy*>(recorded->recorder());
    ASSERT_TRUE(recorded->start());
    QUdpSocket instrument;
    ASSERT_TRUE(instrument.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    for (int n = 0; n < 40; ++n) {
        instrument.writeDatagram(demoFrame(ReplayDemo::fan, n) + QByteArray("\xFF\xFF", 2), QHostAddress::LocalHost,
            quint16(recorded->settings().listenPort));
        // Waiting for each line before the clock moves gives line n a time of n × 2 ms after the
        // first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recSpy->wl.size() == std::size_t(n + 1); }, 3000));
        nowUs += 2000; // 500 Hz
    }
    QByteArray file = dataFileHeader(SaveJob { .name = QStringLiteral("wl"), .filePre = QStringLiteral("wl") });
    for (const QString& line : recSpy->wl)
        file += line.toUtf8() + '\n';
    const QString datPath = dir.filePath(QStringLiteral("wl_1.qx2dat"));
    QFile out(datPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    auto dat = openReplayFile(datPath);
    // The rate comes from the 2 ms spacing of the recorded times, not from the 2000 Hz of the demo
    // whose frames were sent.
    EXPECT_DOUBLE_EQ(dat->nativeHz(), 500);
    // Goes back the 80 ms that recording took, so that replayed line n is decoded at the same
    // clock reading as recorded line n.
    nowUs -= 40 * 2000; // the replay's lines then carry the recorded times
    sources.push_back(std::move(dat));
    player->setSpeed(0.1); // one line per tick
    ASSERT_TRUE(player->play(sources, selfTarget()));
    for (int t = 0; t < 40; ++t) {
        ticks(1);
        // The same lockstep as while recording: the line must be in before the clock takes its
        // next 2 ms step.
        ASSERT_TRUE(QTest::qWaitFor([&] { return qint64(spy->wl.size()) >= player->sent(); }, 3000));
        nowUs += 2000;
    }
    EXPECT_EQ(player->sent(), 40);
    // Whole lines are compared, times included. spy->wl starts empty here because the capture
    // above went to the plain receiver and not to the controller.
    EXPECT_EQ(spy->wl, recSpy->wl);
}

// Recordings played at 1x arrive at the rate they were recorded at: the sent count, the measured rate and
// the datagrams that reach a receiver.
TEST_F(Player, RecordingsArriveAtTheirRecordedRate)
{
    QTemporaryDir dir;
    const qx::testing::RecordedRate rates[] = { { 50, 0 }, { 2000, 0 }, { 2000, 20 }, { 10000, 0 } };
    for (const auto& r : rates) {
        for (const bool capture : { false, true }) {
            const QString name
                = QStringLiteral("wl_%1_%2.%3").arg(r.hz).arg(r.batchMs).arg(capture ? "pcapng" : "qx2dat");
            const QString path = capture
                ? qx::testing::saveFile(QDir(dir.path()), name, qx::testing::recordedCapture(r))
                : qx::testing::saveFile(QDir(dir.path()), name, qx::testing::recordedText(r).toUtf8());
            Receiver rx;
            player->setLoop(false);
            ReplaySources sources = one(openReplayFile(path));
            ASSERT_TRUE(player->play(sources, rx.target())) << qPrintable(name);
            // 25 ticks are exactly one 500 ms measuring window, so the last tick is the one that
            // fills measuredHz().
            for (int i = 0; i < 25; ++i) { // 0.5 s
                ticks(1);
                // Draining after each tick keeps the backlog small. At 10000 Hz a tick sends 200
                // datagrams and the run 5000, and UDP drops what does not fit the receive buffer.
                ASSERT_TRUE(rx.waitFor(std::size_t(player->sent()))) << qPrintable(name);
            }
            // Two percent plus one datagram: 25 ± 1.5 at 50 Hz and 5000 ± 101 at 10000 Hz.
            EXPECT_NEAR(double(player->sent()), r.hz * 0.5, r.hz * 0.5 * 0.02 + 1) << qPrintable(name);
            // Tighter at low rates: one datagram more or less in the window shifts the result by 2
            // Hz, while 50 Hz allows 1, so exactly 25 must have been sent.
            EXPECT_NEAR(player->measuredHz(), r.hz, r.hz * 0.02) << qPrintable(name);
            // The same player serves the next recording, and play() refuses to start while a
            // playback runs.
            player->stop();
        }
    }
}
