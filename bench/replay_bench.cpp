// The replay player on the real 20 ms timer against a listening controller on 127.0.0.1:
// (a) the send rate at speed 1 against each demonstration's nominal rate (ratio, should be within 1 %);
// (b) the highest rate at maximum speed that the local controller receives without loss;
// (c) recordings made by the receive path (a sender of realistic 64-peak frames at 50 Hz, 1 kHz, 10 kHz and
//     50 kHz, recorded as wavelength text and as a raw capture) replayed at 1x: the replay's rate against
//     the rate in the file (goal: within 2 %);
// (d) the cost of turning one recorded 64-peak wavelength text line into its datagram, without the timer.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/services/rawdaq/replay/replay_sources.h"

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::unique_ptr<qx::RawDaqController> listeningController()
{
    qx::RawDaqController::Options o;
    o.replyPort = 0;
    o.localIpv4 = [] { return QStringList {}; };
    auto c = std::make_unique<qx::RawDaqController>(o);
    c->setActivePage(QStringLiteral("stats")); // counts every datagram received
    if (!c->start(int(freePort())))
        return nullptr;
    return c;
}

struct Run {
    qint64 sent = 0;
    qint64 received = 0;
    double seconds = 0;
};

Run play(qx::ReplayDemo demo, double speed, int ms)
{
    Run r;
    auto c = listeningController();
    if (!c)
        return r;
    qx::ReplayPlayer player(c.get());
    player.setSpeed(speed);
    qx::ReplaySources sources;
    sources.push_back(std::make_unique<qx::DemoSource>(demo));
    if (!player.play(sources, qx::replaySendTarget(false, QStringLiteral("127.0.0.1"), c->settings().listenPort)))
        return r;
    // The rate is taken past the first ticks, over whole ticks of the running timer.
    runFor(200);
    const qint64 sent0 = player.sent();
    QElapsedTimer clock;
    clock.start();
    runFor(ms);
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.sent = player.sent() - sent0;
    const qint64 total = player.sent();
    player.stop();
    runFor(100); // the controller drains what is still queued
    r.received = c->counters().linkPackets - (total - r.sent);
    return r;
}

void BM_DemoRateAtSpeed1(benchmark::State& state)
{
    const auto demo = qx::replayDemos()[size_t(state.range(0))];
    const auto& info = qx::replayDemoInfo(demo);
    Run r;
    for (auto _ : state)
        r = play(demo, 1.0, 4000);
    const double rate = r.seconds > 0 ? double(r.sent) / r.seconds : 0;
    state.counters["nominal_hz"] = info.hz;
    state.counters["sent_hz"] = rate;
    state.counters["ratio"] = rate / info.hz;
    state.counters["lost"] = double(r.sent - r.received);
    state.SetLabel(info.key);
}

void BM_MaxSpeedZeroLoss(benchmark::State& state)
{
    double best = 0;
    for (auto _ : state) {
        best = 0;
        for (double speed : { 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 50.0, 70.0, 100.0 }) {
            const Run r = play(qx::ReplayDemo::bearing, speed, 1000);
            const double rate = r.seconds > 0 ? double(r.sent) / r.seconds : 0;
            std::printf("speed %5.1f: %9.0f datagrams/s sent, %lld lost\n", speed, rate,
                static_cast<long long>(r.sent - r.received));
            if (r.sent > 0 && r.received == r.sent)
                best = std::max(best, rate);
        }
    }
    state.counters["best_zero_loss_hz"] = best;
}

// Records 2 s of frames sent at `rate` into the folder: wavelength lines and raw datagrams, plain.
void record(const QString& folder, int rate)
{
    auto c = std::make_unique<qx::RawDaqController>(
        qx::RawDaqController::Options { .replyPort = 0, .localIpv4 = [] { return QStringList {}; } });
    auto owned = std::make_unique<qx::DataRecorder>();
    qx::DataRecorder* rec = owned.get();
    c->setRecorder(std::move(owned));
    rec->bind(folder);
    qx::SaveSettings s = qx::SaveSettings::factory();
    s = s.replace(s.byId(QStringLiteral("wl")).copy({ .enable = true, .compress = false }));
    s = s.replace(s.byId(QStringLiteral("raw")).copy({ .enable = true, .compress = false }));
    rec->apply(s);
    c->sourceFilter().restoreSourceLock(QString(), false);
    if (!c->start(int(freePort())))
        return;
    {
        qx::bench::LoadSender sender(quint16(c->settings().listenPort), rate, 2.0);
        while (!sender.done)
            runFor(50);
    }
    runFor(300);
    c->dispose();
}

// The rate a file holds: its datagrams or lines over the span of their times.
double recordedHz(const QString& path, bool capture)
{
    qint64 n = 0;
    double first = 0, last = 0;
    const auto note = [&](double t) {
        if (n++ == 0)
            first = t;
        last = t;
    };
    if (capture) {
        qx::Qx2Items items = qx::Qx2Items::open(path);
        while (auto item = items.next())
            if (auto* d = std::get_if<qx::Qx2Datagram>(&*item))
                note(double(d->timeNs) / 1e9);
    } else {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        bool data = false;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (data && !line.isEmpty())
                note(line.left(line.indexOf(',')).toDouble() / 1e3);
            data = data || line == "EndOfHeader";
        }
    }
    return n > 1 && last > first ? double(n - 1) / (last - first) : 0;
}

void BM_RecordingReplayedAtSpeed1(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const bool capture = state.range(1) != 0;
    for (auto _ : state) {
        QTemporaryDir dir(QStringLiteral("/dev/shm/qx_replay_XXXXXX"));
        record(dir.path(), rate);
        qx::DataRecorder::waitForSealing();
        const QStringList files
            = QDir(dir.path())
                  .entryList({ capture ? QStringLiteral("raw_*.pcapng") : QStringLiteral("wl_*.qx2dat") }, QDir::Files,
                      QDir::Name);
        if (files.isEmpty()) {
            state.SkipWithError("nothing recorded");
            return;
        }
        const QString path = dir.filePath(files.first());
        const double inFile = recordedHz(path, capture);
        qx::RawDaqController idle(qx::RawDaqController::Options { .replyPort = 0 });
        qx::ReplayPlayer player(&idle);
        qx::ReplaySources sources;
        sources.push_back(qx::openReplayFile(path));
        const double estimate = sources.front()->nativeHz();
        QUdpSocket sink;
        sink.bind(QHostAddress::LocalHost, 0);
        if (!player.play(sources, qx::replaySendTarget(false, QStringLiteral("127.0.0.1"), sink.localPort()))) {
            state.SkipWithError("cannot play");
            return;
        }
        runFor(200);
        const qint64 sent0 = player.sent();
        QElapsedTimer clock;
        clock.start();
        runFor(1500);
        const double sentHz = double(player.sent() - sent0) / (double(clock.nsecsElapsed()) / 1e9);
        const double shown = player.measuredHz();
        player.stop();
        state.counters["recorded_hz"] = inFile;
        state.counters["estimate_hz"] = estimate;
        state.counters["replay_hz"] = sentHz;
        state.counters["shown_hz"] = shown;
        state.counters["ratio"] = sentHz / inFile;
        state.SetLabel(capture ? "capture" : "text");
        std::printf("%s recorded at %d/s: %.1f Hz in the file, estimate %.1f Hz, replayed at %.1f Hz (shown %.1f), "
                    "%+.2f %%\n",
            capture ? "capture" : "text", rate, inFile, estimate, sentHz, shown, 100.0 * (sentHz / inFile - 1));
    }
}

// A second of 50 kHz wavelength lines as the recorder writes them: 4 channels of 16 peaks.
QString wlText(int lines)
{
    QString text = QStringLiteral("Type:wl\nEndOfHeader\n");
    QString line;
    std::vector<qx::DataWlPeak> peaks(64);
    for (int n = 0; n < lines; ++n) {
        for (int i = 0; i < 64; ++i)
            peaks[size_t(i)] = { 1 + i / 16, 1540000 + 480 * i + (n * 7 + i * 13) % 300 };
        qx::buildWlLine(line, 1798000000000 + n / 50, peaks);
        text += line;
        text += u'\n';
    }
    return text;
}

void BM_TextLineToDatagram(benchmark::State& state)
{
    constexpr int kLines = 50000;
    auto source = qx::textReplaySource(QStringLiteral("bench.qx2dat"), wlText(kLines));
    qint64 bytes = 0;
    for (auto _ : state) {
        auto payload = source->next();
        if (!payload) {
            source->reset();
            payload = source->next();
        }
        bytes += payload->size();
        benchmark::DoNotOptimize(payload);
    }
    state.SetItemsProcessed(state.iterations()); // lines a second; 50 kHz needs 50k
    benchmark::DoNotOptimize(bytes);
}

} // namespace

BENCHMARK(BM_TextLineToDatagram);
BENCHMARK(BM_RecordingReplayedAtSpeed1)
    ->ArgsProduct({ { 50, 1000, 10000, 50000 }, { 0, 1 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoRateAtSpeed1)->DenseRange(0, 7)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaxSpeedZeroLoss)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
