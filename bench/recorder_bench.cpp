// Sustained recording in real time: 50 000 wavelength lines and 50 000 raw datagrams a second into a
// tmpfs folder, files rotated every 16 MiB and sealed as gz in the workers, retention on.
// Reports input throughput, event-loop and worker CPU per second, and memory at start, end and peak.
// The run lasts 10 s; set QX_RECORDER_BENCH_SECONDS=600 for the 10-minute run. Also: one retention pass
// over a full folder.
#include "qx_mobile/services/rawdaq/record/data_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

using namespace qx;

namespace {

constexpr int kRate = 50000;

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double peakRssMb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double rssMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

int runSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("QX_RECORDER_BENCH_SECONDS", &ok);
    return ok && s > 0 ? s : 10;
}

QByteArray datagram()
{
    QByteArray d(120, '\0');
    for (int i = 0; i < d.size(); ++i)
        d[i] = char(i * 13);
    d[0] = d[1] = char(0xFF);
    return d;
}

} // namespace

static void BM_SustainedRecording(benchmark::State& state)
{
    const int seconds = runSeconds();
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    for (auto _ : state) {
        QTemporaryDir tmp(base + QStringLiteral("/qx2-recorder-bench-XXXXXX"));
        DataRecorder rec;
        rec.bind(tmp.path());
        SaveSettings s = SaveSettings::factory();
        for (const char* kind : { "wl", "raw" })
            s = s.replace(s.byId(QString::fromLatin1(kind))
                              .copy({ .enable = true,
                                  .fileMaxMb = 16,
                                  .fileMaxFrame = 1000000,
                                  .volumeMaxMb = 256,
                                  .compress = true,
                                  .compressType = QStringLiteral("gz") }));
        rec.apply(s);

        const QByteArray bytes = datagram();
        const QString line = QStringLiteral("1700000000000,1:1550123,2:1551456,3:1552789,4:1554012");
        const QString sender = QStringLiteral("192.168.1.20");
        qint64 sent = 0;
        qint64 inputBytes = 0;
        double rssAfterWarmUp = 0;
        double rssAtEnd = 0;

        const double loop0 = threadCpuSeconds();
        const double proc0 = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer feed;
        feed.setInterval(5);
        QObject::connect(&feed, &QTimer::timeout, [&] {
            const qint64 elapsedUs = clock.nsecsElapsed() / 1000;
            if (elapsedUs >= qint64(seconds) * 1000000) {
                rssAtEnd = rssMb();
                loop.quit();
                return;
            }
            if (rssAfterWarmUp == 0 && elapsedUs > 3000000)
                rssAfterWarmUp = rssMb();
            const qint64 due = elapsedUs * kRate / 1000000;
            const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
            for (; sent < due; ++sent) {
                rec.writeRaw(sender, 5000, bytes, nowUs);
                rec.write(RecorderSink::Kind::wl, line);
                inputBytes += bytes.size() + line.size() + 1;
            }
        });
        feed.start();
        loop.exec();
        feed.stop();
        const double loopCpu = threadCpuSeconds() - loop0;
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        rec.close();
        DataRecorder::waitForSealing();
        const double procCpu = processCpuSeconds() - proc0;
        QCoreApplication::processEvents();

        const double rssEnd = rssAtEnd;
        const auto files = listSavedFiles(tmp.path());
        state.counters["datagrams_per_s"] = double(sent) / wall;
        state.counters["input_MB_per_s"] = double(inputBytes) / 1048576.0 / wall;
        state.counters["loop_cpu_pct"] = 100.0 * loopCpu / wall;
        state.counters["worker_cpu_pct"] = 100.0 * (procCpu - loopCpu) / wall;
        state.counters["rss_start_MB"] = rssAfterWarmUp;
        state.counters["rss_end_MB"] = rssEnd;
        state.counters["peak_rss_MB"] = peakRssMb();
        state.counters["files_kept"] = double(files.size());
        std::printf("recorded %lld datagrams and lines in %.1f s: %.1f MB/s input; event loop %.1f %% of a core, "
                    "workers %.1f %%; RSS %.1f MB after warm-up, %.1f MB at the end, peak %.1f MB; %zu files kept\n",
            static_cast<long long>(sent), wall, double(inputBytes) / 1048576.0 / wall, 100.0 * loopCpu / wall,
            100.0 * (procCpu - loopCpu) / wall, rssAfterWarmUp, rssEnd, peakRssMb(), files.size());
    }
}
BENCHMARK(BM_SustainedRecording)->Iterations(1)->Unit(benchmark::kSecond);

// One flush of an idle recorder: the folder is listed and all four jobs pruned, once a second on the event loop.
static void BM_RetentionPassOverFullFolder(benchmark::State& state)
{
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir tmp(base + QStringLiteral("/qx2-retention-bench-XXXXXX"));
    const QDir dir(tmp.path());
    const int perKind = int(state.range(0));
    for (const char* kind : { "wl", "pv", "os", "raw" })
        for (int i = 0; i < perKind; ++i) {
            QFile f(dir.filePath(QStringLiteral("%1_20240101_%2_01.qx2dat.gz").arg(QLatin1String(kind)).arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
    DataRecorder rec;
    rec.bind(tmp.path());
    for (auto _ : state)
        rec.flush();
    state.counters["files"] = double(4 * perKind);
}
BENCHMARK(BM_RetentionPassOverFullFolder)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
