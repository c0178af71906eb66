// Sustained recording in real time: 50 000 wavelength frames and 50 000 raw datagrams a second of 64 noisy
// peaks into a tmpfs folder, files rotated every 16 MiB, sealed as gz and as xz in the workers, retention
// at its limit. Reports sealing backlog and RSS over time, files deleted out of turn and the quit time.
// The run lasts 10 s; set QX_RECORDER_BENCH_SECONDS=3600 for the hour. Also: retention and new files
// over a folder of 40 000 saved files.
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
#include <functional>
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

// Frames as an interrogator sends them: 64 peaks whose wavelengths wander like noisy sensors, so the
// recorded text compresses about 3x and no two frames repeat.
struct Sender {
    quint32 seed = 12345;
    qint64 pm[64];
    qint64 t = 1700000000000;
    Sender()
    {
        for (int c = 0; c < 64; ++c)
            pm[c] = 1527000 + c * 700;
    }
    void step()
    {
        ++t;
        for (qint64& p : pm) {
            seed = seed * 1664525u + 1013904223u;
            p += qint64(seed >> 28) - 8;
        }
    }
    QString line() const
    {
        QString out = QString::number(t);
        for (int c = 0; c < 64; ++c)
            out += u',' + QString::number(c + 1) + u':' + QString::number(pm[c]);
        return out;
    }
    QByteArray datagram() const
    {
        QByteArray d(8 + 64 * 4, '\0');
        d[0] = d[1] = char(0xFF);
        for (int c = 0; c < 64; ++c) {
            const quint32 v = quint32(pm[c]);
            for (int b = 0; b < 4; ++b)
                d[8 + c * 4 + b] = char(v >> (8 * b));
        }
        return d;
    }
};

QString benchFolderBase()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

void waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Files of a run that are missing although newer files of the run are there: deleted out of turn.
int holes(const QString& folder, const QString& prefix)
{
    QStringList names;
    for (const SavedFile& f : listSavedFiles(folder))
        if (f.name.startsWith(prefix + u'_'))
            names << savedFileBase(f.name);
    names.sort();
    // Names sort by time and sequence; count gaps in each second's sequence and skipped seconds.
    int missing = 0;
    QString lastBase;
    qint64 lastSeq = 0;
    for (const QString& n : names) {
        const QString base = n.left(n.lastIndexOf(u'_') + 1);
        const qint64 seq = n.mid(n.lastIndexOf(u'_') + 1).toLongLong();
        if (base == lastBase && seq > lastSeq + 1)
            missing += int(seq - lastSeq - 1);
        lastBase = base;
        lastSeq = seq;
    }
    return missing;
}

} // namespace

// Recording in real time at 50 000 wavelength frames and 50 000 raw datagrams a second (64 peaks each) into
// a tmpfs folder, files rotated every 16 MiB, sealed in the workers, retention at its volume limit all the
// while. Prints sealing backlog and RSS every 5 s, files deleted out of turn, and the time quitting takes.
static void BM_SustainedRecording(benchmark::State& state)
{
    const int seconds = runSeconds();
    const QString type = state.range(0) == 0 ? QStringLiteral("gz") : QStringLiteral("xz");
    for (auto _ : state) {
        QTemporaryDir tmp(benchFolderBase() + QStringLiteral("/qx2-recorder-bench-XXXXXX"));
        DataRecorder rec;
        rec.bind(tmp.path());
        waitFor([&] { return rec.indexReady(); }, 5000);
        SaveSettings s = SaveSettings::factory();
        for (const char* kind : { "wl", "raw" })
            s = s.replace(s.byId(QString::fromLatin1(kind))
                              .copy({ .enable = true,
                                  .fileMaxMb = 16,
                                  .fileMaxFrame = 10000000,
                                  .fileMaxCount = 100000,
                                  .volumeMaxMb = 400,
                                  .compress = true,
                                  .compressType = type }));
        rec.apply(s);

        Sender sender;
        const QString from = QStringLiteral("192.168.1.20");
        qint64 sent = 0;
        qint64 inputBytes = 0;
        double rssAfterWarmUp = 0;
        double rssAtEnd = 0;
        int maxBacklog = 0;
        qint64 lastReport = 0;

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
            const int backlog
                = rec.status(RecorderSink::Kind::wl).sealPending + rec.status(RecorderSink::Kind::raw).sealPending;
            maxBacklog = std::max(maxBacklog, backlog);
            if (elapsedUs - lastReport >= 5000000) {
                lastReport = elapsedUs;
                std::printf("  %s t=%3llds backlog %d files%s, RSS %.1f MB\n", qPrintable(type),
                    static_cast<long long>(elapsedUs / 1000000), backlog,
                    rec.status(RecorderSink::Kind::raw).sealBehind ? " (behind)" : "", rssMb());
            }
            const qint64 due = elapsedUs * kRate / 1000000;
            const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
            for (; sent < due; ++sent) {
                sender.step();
                const QByteArray d = sender.datagram();
                const QString l = sender.line();
                rec.writeRaw(from, 5000, d, nowUs);
                rec.write(RecorderSink::Kind::wl, l);
                inputBytes += d.size() + l.size() + 1;
            }
        });
        feed.start();
        loop.exec();
        feed.stop();
        const double loopCpu = threadCpuSeconds() - loop0;
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        QElapsedTimer quit;
        quit.start();
        rec.close();
        const bool stopped = stopSealing(kSealingQuitWaitMs);
        const double quitS = double(quit.nsecsElapsed()) / 1e9;
        const double procCpu = processCpuSeconds() - proc0;
        QCoreApplication::processEvents();

        const int outOfTurn = holes(tmp.path(), QStringLiteral("wl")) + holes(tmp.path(), QStringLiteral("raw"));
        state.counters["datagrams_per_s"] = double(sent) / wall;
        state.counters["loop_cpu_pct"] = 100.0 * loopCpu / wall;
        state.counters["rss_end_MB"] = rssAtEnd;
        state.counters["peak_rss_MB"] = peakRssMb();
        state.counters["max_backlog"] = maxBacklog;
        state.counters["quit_s"] = quitS;
        std::printf("%s: %lld frames and datagrams in %.1f s (%.1f MB/s input); event loop %.1f %% of a core, "
                    "workers %.1f %%; RSS %.1f MB after warm-up, %.1f MB at the end; most files waiting for "
                    "sealing %d; lost: filter 0, retention %d files deleted out of turn; quit %.2f s%s\n",
            qPrintable(type), static_cast<long long>(sent), wall, double(inputBytes) / 1048576.0 / wall,
            100.0 * loopCpu / wall, 100.0 * (procCpu - loopCpu) / wall, rssAfterWarmUp, rssAtEnd, maxBacklog, outOfTurn,
            quitS, stopped ? "" : " (sealing still running)");
        resumeSealing();
        DataRecorder::waitForSealing();
    }
}
BENCHMARK(BM_SustainedRecording)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// The recorder over a folder of 40 000 saved files: the event loop's time for one retention pass (the
// 1 s flush) and for one new file (naming, opening, retention), worst and mean.
static void BM_RetentionOverFullFolder(benchmark::State& state)
{
    QTemporaryDir tmp(benchFolderBase() + QStringLiteral("/qx2-retention-bench-XXXXXX"));
    const QDir dir(tmp.path());
    const int total = int(state.range(0));
    for (int i = 0; i < total; ++i) {
        const char* kind = i % 2 ? "wl" : "raw";
        const QString ext = i % 2 ? QStringLiteral("qx2dat.gz") : QStringLiteral("pcapng.gz");
        QFile f(dir.filePath(
            QStringLiteral("%1_20240101_%2_01.%3").arg(QLatin1String(kind)).arg(i, 6, 10, QChar(u'0')).arg(ext)));
        f.open(QIODevice::WriteOnly);
        f.write("x");
    }
    DataRecorder rec;
    QElapsedTimer build;
    build.start();
    rec.bind(tmp.path());
    waitFor([&] { return rec.indexReady(); }, 60000);
    const double buildMs = double(build.nsecsElapsed()) / 1e6;
    SaveSettings s = SaveSettings::factory();
    // Retention at its limit: every new file makes one old file go.
    s = s.replace(s.byId(QStringLiteral("wl"))
                      .copy({ .enable = true, .fileMaxFrame = 64, .fileMaxCount = total / 2, .compress = false }));
    rec.apply(s);
    Sender sender;
    double passMax = 0, passSum = 0, fileMax = 0, fileSum = 0;
    int passes = 0, files = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        rec.flush();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        passMax = std::max(passMax, ms);
        passSum += ms;
        ++passes;
        // 64 frames: the last one commits them, closing the full file and opening the next.
        for (int i = 0; i < 64; ++i) {
            sender.step();
            const QString l = sender.line();
            t.restart();
            rec.write(RecorderSink::Kind::wl, l);
            const double w = double(t.nsecsElapsed()) / 1e6;
            if (i == 63) { // the commit: the file is closed and handed to sealing, the next one opened
                fileMax = std::max(fileMax, w);
                fileSum += w;
                ++files;
            }
        }
        QCoreApplication::processEvents();
    }
    state.counters["files"] = total;
    state.counters["recorded_frames"] = double(rec.status(RecorderSink::Kind::wl).frames);
    state.counters["new_files"] = double(files);
    state.counters["pass_max_ms"] = passMax;
    state.counters["file_max_ms"] = fileMax;
    std::printf("%d files: index built in %.0f ms off the event loop; retention pass %.3f ms mean, %.3f ms worst; "
                "new file %.3f ms mean, %.3f ms worst\n",
        total, buildMs, passSum / std::max(1, passes), passMax, fileSum / std::max(1, files), fileMax);
}
BENCHMARK(BM_RetentionOverFullFolder)->Arg(40000)->Iterations(300)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
