// The receive path as an ordinary user has it: the listen socket's buffer at Debian's default cap
// (212 992 bytes asked, without the forced option), an event loop that a busy callback stalls for 100 ms
// once a second, and the recorder writing wavelength lines and raw datagrams (gz) into a tmpfs folder. A
// sender thread sends realistic 64-peak frames from 127.0.0.2 at 50 000, 100 000 and 150 000 a second.
// Reports the datagrams sent, received and lost (by the system, by the ring), and the reading thread's
// share of one core. Goals: nothing lost at 100 000/s; the thread under 20 % of a core there.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/acquire/udp_receiver.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kDebianReceiveCap = 212992;
constexpr int kStallMs = 100;

int runSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("QX_RECEIVE_BENCH_SECONDS", &ok);
    return ok && s > 0 ? s : 10;
}

qint64 received(const qx::RawDaqController& c)
{
    qint64 n = 0;
    for (const auto& s : c.sourceFilter().sources())
        n += s.stat.packets;
    return n;
}

void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_ReceiveWhileTheLoopStalls(benchmark::State& state)
{
    const int rate = int(state.range(0));
    const int seconds = runSeconds();
    for (auto _ : state) {
        QTemporaryDir dir(QStringLiteral("/dev/shm/qx_receive_XXXXXX"));
        if (!dir.isValid()) {
            state.SkipWithError("no folder in /dev/shm");
            return;
        }
        qx::RawDaqController::Options o;
        o.replyPort = 0;
        o.localIpv4 = [] { return QStringList {}; };
        o.receiveBuffer = kDebianReceiveCap;
        o.forceReceiveBuffer = false;
        qx::RawDaqController c(o);
        auto owned = std::make_unique<qx::DataRecorder>();
        qx::DataRecorder* rec = owned.get();
        c.setRecorder(std::move(owned));
        rec->bind(dir.path());
        qx::SaveSettings s = qx::SaveSettings::factory();
        s = s.replace(s.byId(QStringLiteral("wl")).copy({ .enable = true, .compressType = QStringLiteral("gz") }));
        s = s.replace(s.byId(QStringLiteral("raw")).copy({ .enable = true, .compressType = QStringLiteral("gz") }));
        rec->apply(s);
        c.sourceFilter().restoreSourceLock(QString(), false);
        if (!c.start(int(qx::bench::freePort()))) {
            state.SkipWithError("cannot listen");
            return;
        }
        c.setActivePage(QStringLiteral("wl"));
        const int granted = c.receiver()->receiveBufferSize();

        // A busy callback: the event loop does nothing else for 100 ms once a second.
        QTimer stall;
        stall.setInterval(1000);
        QObject::connect(&stall, &QTimer::timeout, [] {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < kStallMs) { }
        });
        stall.start();

        const double cpuBefore = c.receiver()->threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        qint64 sent = 0, refused = 0;
        {
            qx::bench::LoadSender sender(quint16(c.settings().listenPort), rate, seconds);
            while (!sender.done)
                pump(50);
            sent = sender.sent;
            refused = sender.refused;
        }
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = c.receiver()->threadCpuSeconds() - cpuBefore;
        stall.stop();
        QElapsedTimer tail;
        tail.start();
        while (received(c) + c.counters().kernelDrops + c.counters().ringDrops < sent && tail.elapsed() < 2000)
            pump(20);
        const qint64 got = received(c);
        c.stop();
        const qint64 kernel = c.counters().kernelDrops, ring = c.counters().ringDrops;
        qx::DataRecorder::waitForSealing();

        state.SetIterationTime(secs);
        state.counters["rate"] = double(rate);
        state.counters["sent_per_s"] = double(sent) / secs;
        state.counters["sent"] = double(sent);
        state.counters["received"] = double(got);
        state.counters["lost"] = double(sent - got);
        state.counters["kernel_drop"] = double(kernel);
        state.counters["ring_drop"] = double(ring);
        state.counters["send_refused"] = double(refused);
        state.counters["thread_core_pct"] = 100.0 * cpu / secs;
        state.counters["rcvbuf_granted"] = double(granted);
        std::printf("%d/s asked (%.0f/s sent over %.1f s), receive buffer %d bytes granted, the loop stalled %d ms a "
                    "second: sent %lld, received %lld, lost %lld (system %lld, ring %lld); reading thread %.1f %% of a "
                    "core\n",
            rate, double(sent) / secs, secs, granted, kStallMs, static_cast<long long>(sent),
            static_cast<long long>(got), static_cast<long long>(sent - got), static_cast<long long>(kernel),
            static_cast<long long>(ring), 100.0 * cpu / secs);
    }
}

} // namespace

BENCHMARK(BM_ReceiveWhileTheLoopStalls)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(150000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("goals: nothing lost at 100000/s with the buffer at 212992 bytes and the loop stalling; the reading "
                "thread under 20 %% of a core at 100000/s (QX_RECEIVE_BENCH_SECONDS sets the run length)\n");
    return 0;
}
