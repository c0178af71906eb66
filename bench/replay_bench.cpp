// The replay player on the real 20 ms timer against a listening controller on 127.0.0.1:
// (a) the send rate at speed 1 against each demonstration's nominal rate (ratio, should be within 1 %);
// (b) the highest rate at maximum speed that the local controller receives without loss.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
    if (!player.play(sources, qx::replaySendTarget(false, QStringLiteral("127.0.0.1"), c->listenPort())))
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
    r.received = c->linkPackets() - (total - r.sent);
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

} // namespace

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
