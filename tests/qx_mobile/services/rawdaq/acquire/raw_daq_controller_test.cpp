#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include "qx_mobile/services/rawdaq/acquire/udp_receiver.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/utils/clock.h"
#include "tests/support/gtest_qt.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <atomic>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <thread>

using namespace qx;

namespace {

using Kind = RecorderSink::Kind;

// Records what the controller hands to the recorder.
struct RecorderSpy : RecorderSink {
    std::set<Kind> armedKinds;
    std::vector<std::pair<Kind, QString>> lines;
    std::vector<QString> rawFrom;
    std::vector<std::pair<QByteArray, qint64>> raws; // bytes and time of each raw datagram
    std::vector<std::pair<QString, QString>> events;
    std::vector<std::pair<LossStage, qint64>> drops;
    int port = 0;
    bool listening = false;
    int suspends = 0, closes = 0;
    Counters counters;

    bool armed(Kind k) const override { return armedKinds.count(k) != 0; }
    void write(Kind k, const QString& line) override { lines.emplace_back(k, line); }
    void writeRaw(const QString& address, quint16, QByteArrayView bytes, qint64 timeUs) override
    {
        rawFrom.push_back(address);
        raws.emplace_back(bytes.toByteArray(), timeUs);
    }
    void rawEvent(const QString& name, const QString& detail, std::optional<qint64>, Severity) override
    {
        events.emplace_back(name, detail);
    }
    void noteRawDrop(LossStage stage, qint64 count, std::optional<qint64>) override
    {
        drops.emplace_back(stage, count);
    }
    void suspend() override { ++suspends; }
    void close() override { ++closes; }
    void setListenPort(int p) override { port = p; }
    void setListening(bool on) override { listening = on; }
    void setCounters(Counters c) override { counters = std::move(c); }

    int linesOf(Kind k) const
    {
        return int(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == k; }));
    }
    bool hasEvent(const QString& name, const QString& detail) const
    {
        return std::find(events.begin(), events.end(), std::make_pair(name, detail)) != events.end();
    }
};

QByteArray wlFrame(std::initializer_list<int> values)
{
    QByteArray f("\xFF\xFF\x00\x00", 4);
    f += char(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        f += char(1);
    for (int v : values) {
        f += char(v & 0xFF);
        f += char(v >> 8);
    }
    return f;
}

QByteArray osFrame(int channel, std::initializer_list<int> samples)
{
    QByteArray f("\xFF\xFF\x00\x00", 4);
    f += char(64 + channel - 1);
    f += char(samples.size());
    f += char(0);
    for (int v : samples) {
        f += char(v & 0xFF);
        f += char(v >> 8);
    }
    return f;
}

quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

qint64 totalPackets(const RawDaqController& c)
{
    qint64 n = 0;
    for (const auto& s : c.sourceFilter().sources())
        n += s.stat.packets;
    return n;
}

// A controller listening on a free port, with spies, an injected clock, and senders on 127.0.0.x.
class Loopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        RawDaqController::Options o;
        o.clock = [this] { return now; };
        o.localIpv4 = [this] { return localIps; };
        o.replyPort = freePort();
        o.commandPort = 0; // set by tests that play the instrument
        options = o;
    }

    void make()
    {
        c = std::make_unique<RawDaqController>(options);
        auto r = std::make_unique<RecorderSpy>();
        rec = r.get();
        c->setRecorder(std::move(r));
        ASSERT_TRUE(c->start(int(freePort())));
    }

    QUdpSocket& sender(const char* ip)
    {
        auto& s = senders[ip];
        if (!s) {
            s = std::make_unique<QUdpSocket>();
            EXPECT_TRUE(s->bind(QHostAddress(QString::fromLatin1(ip)), 0)) << ip;
        }
        return *s;
    }

    // Sends each datagram and waits until the controller has counted it.
    void send(const char* ip, const QList<QByteArray>& datagrams, qint64 stepUs = 0)
    {
        for (const auto& d : datagrams) {
            const qint64 before = c->counters().paused ? c->counters().pausedDrops : totalPackets(*c);
            sender(ip).writeDatagram(d, QHostAddress::LocalHost, quint16(c->settings().listenPort));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return (c->counters().paused ? c->counters().pausedDrops : totalPackets(*c)) > before; }, 3000));
            now += stepUs;
        }
    }

    qint64 now = 1'700'000'000'000'000;
    QStringList localIps { QStringLiteral("127.0.0.1") };
    RawDaqController::Options options;
    std::unique_ptr<RawDaqController> c;
    RecorderSpy* rec = nullptr;
    std::map<std::string, std::unique_ptr<QUdpSocket>> senders;
};

} // namespace

TEST(RawDaqControllerSettings, SettersClampAndNotify)
{
    RawDaqController c;
    auto r = std::make_unique<RecorderSpy>();
    RecorderSpy* rec = r.get();
    c.setRecorder(std::move(r));
    QSignalSpy spy(&c, &RawDaqController::changed);

    const struct {
        const char* name;
        std::function<void()> act;
        std::function<bool()> check;
        int notifies;
    } cases[] = {
        { "sample rate above 1000", [&] { c.setSampleHz(5000); }, [&] { return c.settings().sampleHz == 1000; }, 1 },
        { "same sample rate: no event", [&] { c.setSampleHz(1000); }, [&] { return rec->events.size() == 1; }, 0 },
        { "negative sample rate", [&] { c.setSampleHz(-3); }, [&] { return c.settings().sampleHz == 0; }, 1 },
        { "raw limit 0 keeps one", [&] { c.setRawLimit(0); }, [&] { return c.settings().rawLimit == 1; }, 1 },
        { "fonts clamp", [&] { c.pageView().setPageFont({ .wl = 5, .term = 99 }); },
            [&] { return c.settings().wlFont == 10 && c.settings().termFont == 32 && c.settings().osFont == 12; }, 1 },
        { "unchanged fonts", [&] { c.pageView().setPageFont({ .os = 12 }); }, [] { return true; }, 0 },
        { "only red deviation, still notifies", [&] { c.setWlStats({ .devRed = 2000000 }); },
            [&] {
                return c.settings().wlDevRed == 1000000 && c.settings().wlDevYellow == 10
                    && c.settings().wlStatLen == 100;
            },
            1 },
        { "statistics length", [&] { c.setWlStats({ .len = 1 }); }, [&] { return c.settings().wlStatLen == 2; }, 1 },
        { "trend length 5 gives 10, engine too", [&] { c.setTrend({ .len = 5 }); },
            [&] { return c.settings().trendLen == 10 && c.pvEngine().trendLength() == 10; }, 1 },
        { "unknown trend style", [&] { c.setTrend({ .style = QStringLiteral("fancy") }); },
            [&] { return c.settings().trendStyle == QLatin1String("basic"); }, 0 },
        { "trend clamps",
            [&] { c.setTrend({ .count = 9, .height = 10, .ratio = 100, .style = QStringLiteral("scope") }); },
            [&] {
                return c.settings().trendCount == 8 && c.settings().trendHeight == 80 && c.settings().trendRatio == 90
                    && c.settings().trendStyle == "scope";
            },
            1 },
        { "spectrum plot accepts only two styles", [&] { c.pageView().setSpectrumPlot(QStringLiteral("x")); },
            [&] { return c.settings().spectrumPlot == QLatin1String("basic"); }, 0 },
        { "spectrum plot scope", [&] { c.pageView().setSpectrumPlot(QStringLiteral("scope")); }, [] { return true; },
            1 },
        { "empty page key", [&] { c.setActivePage(QString()); },
            [&] { return c.pageView().activePage() == QLatin1String("wl"); }, 0 },
        { "listen port out of range", [&] { EXPECT_FALSE(c.setListenPort(0)); },
            [&] { return c.settings().listenPort == 8190; }, 0 },
        { "listen port stored and copied", [&] { EXPECT_TRUE(c.setListenPort(9000)); },
            [&] { return rec->port == 9000; }, 1 },
        { "spectrum window equal ends ignored", [&] { c.setOsRange(1530000, 1530000); },
            [&] { return c.settings().osWindow == OsWavelengthWindow::builtIn(); }, 0 },
        { "built-in range again changes nothing", [&] { c.setOsRange(1525000, 1565000); },
            [&] { return c.settings().osWindow.source == OsWindowSource::factoryDefault; }, 0 },
        { "new range is cached and clears spectra", [&] { c.setOsRange(1500000, 1600000); },
            [&] {
                return c.settings().osWindow.source == OsWindowSource::cached && c.liveData().spectrum->version() == 1;
            },
            1 },
        { "picks notify only on a difference",
            [&] {
                c.pageView().setWlPick({ 1, 2 }), c.pageView().setWlPick({ 1, 2 });
            },
            [&] {
                return c.settings().wlPick == std::vector<int> { 1, 2 };
            },
            1 },
        { "grouping", [&] { c.pageView().setGrouped(true, std::nullopt); },
            [&] { return c.pageView().pvGrouped() && !c.pageView().wlGrouped(); }, 1 },
        { "installing only disabled sensors leaves it off", [&] { c.installSensors(R"([{"enable":false}])"); },
            [&] { return !c.settings().pvEnabled && !c.pvDocs().hasEnabledSensor; }, 1 },
        { "a sensor list that does not decode has no enabled sensor", [&] { c.installSensors(R"([{"id":1})"); },
            [&] { return !c.settings().pvEnabled && !c.pvDocs().hasEnabledSensor; }, 1 },
        { "installing an enabled sensor switches the engine on", [&] { c.installSensors(R"([{"id":1}])"); },
            [&] {
                return c.settings().pvEnabled && c.pvDocs().hasEnabledSensor && c.liveData().pv == PvSnapshot::empty();
            },
            1 },
        { "automatic configuration parameters",
            [&] { c.pageView().setAutoConf(c.settings().autoConf.copyWith(AutoMode::add)); },
            [&] { return c.settings().autoConf.mode == AutoMode::add && c.settings().autoConf.idStart == 1; }, 1 },
    };
    for (const auto& t : cases) {
        spy.clear();
        t.act();
        EXPECT_TRUE(t.check()) << t.name;
        EXPECT_EQ(spy.count(), t.notifies) << t.name;
    }
    EXPECT_TRUE(rec->hasEvent(QStringLiteral("sample_rate"), QStringLiteral("hz=1000 reason=user")));
    EXPECT_EQ(c.settings().trendPlotHeight(1000), 900); // ratio 90 of 1000
}

TEST(RawDaqControllerSettings, SourceLockWithoutSockets)
{
    RawDaqController c;
    QSignalSpy spy(&c, &RawDaqController::changed);
    c.sourceFilter().restoreSourceLock(QStringLiteral("127.0.0.1"), true);
    EXPECT_TRUE(c.sourceFilter().sourceLocked());
    EXPECT_FALSE(c.sourceFilter().lockedIp());
    EXPECT_FALSE(c.sourceFilter().lockedSilent()); // no address yet
    c.sourceFilter().restoreSourceLock(QStringLiteral("192.168.1.20"), true);
    EXPECT_EQ(c.sourceFilter().sourceIp(), QStringLiteral("192.168.1.20"));
    EXPECT_TRUE(c.sourceFilter().lockedSilent()); // never heard
    EXPECT_EQ(spy.count(), 0); // restoring does not notify

    c.sourceFilter().toggleSourceLock(QStringLiteral("192.168.1.20"));
    EXPECT_FALSE(c.sourceFilter().sourceLocked());
    EXPECT_EQ(c.sourceFilter().lockedIp(), QStringLiteral("192.168.1.20"));
    c.sourceFilter().toggleSourceLock(QStringLiteral("192.168.1.30"));
    EXPECT_TRUE(c.sourceFilter().sourceLocked());
    EXPECT_EQ(c.sourceFilter().lockedIp(), QStringLiteral("192.168.1.30"));
    EXPECT_EQ(spy.count(), 2);

    RawSourceStat s;
    s.last = 10'000'000;
    EXPECT_EQ(s.age(10'000'000 + 1'499'999), QStringLiteral("活跃"));
    EXPECT_EQ(s.age(10'000'000 + 1'500'000), QStringLiteral("1s 前"));
    EXPECT_EQ(s.age(10'000'000 + 61'000'000), QStringLiteral("61s 前"));

    CmdNote n;
    n.time = QDateTime(QDate(2026, 12, 31), QTime(9, 5, 7)).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(n.clock(), QStringLiteral("09:05:07"));
}

TEST_F(Loopback, ListenStopRelistenAndPortBusy)
{
    make();
    const int port = c->settings().listenPort;
    EXPECT_TRUE(c->counters().listening);
    EXPECT_TRUE(rec->listening);
    EXPECT_EQ(rec->port, port);
    EXPECT_TRUE(rec->hasEvent(QStringLiteral("listen_start"), QStringLiteral("port=%1 addr=0.0.0.0").arg(port)));
    EXPECT_EQ(c->sourceFilter().ownIps(), localIps);
    EXPECT_FALSE(c->start(0));
    EXPECT_TRUE(c->start(port)); // already bound there: nothing rebound
    EXPECT_FALSE(c->start(port + 1)); // listening elsewhere

    // A second controller on the same port must fail instead of sharing it.
    RawDaqController other(options);
    EXPECT_FALSE(other.start(port));
    EXPECT_FALSE(other.counters().listening);

    c->stop();
    EXPECT_FALSE(c->counters().listening);
    EXPECT_FALSE(rec->listening);
    EXPECT_EQ(rec->suspends, 1);
    EXPECT_TRUE(rec->hasEvent(QStringLiteral("listen_stop"), QStringLiteral("reason=user")));
    ASSERT_TRUE(c->start(port)); // the port is free again at once
    send("127.0.0.2", { wlFrame({ 10000 }), wlFrame({ 20000 }) });
    EXPECT_EQ(c->counters().wlCount, 1);

    // A socket that holds a port without sharing it keeps us out; the old port keeps working.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::DontShareAddress));
    EXPECT_FALSE(c->applyListenPort(holder.localPort()));
    EXPECT_TRUE(c->counters().listening);
    EXPECT_EQ(c->settings().listenPort, port);
    const int fresh = freePort();
    EXPECT_TRUE(c->applyListenPort(fresh));
    EXPECT_EQ(c->settings().listenPort, fresh);
    c->dispose();
    EXPECT_EQ(rec->closes, 1);
}

TEST_F(Loopback, PipelineFeedsStatisticsHistoryAndRecorder)
{
    make();
    rec->armedKinds = { Kind::wl, Kind::raw };
    c->setSyncData(true); // every page live
    send("127.0.0.2",
        { wlFrame({ 10000, 20000 }), wlFrame({ 10010, 20020 }) + QByteArray("\xFF\xFF\x01", 3),
            QByteArray("\xFF\xFF", 2) });
    // Frames complete at the next marker: two wavelength frames and one of three bytes.
    EXPECT_EQ(c->counters().wlCount, 2);
    EXPECT_EQ(c->liveData().wlPoints, (std::vector<RawWlPoint> { { 1, 1520010 }, { 2, 1530020 } }));
    ASSERT_EQ(c->liveData().wlHistory.size(), 2u);
    EXPECT_EQ(c->liveData().wlHistory[1].size(), 2u);
    // Both frames carry the same stamp: the rate takes the span the two frames counted imply (0.5 s).
    EXPECT_EQ(c->wlStatAt(0), (WlPointStat { 5, 20 }));
    EXPECT_EQ(c->wlStatAt(-1), WlPointStat {});
    EXPECT_EQ(c->wlStatAt(2), WlPointStat {});
    EXPECT_EQ(c->liveData().wlTrends[0].back(), 1520010.0);
    EXPECT_EQ(c->counters().parseErr, 1); // FF FF 01 has no kind
    EXPECT_EQ(rec->linesOf(Kind::wl), 2);
    EXPECT_EQ(rec->lines[0].second, QString::number(now / 1000) + QStringLiteral(",1:1520000,2:1530000"));
    EXPECT_EQ(rec->rawFrom.size(), 3u);
    EXPECT_EQ(c->counters().linkPackets, 3);
    EXPECT_EQ(c->counters().wlFrameCount, 2);
    EXPECT_EQ(c->sourceFilter().sourceIp(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(rec->counters().value(QStringLiteral("parse_err")), 1);

    // A datagram that is text becomes an incoming command-log entry and a statistics line.
    send("127.0.0.2", { QByteArray("*chw!;\r\n") });
    ASSERT_FALSE(c->commandLink().cmdLog().empty());
    EXPECT_EQ(c->commandLink().cmdLog().back().text, QStringLiteral("*chw!;"));
    EXPECT_FALSE(c->commandLink().cmdLog().back().outgoing);
    EXPECT_TRUE(c->liveData().textNotes.back().endsWith(QStringLiteral(" 127.0.0.2: *chw!;")));

    c->clearDisplays();
    EXPECT_TRUE(c->sourceFilter().sources().empty());
    EXPECT_EQ(c->counters().wlCount + c->counters().parseErr + c->counters().linkPackets, 0);
    EXPECT_FALSE(c->commandLink().cmdLog().empty()); // the log stays
    EXPECT_EQ(c->sourceFilter().sourceIp(), QStringLiteral("127.0.0.2")); // locked
}

// Whatever a burst holds (shown frames, a refused sender, text), one read of it notifies once.
TEST_F(Loopback, ABurstReadInOneDrainNotifiesOnce)
{
    options.tickMs = 3'600'000; // keep the rate timer out of the count
    make();
    c->setSyncData(true);
    send("127.0.0.2", { wlFrame({ 1 }) }); // locks onto 127.0.0.2
    const qint64 before = totalPackets(*c);
    const qint64 wlBefore = c->counters().wlCount;

    constexpr int kBurst = 300;
    for (int i = 0; i < kBurst; ++i) {
        const QByteArray d = i % 10 == 9 ? QByteArray("*chw!;\r\n") : wlFrame({ 10000 + i });
        sender(i % 30 == 29 ? "127.0.0.3" : "127.0.0.2")
            .writeDatagram(d, QHostAddress::LocalHost, quint16(c->settings().listenPort));
    }
    // The reading thread takes the burst into its ring meanwhile; the event loop drains it at once.
    QThread::msleep(100);
    QSignalSpy spy(c.get(), &RawDaqController::changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalPackets(*c) - before == kBurst; }, 5000));
    EXPECT_GT(c->counters().wlCount - wlBefore, kBurst / 2);
    EXPECT_FALSE(rec->drops.empty());
    EXPECT_EQ(spy.count(), 1);

    // A single datagram still notifies.
    send("127.0.0.2", { wlFrame({ 5 }) });
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(Loopback, RefreshGateLimitsDisplayButNotRecording)
{
    make();
    rec->armedKinds = { Kind::wl };
    c->setSampleHz(10);
    QList<QByteArray> ds;
    for (int i = 0; i < 21; ++i)
        ds << wlFrame({ 10000 + i });
    send("127.0.0.2", ds, 10'000); // 10 ms apart
    // 20 frames complete over 200 ms: the list shows one per 100 ms, the recorder takes all.
    EXPECT_GE(c->counters().wlCount, 2);
    EXPECT_LE(c->counters().wlCount, 3);
    EXPECT_EQ(rec->linesOf(Kind::wl), 20);
}

TEST_F(Loopback, SourceLockFilterAndSelfReplay)
{
    make();
    send("127.0.0.2", { QByteArray("hello") });
    EXPECT_EQ(c->sourceFilter().lockedIp(), QStringLiteral("127.0.0.2"));
    EXPECT_FALSE(c->sourceFilter().lockedSilent());

    QSignalSpy spy(c.get(), &RawDaqController::changed);
    send("127.0.0.3", { QByteArray("other") });
    EXPECT_EQ(c->sourceFilter().sources().size(), 2u); // counted although refused
    EXPECT_EQ(c->sourceFilter().sources()[1].stat.packets, 1);
    ASSERT_EQ(rec->drops.size(), 1u);
    EXPECT_EQ(rec->drops[0].first, RecorderSink::LossStage::filter);
    EXPECT_GE(spy.count(), 1);

    // Own addresses are refused even when unlocked.
    c->sourceFilter().toggleSourceLock(QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(rec->hasEvent(QStringLiteral("source_filter"), QStringLiteral("lock=none")));
    send("127.0.0.1", { QByteArray("self") });
    EXPECT_EQ(rec->drops.size(), 2u);
    send("127.0.0.3", { QByteArray("now accepted") });
    EXPECT_EQ(c->sourceFilter().sourceIp(), QStringLiteral("127.0.0.3"));

    // A replay from this PC is accepted while it runs; the earlier lock state returns after.
    c->sourceFilter().beginSelfReplay(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(
        rec->hasEvent(QStringLiteral("replay"), QStringLiteral("source=127.0.0.1:%1").arg(c->settings().listenPort)));
    send("127.0.0.1", { QByteArray("replayed") });
    EXPECT_EQ(rec->drops.size(), 2u);
    send("127.0.0.3", { QByteArray("refused during replay") });
    EXPECT_EQ(rec->drops.size(), 3u);
    c->sourceFilter().endSelfReplay();
    EXPECT_FALSE(c->sourceFilter().sourceLocked());
    EXPECT_FALSE(c->sourceFilter().sourceIp());

    now += 6'000'000;
    c->sourceFilter().toggleSourceLock(QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(c->sourceFilter().lockedSilent()); // its last datagram is more than 5 s old
}

TEST_F(Loopback, SpectraFragmentsKindHoldAndPages)
{
    make();
    rec->armedKinds = { Kind::os };
    c->setActivePage(QStringLiteral("os"));
    send("127.0.0.2", { osFrame(2, { 1, 2, 3 }), QByteArray("\xFF\xFF", 2) });
    ASSERT_EQ(c->liveData().spectrum->channels(), std::vector<int> { 2 });
    const auto f = c->liveData().spectrum->latest(2);
    EXPECT_EQ(f->wavelengths, (std::vector<double> { 1525000, 1545000, 1565000 }));
    EXPECT_EQ(f->intensities, (std::vector<double> { 1, 2, 3 }));
    EXPECT_EQ(f->counter, 1);
    EXPECT_EQ(c->liveData().liveKind.kind, RawFrameKind::os);
    EXPECT_EQ(rec->lines.back().second, QString::number(now / 1000) + QStringLiteral(",2,3,1,2,3"));

    // Wavelength frames within 2 s keep "os"; after that the first one switches to "wl".
    send("127.0.0.2", { wlFrame({ 1 }), wlFrame({ 2 }) });
    EXPECT_EQ(c->liveData().liveKind.kind, RawFrameKind::os);
    now += 2'000'001;
    QSignalSpy spy(c.get(), &RawDaqController::changed);
    send("127.0.0.2", { wlFrame({ 3 }) });
    EXPECT_EQ(c->liveData().liveKind.kind, RawFrameKind::wl);
    EXPECT_GE(spy.count(), 1);

    // A spectrum without marker that fits one datagram.
    send("127.0.0.2", { QByteArray("\x00\x00\x00\x00\x01\x02\x00\x05\x00\x06\x00", 11) });
    EXPECT_EQ(c->liveData().spectrum->latest(1)->intensities, (std::vector<double> { 5, 6 }));

    // With the statistics page hidden and nothing synced, undecodable frames are not counted.
    send("127.0.0.2", { QByteArray("\xFF\xFF\x01\x02\xFF\xFF", 6) });
    EXPECT_EQ(c->counters().parseErr, 0);
}

TEST_F(Loopback, HighSpeedPageTakesWavelengthFramesOnlyWithACapture)
{
    make();
    rec->armedKinds = { Kind::wl };
    c->setActivePage(QStringLiteral("hs"));
    send("127.0.0.2", { wlFrame({ 1, 2 }), wlFrame({ 3, 4 }) });
    // Not shown, but an armed recording keeps going; the second frame completes with the next marker.
    EXPECT_EQ(rec->linesOf(Kind::wl), 1);
    EXPECT_EQ(c->counters().wlCount, 0);

    HsCapture hs;
    ASSERT_TRUE(hs.configure({ .channels = 4, .shown = std::vector<int> { 3, 0 } }));
    std::vector<qint64> hookIndex;
    std::vector<std::vector<int>> rows;
    c->hs().setHsCapture(&hs);
    c->hs().setOnHsFrame([&](qint64 i, std::span<const int> pm, qint64) {
        hookIndex.push_back(i);
        rows.emplace_back(pm.begin(), pm.end());
    });
    // The pending two-point frame completes first and reconfigures the empty capture to two channels;
    // the three-point frame is not pushed; the first shown channel crosses the trigger level.
    send("127.0.0.2", { wlFrame({ 10000, 6 }), wlFrame({ 7, 8, 9 }), wlFrame({ 10600, 11 }), wlFrame({ 1, 2 }) });
    EXPECT_EQ(hs.channels(), 2);
    EXPECT_EQ(hs.shown(), std::vector<int> { 0 });
    EXPECT_EQ(hs.samples(), 3);
    EXPECT_EQ(hookIndex, (std::vector<qint64> { 0, 1, 2 }));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<int> { 1510003, 1510004 }));
    ASSERT_EQ(hs.series().size(), 1u);
    EXPECT_EQ(hs.series()[0], (std::vector<double> { 1510003, 1520000, 1520600 }));
    EXPECT_EQ(hs.triggerAt(), 2);
    EXPECT_EQ(rec->linesOf(Kind::wl), 5); // recording goes on for every frame, pushed or not
    EXPECT_EQ(c->counters().wlCount, 0);

    // Once it holds samples the capture keeps its channel count.
    c->hs().setOnHsFrame({});
    send("127.0.0.2", { wlFrame({ 5 }) });
    EXPECT_EQ(hs.samples(), 4);
    EXPECT_EQ(hs.channels(), 2);
    c->hs().unbindHs(&hs);
    EXPECT_EQ(c->hs().hsCapture(), nullptr);
    send("127.0.0.2", { wlFrame({ 6 }) });
    EXPECT_EQ(hs.samples(), 4);
    EXPECT_EQ(hookIndex.size(), 3u);
}

namespace {

Json realSensor(int id, int channel, double wl0, const char* fun, const char* unit)
{
    return { { "id", id }, { "channel", channel },
        { "pv",
            { { "wl", { { "min", wl0 - 10000 }, { "max", wl0 + 10000 } } }, { "fun", fun }, { "unit", unit },
                { "var", Json::array({ Json { { "wl0", wl0 } } }) } } } };
}

// An alarmed temperature, a sensor that refers to it, a virtual sum, a disabled sensor and one
// whose channel sends nothing.
QString fiveSensors()
{
    Json list = Json::array();
    list.push_back(realSensor(1, 1, 1520000, "x/100", "℃"));
    list[0]["alertId"] = 1; // the factory record: 80 and above alarms
    list.push_back(realSensor(2, 2, 1530000, "x+&1", "pm,raw"));
    list.push_back(Json { { "id", 3 }, { "virtual", true }, { "pv", { { "fun", "&1+&2" } } } });
    list.push_back(realSensor(4, 3, 1540000, "x", "pm"));
    list[3]["enable"] = false;
    list.push_back(realSensor(5, 4, 1550000, "x", "pm"));
    return QString::fromStdString(list.dump());
}

} // namespace

TEST_F(Loopback, PhysicalQuantitiesFromRealSensors)
{
    make();
    rec->armedKinds = { Kind::pv };
    c->setActivePage(QStringLiteral("pv"));
    c->setPvConfig(fiveSensors(), QString()); // no alarm records of our own: the factory ones
    EXPECT_TRUE(c->pvDocs().hasEnabledSensor);
    EXPECT_FALSE(c->settings().pvEnabled);

    // Channel 1 at +8500 pm (85 ℃), channel 2 at +10 pm, channel 3 for the disabled sensor.
    const QByteArray a = wlFrame({ 18500, 20010, 30000 });
    send("127.0.0.2", { a, a }); // frames complete at the next marker
    EXPECT_EQ(c->liveData().pv, PvSnapshot::empty()); // switched off: nothing computed
    EXPECT_EQ(rec->linesOf(Kind::pv), 0);

    // Switching on computes at once from the latest frame, shown because the page is live.
    c->setPvEnabled(true);
    EXPECT_EQ(c->counters().pvCount, 1);
    const PvSnapshotPtr first = c->liveData().pv;
    ASSERT_EQ(first->points.size(), 4u); // the disabled sensor is absent
    EXPECT_EQ(first->timeUs, now);
    const struct {
        qint64 id;
        std::optional<double> value, wl;
        int level;
    } want[] = {
        { 1, 85, 1528500, 2 },
        { 2, 95, 1530010, 0 },
        { 3, 180, std::nullopt, 0 },
        { 5, std::nullopt, std::nullopt, 0 },
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(first->points[i].sensor->id(), want[i].id);
        EXPECT_EQ(first->points[i].value, want[i].value);
        EXPECT_EQ(first->points[i].wl, want[i].wl);
        EXPECT_EQ(first->points[i].level, want[i].level);
    }
    EXPECT_EQ(rec->linesOf(Kind::pv), 0); // a recomputation is not a received frame

    // The pending frame arrives: one more snapshot, and its pv line.
    send("127.0.0.2", { wlFrame({ 13000, 20000 }) });
    EXPECT_EQ(c->counters().pvCount, 2);
    EXPECT_EQ(first->points[0].value, 85); // a held snapshot does not change
    ASSERT_EQ(rec->linesOf(Kind::pv), 1);
    EXPECT_EQ(rec->lines.back().second,
        QString::number(now / 1000)
            + QStringLiteral(",1:85.0000:℃:报警:1:1528500.0000,2:95.0000:pm raw:正常:2:1530010.0000"
                             ",3:180.0000::正常:0:,5::pm:未匹配:4:"));
    EXPECT_EQ(c->pvEngine().history().size(1), 2u);
    EXPECT_EQ(c->pvEngine().statFor(1, c->settings().wlStatLen), (NumStat { 0.0, 0.0 }));

    // Hidden page with pv recording on: computed and recorded, not counted as shown. Sensor 2
    // refers to sensor 1, so its value follows; the virtual sensor sums both.
    c->setActivePage(QStringLiteral("wl"));
    QList<QByteArray> frames;
    for (int i = 0; i < 12; ++i)
        frames << wlFrame({ 13000, 20000 });
    send("127.0.0.2", frames);
    EXPECT_EQ(c->counters().pvCount, 2);
    EXPECT_EQ(rec->linesOf(Kind::pv), 13);
    EXPECT_EQ(c->liveData().pv->points[0].value, 30);
    EXPECT_EQ(c->liveData().pv->points[1].value, 30);
    EXPECT_EQ(c->liveData().pv->points[2].value, 60);
    EXPECT_EQ(c->pvEngine().trend(1).size(), 14u);
    c->setTrend({ .len = 5 });
    EXPECT_EQ(c->pvEngine().trend(2).size(), 10u); // the engine's trend lists are cut too

    // A sensor document the engine cannot compute: the empty snapshot, the counters stay.
    c->setPvConfig(QStringLiteral(R"([{"id":"one","channel":1}])"), QString());
    send("127.0.0.2", { wlFrame({ 13000, 20000 }) });
    EXPECT_EQ(c->liveData().pv, PvSnapshot::empty());
    EXPECT_EQ(rec->lines.back().second, QString::number(now / 1000));

    c->setPvConfig(fiveSensors(), QString());
    c->setActivePage(QStringLiteral("pv"));
    EXPECT_EQ(c->liveData().pv->points.size(), 4u);
    c->clearDisplays();
    EXPECT_EQ(c->liveData().pv, PvSnapshot::empty());
    EXPECT_EQ(c->pvEngine().history().size(1), 0u);
}

TEST_F(Loopback, AutomaticConfigurationThroughTheController)
{
    make();
    c->setActivePage(QStringLiteral("pv"));
    AutoConf conf;
    conf.idStart = 10;
    conf.namePre = QStringLiteral("T");
    conf.wlMin = conf.wlMax = 500;
    conf.fun = QStringLiteral("x/10");
    QSignalSpy spy(c.get(), &RawDaqController::changed);
    c->pageView().setAutoConf(conf);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(c->settings().autoConf, conf);

    send("127.0.0.2", { wlFrame({ 10000, 20000, 30000 }), wlFrame({ 10010, 20000, 29980 }) });
    const auto peaksNow = [&] {
        std::vector<PvPeak> peaks;
        for (const RawWlPoint& p : c->liveData().wlForAuto())
            peaks.push_back({ p.channel, p.pm });
        return peaks;
    };
    const auto made
        = c->pvEngine().autoFromPeaks(PvSensor::decode(c->pvDocs().sensorsJson), peaksNow(), c->settings().autoConf);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].id(), 10);
    EXPECT_EQ(made[2].name(), QStringLiteral("T12"));
    EXPECT_EQ(made[1].wl0(), 1530000);

    c->installSensors(PvAlert::encode(made));
    EXPECT_TRUE(c->settings().pvEnabled);
    ASSERT_EQ(c->liveData().pv->points.size(), 3u); // computed at once from the frame the sensors came from
    for (const PvPoint& p : c->liveData().pv->points)
        EXPECT_EQ(p.value, 0.0);

    send("127.0.0.2", { wlFrame({ 1, 2, 3 }) });
    EXPECT_EQ(c->liveData().pv->points[0].value, 1.0);
    EXPECT_EQ(c->liveData().pv->points[2].value, -2.0);

    // Adding from the same peaks finds them all covered.
    c->pageView().setAutoConf(c->settings().autoConf.copyWith(AutoMode::add));
    const auto again
        = c->pvEngine().autoFromPeaks(PvSensor::decode(c->pvDocs().sensorsJson), peaksNow(), c->settings().autoConf);
    EXPECT_EQ(again.size(), 3u);
}

TEST_F(Loopback, PausedDatagramsAreOnlyCounted)
{
    make();
    c->setPaused(true);
    send("127.0.0.2", { wlFrame({ 1 }), wlFrame({ 2 }) });
    EXPECT_EQ(c->counters().pausedDrops, 2);
    EXPECT_TRUE(c->sourceFilter().sources().empty());
    c->setPaused(false);
    ASSERT_EQ(rec->drops.size(), 1u);
    EXPECT_EQ(rec->drops[0], std::make_pair(RecorderSink::LossStage::paused, qint64(2)));
    EXPECT_TRUE(rec->hasEvent(QStringLiteral("pause"), QStringLiteral("scope=all")));
    EXPECT_TRUE(rec->hasEvent(QStringLiteral("resume"), QStringLiteral("scope=all")));
    EXPECT_EQ(c->counters().pausedDrops, 0);
}

TEST_F(Loopback, KernelDropsReachTheStatisticsAndTheRecorder)
{
    // A burst into a tiny receive buffer while the reading thread shares one processor with the sender, so
    // that it runs only when the sender is preempted: what did not fit was dropped by the system, and the
    // controller must say so rather than report no loss.
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0); // the reading thread inherits it
    options.receiveBuffer = 4096;
    make();
    sched_setaffinity(0, sizeof before, &before);
    rec->armedKinds.insert(Kind::raw);
    QUdpSocket& s = sender("127.0.0.2");
    const QByteArray d = wlFrame({ 1, 2, 3 });
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int sent = 0;
    for (int i = 0; i < 2000; ++i)
        sent += s.writeDatagram(d, QHostAddress::LocalHost, quint16(c->settings().listenPort)) == d.size() ? 1 : 0;
    sched_setaffinity(0, sizeof before, &before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalPackets(*c) > 0; }, 3000));
    for (qint64 seen = -1; seen != totalPackets(*c);) { // until the reader has taken all it got
        seen = totalPackets(*c);
        QTest::qWait(100);
    }
    send("127.0.0.2", { d }); // read after the queue emptied, so it carries the drop count
    ++sent;
    const qint64 received = totalPackets(*c);
    ASSERT_GT(sent - received, 1000);
    EXPECT_EQ(c->counters().kernelDrops, sent - received);
    qint64 reported = 0;
    for (const auto& [stage, count] : rec->drops) {
        EXPECT_EQ(stage, RecorderSink::LossStage::kernel);
        reported += count;
    }
    EXPECT_EQ(reported, sent - received);
    EXPECT_EQ(qint64(rec->rawFrom.size()), received);

    c->stop(); // nothing new: the final look at the counter adds no phantom loss
    EXPECT_EQ(c->counters().kernelDrops, sent - received);
}

TEST_F(Loopback, CommandsGoToTheSourceAndRepliesComeOnlyFromIt)
{
    QUdpSocket instrument;
    ASSERT_TRUE(instrument.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    options.commandPort = instrument.localPort();
    make();

    bool result = true;
    c->commandLink().sendCommand(QStringLiteral("*chs!;"), [&](bool ok) { result = ok; });
    EXPECT_FALSE(result);
    EXPECT_EQ(c->commandLink().cmdLog().back().error, QStringLiteral("无数据源"));

    send("127.0.0.2", { QByteArray("hi") }); // the instrument becomes the source
    std::optional<bool> sent;
    c->commandLink().sendCommand(QStringLiteral("*chs!;"), [&](bool ok) { sent = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 3000));
    EXPECT_TRUE(*sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return instrument.hasPendingDatagrams(); }, 3000));
    QHostAddress from;
    quint16 fromPort = 0;
    QByteArray got(64, '\0');
    got.resize(instrument.readDatagram(got.data(), got.size(), &from, &fromPort));
    EXPECT_EQ(got, QByteArray("*chs!;"));
    EXPECT_EQ(from.toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c->commandLink().issuedMode(), QStringLiteral("os"));
    EXPECT_EQ(c->commandLink().sendIp(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c->commandLink().cmdLog().back().address, QStringLiteral("127.0.0.2"));
    EXPECT_FALSE(c->commandLink().cmdLog().back().error);

    // A non-mode command leaves the issued mode.
    sent.reset();
    c->commandLink().sendCommand(QStringLiteral("*rst!;"), [&](bool ok) { sent = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 3000));
    EXPECT_EQ(c->commandLink().issuedMode(), QStringLiteral("os"));

    // Replies on the reply port: the instrument's are logged, a stranger's are dropped.
    const std::size_t before = c->commandLink().cmdLog().size();
    sender("127.0.0.3").writeDatagram(QByteArray("HIJACK\r\n"), QHostAddress::LocalHost, options.replyPort);
    instrument.writeDatagram(QByteArray("OK\r\n"), QHostAddress::LocalHost, options.replyPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->commandLink().cmdLog().size() > before; }, 3000));
    QTest::qWait(50);
    ASSERT_EQ(c->commandLink().cmdLog().size(), before + 1);
    EXPECT_EQ(c->commandLink().cmdLog().back().text, QStringLiteral("OK"));
    EXPECT_EQ(c->commandLink().cmdLog().back().address, QStringLiteral("127.0.0.2"));
    EXPECT_FALSE(c->commandLink().cmdLog().back().outgoing);
}

TEST_F(Loopback, CommandFailuresAndTheLogBound)
{
    make();
    const struct {
        QStringList locals;
        const char* source;
        QString error;
    } cases[] = {
        { { QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2") }, "192.168.1.20", QString() },
        { { QStringLiteral("10.0.0.2") }, "192.168.1.20", QStringLiteral("本机没有和 192.168.1.20 同一网段的地址") },
        { { QStringLiteral("192.168.1.20") }, "192.168.1.20", QStringLiteral("数据来源 192.168.1.20 是本机地址") },
    };
    for (const auto& k : cases) {
        localIps = k.locals;
        c->sourceFilter().restoreSourceLock(QString::fromLatin1(k.source), true);
        std::optional<bool> sent;
        c->commandLink().sendCommand(QStringLiteral("*chw!;"), [&](bool ok) { sent = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 3000));
        if (k.error.isEmpty()) {
            // 192.168.1.5 is not on this machine: the bind fails, which is logged as a failure.
            EXPECT_FALSE(*sent);
            EXPECT_TRUE(c->commandLink().cmdLog().back().error);
        } else {
            EXPECT_FALSE(*sent);
            EXPECT_EQ(c->commandLink().cmdLog().back().error, k.error);
        }
    }
    c->commandLink().clearCmdLog();
    c->sourceFilter().restoreSourceLock(QString(), false);
    c->clearDisplays(); // no source any more
    for (int i = 0; i < 205; ++i)
        c->commandLink().sendCommand(QStringLiteral("c%1").arg(i));
    ASSERT_EQ(c->commandLink().cmdLog().size(), 200u);
    EXPECT_EQ(c->commandLink().cmdLog().front().text, QStringLiteral("c5"));
}

TEST_F(Loopback, FailedRearmEndsListening)
{
    make();
    const int port = c->settings().listenPort;
    localIps = { QStringLiteral("10.255.255.1") };
    c->sourceFilter().restoreSourceLock(QStringLiteral("10.255.255.2"), true);

    // A send that fails re-arms the data socket; when the port is back, reading goes on.
    c->commandLink().sendCommand(QStringLiteral("*chw!;"));
    EXPECT_TRUE(c->counters().listening);
    QTest::qWait(100);
    EXPECT_TRUE(c->counters().listening);
    c->sourceFilter().restoreSourceLock(QString(), false);
    send("127.0.0.2", { QByteArray("still here") });

    // When someone takes the port in the 20 ms gap, the controller says it no longer listens.
    c->sourceFilter().restoreSourceLock(QStringLiteral("10.255.255.2"), true);
    QSignalSpy spy(c.get(), &RawDaqController::changed);
    c->commandLink().sendCommand(QStringLiteral("*chw!;"));
    QUdpSocket thief;
    ASSERT_TRUE(thief.bind(QHostAddress::AnyIPv4, quint16(port), QUdpSocket::DontShareAddress));
    EXPECT_FALSE(c->start(port)); // a re-bind is pending: a second start does nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->counters().listening; }, 3000));
    EXPECT_TRUE(rec->hasEvent(QStringLiteral("listen_stop"), QStringLiteral("reason=rearm_failed")));
    EXPECT_FALSE(rec->listening);
    EXPECT_GE(spy.count(), 2);
    thief.close();
    EXPECT_TRUE(c->start(port));
}

namespace {

// A controller fed by hand, on a clock the test moves, taking every sender.
struct Offline {
    qint64 now = 1'000'000;
    RawDaqController c { options() };
    Offline() { c.sourceFilter().restoreSourceLock(QString(), false); }
    RawDaqController::Options options()
    {
        RawDaqController::Options o;
        o.clock = [this] { return now; };
        o.localIpv4 = [] { return QStringList {}; };
        return o;
    }
};

} // namespace

TEST(RawDaqControllerSenders, ManySendersStayBounded)
{
    Offline o;
    auto& [now, c] = o;
    const quint32 base = (10u << 24);
    for (quint32 i = 0; i < SourceFilter::kSourceLimit + 10; ++i, now += 1000)
        c.ingest(QByteArrayView("x"), base + i, 1);
    EXPECT_EQ(c.sourceFilter().sources().size(), SourceFilter::kSourceLimit);
    EXPECT_EQ(c.sourceFilter().sources().front().address, QStringLiteral("10.0.0.10")); // the ten longest silent went
    EXPECT_EQ(c.sourceFilter().sourceIp(), QStringLiteral("10.0.4.9"));
}

TEST(RawDaqControllerRawList, KeptDatagramsReuseTheirStorageAndAreFoundByNumber)
{
    Offline o;
    auto& [now, c] = o;
    c.setActivePage(QStringLiteral("raw"));
    c.setRawLimit(4);
    const auto send = [&](const QByteArray& d) {
        now += 1000;
        c.ingest(d, (10u << 24) | 7u, 5000);
    };
    for (int i = 0; i < 4; ++i)
        send(QByteArray(40, char('a' + i)));
    const auto buffers = [&] {
        std::set<const char*> out;
        for (std::size_t i = 0; i < c.liveData().rawSnaps.size(); ++i)
            out.insert(c.liveData().rawSnaps[i].bytes.constData());
        return out;
    };
    const auto before = buffers();
    // Shorter and as long: the dropped datagrams' buffers take them.
    for (int i = 0; i < 9; ++i)
        send(QByteArray(i % 2 ? 40 : 12, char('0' + i)));
    EXPECT_EQ(buffers(), before);
    const auto& snaps = c.liveData().rawSnaps;
    ASSERT_EQ(snaps.size(), 4u);
    EXPECT_EQ(snaps.back().bytes, QByteArray(12, '8'));
    EXPECT_EQ(snaps[0].bytes, QByteArray(40, '5'));
    EXPECT_EQ(snaps.back().seq, 13);

    // A held copy stays as it was while its slot takes a new datagram.
    const QByteArray held = snaps[0].bytes;
    send(QByteArray(40, 'z'));
    EXPECT_EQ(held, QByteArray(40, '5'));
    EXPECT_EQ(snaps.back().bytes, QByteArray(40, 'z'));

    ASSERT_NE(c.liveData().rawSnap(14), nullptr);
    EXPECT_EQ(c.liveData().rawSnap(14)->bytes, QByteArray(40, 'z'));
    EXPECT_EQ(c.liveData().rawSnap(11)->bytes, QByteArray(12, '6'));
    EXPECT_EQ(c.liveData().rawSnap(10), nullptr) << "dropped";
    EXPECT_EQ(c.liveData().rawSnap(15), nullptr) << "not yet";
    c.setRawLimit(2);
    EXPECT_EQ(c.liveData().rawSnap(12), nullptr);
    EXPECT_EQ(c.liveData().rawSnap(13)->bytes, QByteArray(12, '8'));
    c.clearDisplays();
    EXPECT_EQ(c.liveData().rawSnap(14), nullptr);
}

TEST_F(Loopback, TimersRatesExpiryAndFragmentCounters)
{
    options.tickMs = 20;
    make();
    c->setActivePage(QStringLiteral("stats"));
    send("127.0.0.2", { wlFrame({ 1 }), wlFrame({ 2 }), wlFrame({ 3 }) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->counters().linkBps > 0; }, 2000));
    EXPECT_LE(c->counters().linkBps, 24.0);
    EXPECT_EQ(c->counters().wlHz, 2.0); // two frames completed, both within the last second
    now += 1'500'000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->counters().wlHz == 0.0; }, 2000));

    // An incomplete spectrum without marker expires after 3 s and shows in the counters.
    send("127.0.0.2", { QByteArray("\x00\x00\x00\x00\x01\x0A\x00\x05\x00", 9) });
    send("127.0.0.2", { QByteArray("\x01\x00\x00\x00\x01\x0A\x00\x05\x00", 9) }); // a continuation: dropped
    EXPECT_EQ(c->counters().fragDrop, 1);
    now += 3'000'001;
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->counters().fragTimeout == 1; }, 2000));

    // Leaving the statistics page keeps the published counters; coming back continues from them.
    c->setActivePage(QStringLiteral("wl"));
    c->setActivePage(QStringLiteral("stats"));
    send("127.0.0.2", { QByteArray("\x02\x00\x00\x00\x01\x0A\x00\x05\x00", 9) });
    EXPECT_EQ(c->counters().fragDrop, 2);

    // A silent sender leaves the statistics after 30 s.
    now += 31'000'000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->sourceFilter().sources().empty(); }, 2000));
}

TEST_F(Loopback, UndecodableFramesCountOnlyWhileStatisticsAreShown)
{
    make();
    const QByteArray shortWl("\xFF\xFF\x00\x00\x01\x02\x10\x27", 8); // two peaks announced, one present
    const QByteArray shortOs("\xFF\xFF\x00\x00\x40\x00\x00\x01\x00", 9); // spectrum count 0
    c->setActivePage(QStringLiteral("wl"));
    send("127.0.0.2", { shortWl, shortOs, QByteArray("\xFF\xFF", 2) });
    EXPECT_EQ(c->counters().parseErr, 0);
    c->setSyncData(true);
    send("127.0.0.2", { shortWl, shortOs, QByteArray("\xFF\xFF", 2) });
    // The two short frames; the bare markers (one left pending by the first round) count nowhere.
    EXPECT_EQ(c->counters().parseErr, 2);
    EXPECT_EQ(c->counters().textCount, 0);
    EXPECT_EQ(c->counters().wlFrameCount, 1);
    EXPECT_EQ(c->counters().osFrameCount, 1);

    // Marker-less traffic after a marker cannot grow the pending frame: it is dropped and counted.
    QList<QByteArray> flood;
    for (int i = 0; i < 20; ++i)
        flood << QByteArray(8000, '\x01');
    send("127.0.0.2", flood);
    EXPECT_EQ(c->counters().parseErr, 3);
}

namespace {

// A controller fed without a socket, at times the test chooses.
struct Fed {
    qint64 now = 1'700'000'000'000'000;
    RawDaqController c;

    Fed()
        : c(RawDaqController::Options { .localIpv4 = [] { return QStringList {}; }, .clock = [this] { return now; } })
    {
        c.sourceFilter().restoreSourceLock(QString(), false);
        c.setSyncData(true); // the statistics count too
    }
    void datagram(const QByteArray& d) { c.ingest(d, 0x7F000002, 9000); }
};

} // namespace

TEST(RawDaqControllerRates, EvenlySpacedFramesKeepThePlainRateAndBurstsGetTheFrameRate)
{
    // 10 Hz, one frame per datagram: the plain rate over the history (1 pm per frame = 10 pm/s).
    Fed even;
    for (int i = 0; i < 40; ++i, even.now += 100'000)
        even.datagram(wlFrame({ 10000 + i }));
    EXPECT_EQ(even.c.wlStatAt(0).rate, 10);
    EXPECT_EQ(even.c.wlStatAt(0), wl_stats::wlPointStat(even.c.liveData().wlHistory[0]));

    // 1 kHz packed ten frames to a datagram every 10 ms, all stamped alike: 1 pm per frame is
    // 1000 pm/s. The plain rate would be 0 within a datagram and about 1100 pm/s across two.
    Fed packed;
    for (int d = 0; d < 300; ++d, packed.now += 10'000) {
        QByteArray bytes;
        for (int k = 0; k < 10; ++k)
            bytes += wlFrame({ 10000 + (d * 10 + k) % 60000 });
        packed.datagram(bytes);
        if (d == 0) {
            EXPECT_LE(std::abs(*packed.c.wlStatAt(0).rate), 1000); // before a whole second: errs low
        }
    }
    const auto rate = packed.c.wlStatAt(0).rate;
    ASSERT_TRUE(rate);
    EXPECT_NEAR(double(*rate), 1000.0, 20.0);
}

TEST(RawDaqControllerRates, DemonstrationsAtSpeedOneStayWithinTheirBoundAndParseCleanly)
{
    for (const ReplayDemo demo : replayDemos()) {
        const ReplayDemoInfo& info = replayDemoInfo(demo);
        SCOPED_TRACE(info.key);
        // As the player sends them: every 20 ms the datagrams owed, back to back, each closed by a marker.
        Fed burst;
        // The same frames evenly spaced at their true times: the plain rate there is the bound.
        Fed even;
        const qint64 stepUs = qint64(1e6 / info.hz);
        const qint64 frames = std::min<qint64>(info.frames, qint64(info.hz * 2.5));
        std::vector<double> bound;
        std::vector<std::vector<std::optional<qint64>>> shown;
        DemoSource source(demo);
        double owed = 0;
        qint64 sent = 0;
        while (sent < frames) {
            owed += info.hz * 0.02;
            const int n = int(std::floor(owed + 1e-9));
            owed -= n;
            for (int i = 0; i < n && sent < frames; ++i, ++sent) {
                const QByteArray d = *source.next() + QByteArray("\xFF\xFF", 2);
                burst.now += 2; // a few microseconds apart on the wire
                burst.datagram(d);
                even.now += stepUs;
                even.datagram(d);
                const std::size_t rows = even.c.liveData().wlHistory.size();
                bound.resize(rows, 0);
                for (std::size_t r = 0; r < rows; ++r) {
                    const auto plain = wl_stats::wlPointStat(even.c.liveData().wlHistory[r]);
                    ASSERT_EQ(even.c.wlStatAt(int(r)), plain);
                    if (plain.rate)
                        bound[r] = std::max(bound[r], double(std::abs(*plain.rate)));
                }
            }
            std::vector<std::optional<qint64>> row;
            for (std::size_t r = 0; r < burst.c.liveData().wlHistory.size(); ++r)
                row.push_back(burst.c.wlStatAt(int(r)).rate);
            shown.push_back(std::move(row));
            burst.now += 20'000 - 2 * n;
        }
        for (std::size_t t = 0; t < shown.size(); ++t)
            for (std::size_t r = 0; r < shown[t].size() && r < bound.size(); ++r)
                if (shown[t][r]) {
                    ASSERT_LE(double(std::abs(*shown[t][r])), bound[r] * 1.05 + 2) << "tick " << t << " row " << r;
                }
        EXPECT_EQ(burst.c.counters().parseErr, 0);
        EXPECT_EQ(burst.c.counters().textCount, 0);
        EXPECT_EQ(burst.c.counters().wlFrameCount, frames); // the closing marker completes each frame
    }
}

TEST_F(Loopback, TimeDrivenStatesNotifyPagesThatAreNotFed)
{
    options.tickMs = 20;
    make();
    c->setActivePage(QStringLiteral("hs")); // no data page: nothing else notifies each second
    c->sourceFilter().restoreSourceLock(QStringLiteral("127.0.0.2"), true);
    send("127.0.0.2", { wlFrame({ 1 }) });
    EXPECT_FALSE(c->sourceFilter().lockedSilent());
    QTest::qWait(100); // the timer has seen the lock hear its source
    QSignalSpy spy(c.get(), &RawDaqController::changed);
    QTest::qWait(100);
    EXPECT_EQ(spy.count(), 0); // nothing turned

    now += 6'000'000;
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() > 0; }, 2000));
    EXPECT_TRUE(c->sourceFilter().lockedSilent());
    QTest::qWait(100);
    EXPECT_EQ(spy.count(), 1); // once, when the lock fell silent
}

namespace {

qint64 wallUs() { return nowEpochMicros(); }

int entriesIn(const char* dir)
{
    return int(QDir(QString::fromLatin1(dir)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

bool portFree(int port)
{
    QUdpSocket s;
    return s.bind(QHostAddress::AnyIPv4, quint16(port), QUdpSocket::DontShareAddress);
}

} // namespace

// The event loop is blocked while the instrument sends for half a second: afterwards every datagram goes
// through the pipeline in order, each with the time it arrived, not the time the loop got to it.
TEST_F(Loopback, DatagramsQueuedWhileTheLoopIsBlockedKeepTheirOrderAndReceiveTimes)
{
    options.clock = {}; // the system's receive times
    make();
    c->sourceFilter().restoreSourceLock(QString(), false);
    rec->armedKinds = { Kind::raw, Kind::wl };
    constexpr int kCount = 50;
    std::vector<qint64> sentAt;
    for (int i = 0; i < kCount; ++i) {
        sentAt.push_back(wallUs());
        sender("127.0.0.2")
            .writeDatagram(wlFrame({ 1000 + i }), QHostAddress::LocalHost, quint16(c->settings().listenPort));
        QThread::msleep(10);
    }
    const qint64 drainFrom = wallUs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec->raws.size() == kCount; }, 3000));
    EXPECT_EQ(c->counters().kernelDrops, 0);
    EXPECT_EQ(c->counters().ringDrops, 0);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(rec->raws[size_t(i)].first, wlFrame({ 1000 + i })) << i;
        // Stamped when it arrived: within the millisecond clock's step of its sending, long before the drain.
        EXPECT_GE(rec->raws[size_t(i)].second, sentAt[size_t(i)] - 1000) << i;
        EXPECT_LT(rec->raws[size_t(i)].second, sentAt[size_t(i)] + 5000) << i;
        EXPECT_LT(rec->raws[size_t(i)].second, drainFrom) << i;
    }
    // Each frame ends at the next marker: its line carries that datagram's time, and they are all distinct.
    ASSERT_EQ(rec->linesOf(Kind::wl), kCount - 1);
    std::set<QString> stamps;
    for (int i = 0; i < kCount - 1; ++i) {
        const QString& line = rec->lines[size_t(i)].second;
        EXPECT_EQ(line,
            QString::number(rec->raws[size_t(i + 1)].second / 1000) + QStringLiteral(",1:")
                + QString::number(1510000 + 1000 + i));
        stamps.insert(line.section(u',', 0, 0));
    }
    EXPECT_GT(stamps.size(), std::size_t(kCount * 9 / 10));
}

TEST_F(Loopback, AFullRingDropsTheNewestAndCountsThemAsRingLoss)
{
    options.ringBytes = 64 * 1024; // room for about 60 of the datagrams below
    make();
    c->sourceFilter().restoreSourceLock(QString(), false);
    rec->armedKinds = { Kind::raw };
    constexpr int kCount = 200;
    const auto datagram = [](int i) { return wlFrame({ i }) + QByteArray(1000, char(1)); };
    for (int i = 0; i < kCount; ++i) {
        sender("127.0.0.2").writeDatagram(datagram(i), QHostAddress::LocalHost, quint16(c->settings().listenPort));
        if (i % 20 == 19)
            QThread::msleep(5); // the reader keeps the system's buffer empty; only the ring fills
    }
    QThread::msleep(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec->raws.empty(); }, 3000));
    QTest::qWait(100);
    const qint64 kept = qint64(rec->raws.size());
    EXPECT_GT(kept, 30);
    EXPECT_LT(kept, 70);
    EXPECT_EQ(c->counters().kernelDrops, 0);
    EXPECT_EQ(c->counters().ringDrops, kCount - kept);
    qint64 reported = 0;
    for (const auto& [stage, n] : rec->drops) {
        EXPECT_EQ(stage, RecorderSink::LossStage::ring);
        reported += n;
    }
    EXPECT_EQ(reported, kCount - kept);
    for (qint64 i = 0; i < kept; ++i)
        EXPECT_EQ(rec->raws[size_t(i)].first, datagram(int(i))) << "the oldest are kept, in order";

    // Drained, the ring takes datagrams again.
    send("127.0.0.2", { datagram(7) });
    EXPECT_EQ(qint64(rec->raws.size()), kept + 1);
}

// A sender keeps streaming while listening starts, stops and moves between ports: afterwards no
// reading thread, no socket and no port is left behind.
TEST_F(Loopback, StartStopAndPortChangesUnderLoadLeaveNothingBehind)
{
    const int threadsBefore = entriesIn("/proc/self/task");
    const int fdsBefore = entriesIn("/proc/self/fd");
    make();
    c->sourceFilter().restoreSourceLock(QString(), false);
    std::atomic<int> target { c->settings().listenPort };
    std::atomic<bool> done { false };
    std::atomic<qint64> sent { 0 };
    std::thread blaster([&] {
        QUdpSocket s;
        s.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0);
        const QByteArray d = wlFrame({ 1, 2, 3 });
        while (!done) {
            for (int i = 0; i < 100; ++i)
                sent += s.writeDatagram(d, QHostAddress::LocalHost, quint16(target.load())) > 0 ? 1 : 0;
            QThread::usleep(200);
        }
    });
    std::vector<int> used { c->settings().listenPort };
    for (int round = 0; round < 6; ++round) {
        QTest::qWait(30);
        const int next = int(freePort());
        ASSERT_TRUE(c->applyListenPort(next));
        target = next;
        used.push_back(next);
        QTest::qWait(30);
        c->stop();
        EXPECT_FALSE(c->counters().listening);
        EXPECT_EQ(c->receiver(), nullptr);
        EXPECT_TRUE(portFree(next));
        ASSERT_TRUE(c->start(next));
    }
    QTest::qWait(30);
    EXPECT_GT(totalPackets(*c), 0);
    c->stop();
    done = true;
    blaster.join();
    QTest::qWait(50); // retired readers are deleted by the event loop
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int port : used)
        EXPECT_TRUE(portFree(port)) << port;
    c.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(entriesIn("/proc/self/task"), threadsBefore);
    EXPECT_LE(entriesIn("/proc/self/fd"), fdsBefore);
}

// A frame ends at the next marker; the last one of a stream, when it decodes whole, still goes on when
// listening stops, at quit and after a silent second. A partial one (it may go on in a datagram still to
// come) stays held.
TEST_F(Loopback, TheLastFrameOfAStreamIsHandedOnWhenTheStreamEnds)
{
    const struct {
        const char* name;
        std::function<void(RawDaqController&)> end;
    } ends[] = {
        { "stop", [](RawDaqController& c) { c.stop(); } },
        { "quit", [](RawDaqController& c) { c.dispose(); } },
        { "a silent second", [](RawDaqController&) { QTest::qWait(RawDaqController::kLastFrameMs + 300); } },
    };
    for (const auto& e : ends) {
        make();
        c->sourceFilter().restoreSourceLock(QString(), false);
        rec->armedKinds = { Kind::wl };
        for (int i = 0; i < 10; ++i)
            send("127.0.0.2", { wlFrame({ 100 + i }) }, 1000);
        EXPECT_EQ(rec->linesOf(Kind::wl), 9) << e.name;
        e.end(*c);
        ASSERT_EQ(rec->linesOf(Kind::wl), 10) << e.name;
        EXPECT_EQ(rec->lines.back().second, QString::number((now - 1000) / 1000) + QStringLiteral(",1:1510109"))
            << e.name << ": the time of the datagram it came with";
        c.reset();
    }

    // Three values announced, one there: the rest may still come, so nothing is written.
    make();
    c->sourceFilter().restoreSourceLock(QString(), false);
    rec->armedKinds = { Kind::wl };
    QByteArray partial("\xFF\xFF\x00\x00\x01\x03\x10\x27", 8);
    send("127.0.0.2", { wlFrame({ 5 }), partial });
    EXPECT_EQ(rec->linesOf(Kind::wl), 1);
    QTest::qWait(RawDaqController::kLastFrameMs + 300);
    c->stop();
    EXPECT_EQ(rec->linesOf(Kind::wl), 1);
}

// The same through the real recorder: ten datagrams give ten lines in the file.
TEST_F(Loopback, TenDatagramsGiveTenLinesInTheRecording)
{
    QTemporaryDir tmp;
    c = std::make_unique<RawDaqController>(options);
    auto owned = std::make_unique<DataRecorder>(DataRecorder::Options { [&] { return now; }, nullptr });
    DataRecorder* recorder = owned.get();
    c->setRecorder(std::move(owned));
    recorder->bind(tmp.path());
    SaveSettings s = SaveSettings::factory();
    s = s.replace(s.byId(QStringLiteral("wl")).copy({ .enable = true, .compress = false }));
    recorder->apply(s);
    c->sourceFilter().restoreSourceLock(QString(), false);
    ASSERT_TRUE(c->start(int(freePort())));
    for (int i = 0; i < 10; ++i) {
        sender("127.0.0.2")
            .writeDatagram(wlFrame({ 100 + i }), QHostAddress::LocalHost, quint16(c->settings().listenPort));
        ASSERT_TRUE(QTest::qWaitFor([&] { return totalPackets(*c) == i + 1; }, 3000));
        now += 1000;
    }
    c->dispose();
    DataRecorder::waitForSealing();
    const QStringList files = QDir(tmp.path()).entryList({ QStringLiteral("wl_*") }, QDir::Files);
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(u' '));
    QFile f(QDir(tmp.path()).filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    const auto data = std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.contains(",1:"); });
    EXPECT_EQ(data, 10);
}

// Datagrams of a replay to this PC that are still queued when it ends belong to the replay: they are
// taken, but do not become the first sender of the lock, which a real instrument gets afterwards.
TEST_F(Loopback, DatagramsOfAnEndedSelfReplayDoNotTakeTheLock)
{
    localIps = { QStringLiteral("192.168.1.5") };
    make();
    rec->armedKinds = { Kind::raw };
    ASSERT_TRUE(c->sourceFilter().sourceLocked());
    ASSERT_FALSE(c->sourceFilter().lockedIp());
    c->sourceFilter().beginSelfReplay(QStringLiteral("127.0.0.1"));
    QUdpSocket replay;
    ASSERT_TRUE(replay.bind(QHostAddress::LocalHost, 0));
    for (int i = 0; i < 20; ++i)
        replay.writeDatagram(wlFrame({ i }), QHostAddress::LocalHost, quint16(c->settings().listenPort));
    QThread::msleep(50); // in the ring, not yet taken
    c->sourceFilter().endSelfReplay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return totalPackets(*c) == 20; }, 3000));
    EXPECT_TRUE(c->sourceFilter().sourceLocked());
    EXPECT_FALSE(c->sourceFilter().lockedIp());
    EXPECT_FALSE(c->sourceFilter().sourceIp());
    EXPECT_EQ(rec->raws.size(), 20u);

    send("127.0.0.2", { wlFrame({ 1 }) });
    EXPECT_EQ(c->sourceFilter().lockedIp(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(c->sourceFilter().sourceIp(), QStringLiteral("127.0.0.2"));
}
