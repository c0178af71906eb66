// Sustained recording in real time, end to end: a sender thread sends 50 000 datagrams a second of 64 noisy
// peaks over loopback to a listening controller whose recorder writes wl + raw into a tmpfs folder
// pre-filled with old files, so retention deletes one on every new file; sealed as gz and as xz in the
// workers. Reports datagrams lost at each stage (kernel, filter, recorder, retention) counted back from the
// files, sealing backlog and RSS over time, and the quit time. The run lasts 20 s; set
// QX_RECORDER_BENCH_SECONDS=3600 for the hour. Also: retention and new files over a folder of 40 000 saved
// files.
//
// The same binary serves a check of the real program: "--send=PORT [--seconds=N] [--rate=R]" only sends,
// "--count=FOLDER" counts what a folder holds.
#include "qx_mobile/platform/in_process_messenger.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace qx;
using qx::bench::LoadSender;
using qx::bench::WireFrames;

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

// The heap's bytes in use and its free bytes not given back, in MB: growth of the first is held memory,
// of the second fragmentation.
std::pair<double, double> heapMb()
{
    const struct mallinfo2 m = mallinfo2();
    return { double(m.uordblks + m.hblkhd) / 1048576.0, double(m.fordblks) / 1048576.0 };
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

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

int runSeconds() { return envInt("QX_RECORDER_BENCH_SECONDS", 20); }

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

// QX_RECORDER_BENCH_DIR puts the folder elsewhere, for runs that would not fit in memory.
QString benchFolderBase()
{
    const QString given = qEnvironmentVariable("QX_RECORDER_BENCH_DIR");
    if (!given.isEmpty())
        return given;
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

// What a data folder holds, read back with the project's readers: the run's files (not named "old_…") by
// kind, and the old files the folder was filled with.
struct FolderCount {
    qint64 wlFrames = 0;
    qint64 datagrams = 0;
    std::map<int, qint64> losses; // by loss stage as recorded in the captures
    int wlFiles = 0, rawFiles = 0, plain = 0, unreadable = 0, old = 0;
    qint64 sealedBytes = 0, plainBytes = 0;
};

// Adds what one saved file holds.
void countInto(FolderCount& c, const QString& path, const QString& name)
{
    try {
        if (isPcapngName(name)) {
            ++c.rawFiles;
            Qx2Items items = Qx2Items::open(path);
            while (auto item = items.next()) {
                if (std::holds_alternative<Qx2Datagram>(*item))
                    ++c.datagrams;
                else if (const auto* l = std::get_if<Qx2Loss>(&*item))
                    c.losses[l->stage ? int(*l->stage) : -1] += l->count;
            }
        } else {
            ++c.wlFiles;
            c.wlFrames += qint64(readDataFile(path).frames.size());
        }
    } catch (const std::exception&) {
        ++c.unreadable;
    }
}

FolderCount countOne(const QString& path, const QString& name)
{
    FolderCount c;
    countInto(c, path, name);
    return c;
}

FolderCount countFolder(const QString& folder, const QString& oldMark)
{
    FolderCount c;
    for (const SavedFile& f : listSavedFiles(folder)) {
        if (f.name.contains(oldMark)) {
            ++c.old;
            continue;
        }
        const bool sealed = !compressSuffixOf(f.name.mid(f.name.lastIndexOf(u'.') + 1)).isEmpty();
        (sealed ? c.sealedBytes : c.plainBytes) += f.size;
        c.plain += sealed ? 0 : 1;
        countInto(c, f.path, f.name);
    }
    return c;
}

qint64 lossAt(const FolderCount& c, Qx2LossStage stage)
{
    const auto it = c.losses.find(int(stage));
    return it == c.losses.end() ? 0 : it->second;
}

// Old files of both kinds, a day apart before the run, named so that countFolder tells them apart.
void prefill(const QString& folder, int perKind)
{
    const QDir dir(folder);
    const QDateTime first(QDate(2023, 1, 1), QTime(0, 0, 0));
    for (int i = 0; i < perKind; ++i) {
        const QString stamp = first.addSecs(qint64(i) * 60).toString(QStringLiteral("yyyyMMdd_HHmmss"));
        for (const char* name : { "wl_%1_01.qx2dat.gz", "raw_%1_01.pcapng.gz" }) {
            QFile f(dir.filePath(QString::fromLatin1(name).arg(stamp)));
            if (f.open(QIODevice::WriteOnly))
                f.write("old");
        }
    }
}
// Runs the event loop, with `tick` every `everyMs`, until the sender is done; then lets the controller read
// what is still queued in its socket, so the counts can be taken.
void runWhileSending(
    const LoadSender& sender, const RawDaqController& c, int everyMs, const std::function<void()>& tick)
{
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(everyMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        tick();
        if (sender.done)
            loop.quit();
    });
    timer.start();
    loop.exec();
    waitFor([&] { return c.counters().linkPackets >= sender.sent - c.counters().kernelDrops; }, 1000);
}

// A controller that sends no replies and knows no local address, with its recorder.
std::unique_ptr<RawDaqController> benchController(DataRecorder::Options recorderOptions, DataRecorder*& rec)
{
    RawDaqController::Options options;
    options.replyPort = 0;
    options.localIpv4 = [] { return QStringList {}; };
    auto c = std::make_unique<RawDaqController>(options);
    auto owned = std::make_unique<DataRecorder>(std::move(recorderOptions));
    rec = owned.get();
    c->setRecorder(std::move(owned));
    return c;
}

// The factory settings with the wl and raw jobs changed alike.
SaveSettings wlAndRaw(const SaveJob::Changes& changes)
{
    SaveSettings s = SaveSettings::factory();
    for (const char* kind : { "wl", "raw" })
        s = s.replace(s.byId(QString::fromLatin1(kind)).copy(changes));
    return s;
}

// As the program does: the settings of the last run are there when the folder's index is ready; then the
// controller listens on a free port. False when it cannot.
bool startRecording(RawDaqController& c, DataRecorder& rec, const SaveSettings& s, const QString& folder)
{
    rec.apply(s);
    rec.bind(folder);
    waitFor([&] { return rec.indexReady(); }, 30000);
    c.sourceFilter().restoreSourceLock(QString(), false);
    if (!c.start(int(qx::bench::freePort())))
        return false;
    c.setActivePage(QStringLiteral("stats"));
    return true;
}
} // namespace

// Recording in real time at 50 000 datagrams a second (64 peaks each) from a sender thread over loopback:
// the controller reads on this thread's event loop and records each datagram as a raw record and a
// wavelength line, factory rotation (60 000 frames or 20 MiB), sealed in the workers. The folder holds
// old files up to the count limit, so each new file makes an old one go. Prints sealing backlog and RSS
// every 5 s, then the losses at each stage as the files read back tell them, and the time quitting takes.
static void BM_SustainedRecording(benchmark::State& state)
{
    const int seconds = runSeconds();
    const int rate = envInt("QX_RECORDER_BENCH_RATE", kRate);
    const QString type = state.range(0) == 0 ? QStringLiteral("gz") : QStringLiteral("xz");
    // Enough old files that the run's own files stay within the count limit in the short run.
    const int oldPerKind = envInt("QX_RECORDER_BENCH_OLD", 2 * std::max(2000, seconds * 4)) / 2;
    for (auto _ : state) {
        QTemporaryDir tmp(benchFolderBase() + QStringLiteral("/qx2-recorder-bench-XXXXXX"));
        prefill(tmp.path(), oldPerKind);
        DataRecorder* rec = nullptr;
        auto c = benchController({}, rec);
        const SaveSettings s = wlAndRaw({ .enable = true,
            .fileMaxCount = oldPerKind,
            .volumeMaxMb = seconds > 300 ? 1000 : 1000000,
            .compress = true,
            .compressType = type });
        if (!startRecording(*c, *rec, s, tmp.path())) {
            state.SkipWithError("cannot listen");
            return;
        }

        double rssAfterWarmUp = 0, rssMax = 0, rssMiddle = 0, rssEnd = 0;
        const double rssStart = rssMb();
        int maxBacklog = 0, lastBacklog = 0;
        bool everBehind = false;
        qint64 sent = 0, refused = 0;
        const double loop0 = threadCpuSeconds();
        const double proc0 = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        {
            LoadSender sender(quint16(c->settings().listenPort), rate, seconds);
            qint64 lastReport = -5000;
            runWhileSending(sender, *c, 250, [&] {
                const qint64 ms = clock.elapsed();
                const SaveStatus wl = rec->status(RecorderSink::Kind::wl);
                const SaveStatus raw = rec->status(RecorderSink::Kind::raw);
                lastBacklog = wl.sealPending + wl.sealLeft + raw.sealPending + raw.sealLeft;
                maxBacklog = std::max(maxBacklog, lastBacklog);
                everBehind = everBehind || wl.sealBehind || raw.sealBehind;
                const double rss = rssMb();
                rssMax = std::max(rssMax, rss);
                if (rssAfterWarmUp == 0 && ms > 5000)
                    rssAfterWarmUp = rss;
                if (rssMiddle == 0 && ms >= seconds * 500)
                    rssMiddle = rss;
                rssEnd = rss;
                if (ms - lastReport >= 5000) {
                    lastReport = ms;
                    const auto [inUse, freeInHeap] = heapMb();
                    std::printf("  %s t=%4llds sent %lld, kernel drops %lld; files waiting for sealing %d%s; RSS %.1f "
                                "MB (heap in use %.1f, free in the heap %.1f)\n",
                        qPrintable(type), static_cast<long long>(ms / 1000), static_cast<long long>(sender.sent.load()),
                        static_cast<long long>(c->counters().kernelDrops), lastBacklog,
                        wl.sealBehind || raw.sealBehind ? " (said behind)" : "", rss, inUse, freeInHeap);
                    std::fflush(stdout);
                }
            });
            sent = sender.sent;
            refused = sender.refused;
        }
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        const double loopCpu = threadCpuSeconds() - loop0;
        const double procCpu = processCpuSeconds() - proc0;
        const qint64 received = c->counters().linkPackets;
        const qint64 kernel = c->counters().kernelDrops;

        // The program's way out: stop listening, close the files, give sealing at most 3 s.
        QElapsedTimer quit;
        quit.start();
        c->stop();
        c->dispose();
        c.reset();
        const bool stopped = stopSealing(kSealingQuitWaitMs);
        const double quitS = double(quit.nsecsElapsed()) / 1e9;
        resumeSealing();
        DataRecorder::waitForSealing();
        QCoreApplication::processEvents();

        const FolderCount f = countFolder(tmp.path(), QStringLiteral("_2023"));
        const int outOfTurn = holes(tmp.path(), QStringLiteral("wl")) + holes(tmp.path(), QStringLiteral("raw"));
        const qint64 lostRecorder = received - f.datagrams;
        state.counters["sent"] = double(sent);
        state.counters["lost_kernel"] = double(kernel);
        state.counters["lost_recorder"] = double(lostRecorder);
        state.counters["wl_missing"] = double(received - f.wlFrames);
        state.counters["max_backlog"] = maxBacklog;
        state.counters["rss_max_MB"] = rssMax;
        state.counters["peak_rss_MB"] = peakRssMb();
        state.counters["quit_s"] = quitS;
        std::printf("%s: sent %lld datagrams in %.1f s (%.0f/s; %lld refused by the sender's socket); received %lld; "
                    "in the files: %lld datagrams in %d captures, %lld wavelength lines in %d files (%d left plain, "
                    "sealed %.0f MB, plain %.0f MB)\n",
            qPrintable(type), static_cast<long long>(sent), wall, double(sent) / wall, static_cast<long long>(refused),
            static_cast<long long>(received), static_cast<long long>(f.datagrams), f.rawFiles,
            static_cast<long long>(f.wlFrames), f.wlFiles, f.plain, double(f.sealedBytes) / 1048576.0,
            double(f.plainBytes) / 1048576.0);
        std::printf("%s: lost: kernel %lld (recorded in the captures %lld), filter %lld, recorder %lld, retention %d "
                    "files out of turn, %d unreadable; old files %d of %d left (the rest made room)\n",
            qPrintable(type), static_cast<long long>(kernel), static_cast<long long>(lossAt(f, Qx2LossStage::kernel)),
            static_cast<long long>(lossAt(f, Qx2LossStage::filter)), static_cast<long long>(lostRecorder), outOfTurn,
            f.unreadable, f.old, 2 * oldPerKind);
        std::printf("%s: sealing backlog at most %d files, %d at the end%s; RSS %.1f MB after warm-up, %.1f MB at "
                    "most; event loop %.1f %% of a core, workers %.1f %%; quit %.2f s%s\n",
            qPrintable(type), maxBacklog, lastBacklog, everBehind ? " (the status said behind)" : "", rssAfterWarmUp,
            rssMax, 100.0 * loopCpu / wall, 100.0 * (procCpu - loopCpu) / wall, quitS,
            stopped ? "" : " (sealing still running)");
        state.counters["rss_growth_last_half_MB"] = rssEnd - rssMiddle;
        std::printf("%s: RSS %.1f MB at the start, %.1f MB in the middle, %.1f MB at the end: %+.1f MB over the last "
                    "half (%d s at %d datagrams/s, %d old files)\n",
            qPrintable(type), rssStart, rssMiddle, rssEnd, rssEnd - rssMiddle, seconds, rate, 2 * oldPerKind);
        std::fflush(stdout);
    }
}
BENCHMARK(BM_SustainedRecording)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// Recording onto a small volume at 50 000 datagrams a second, wl + raw sealed as gz, 5 MiB files: the disk
// share is answered from the bytes the folder holds against a volume of QX_RECORDER_BENCH_VOLUME_MB (200 by
// default), and a write that would not fit fails as on a full disk. Only the disk share prunes (limit 90 %,
// or 99 % so that the volume fills and writing stalls). A watcher reads every sealed file once, so what
// retention deleted is counted too: each datagram received is in a file left, in a file deleted, or counted
// as a write loss. A file that goes while no answer since the last look said the share was at the limit is
// counted as deleted under the limit.
static void BM_SmallVolume(benchmark::State& state)
{
    const int seconds = runSeconds();
    const int limit = int(state.range(0));
    const qint64 volume = qint64(envInt("QX_RECORDER_BENCH_VOLUME_MB", 200)) * 1048576;
    for (auto _ : state) {
        QTemporaryDir tmp(benchFolderBase() + QStringLiteral("/qx2-small-volume-XXXXXX"));
        const QDir dir(tmp.path());
        auto folderBytes = [&] {
            qint64 n = 0;
            for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden))
                n += f.size();
            return n;
        };
        qint64 listed = 0, since = 0; // the folder's bytes at the last look, and written through the hook since
        int shareSeen = 0; // the highest share answered since the watcher's last look, and the one before it
        int lastShare = 0;
        int answers = 0;
        InProcessMessenger messenger;
        messenger.setHandler(QStringLiteral("qx_mobile/disk"), [&](const QString&, const QVariant&, ReplyFn reply) {
            listed = folderBytes();
            since = 0;
            const int share = int((listed * 100 + volume - 1) / volume);
            shareSeen = std::max(shareSeen, share);
            lastShare = share;
            ++answers;
            reply(MethodReply::success(share));
        });
        qint64 refusedWrites = 0;
        DataRecorder::Options ro;
        ro.messenger = &messenger;
        ro.writeFault = [&](const QString&, qint64 bytes) {
            if (listed + since + bytes > volume) {
                ++refusedWrites;
                return ENOSPC;
            }
            since += bytes;
            return 0;
        };
        DataRecorder* rec = nullptr;
        auto c = benchController(ro, rec);
        const SaveSettings s = wlAndRaw({ .enable = true,
            .fileMaxMb = 5,
            .fileMaxCount = 10000,
            .volumeMaxMb = 102400,
            .diskLimit = limit,
            .compress = true,
            .compressType = QStringLiteral("gz") });
        if (!startRecording(*c, *rec, s, tmp.path())) {
            state.SkipWithError("cannot listen");
            return;
        }

        // Sealed files are read once in a worker; a file of the run that goes afterwards was deleted.
        std::map<QString, std::pair<qint64, qint64>> seen; // name → datagrams, lines
        QSet<QString> reading;
        std::mutex lock;
        std::map<QString, std::pair<qint64, qint64>> read; // filled by the workers
        QSet<QString> before, deleted; // sealed files at the last look; those gone since
        qint64 deletedDatagrams = 0, deletedLines = 0, underLimit = 0, stalls = 0;
        bool wasFailing = false;
        auto look = [&] {
            QSet<QString> now;
            for (const SavedFile& f : listSavedFiles(tmp.path()))
                if (f.name.endsWith(QLatin1String(".gz")))
                    now.insert(f.name);
            bool gone = false;
            for (const QString& name : before)
                if (!now.contains(name)) {
                    deleted.insert(name);
                    gone = true;
                }
            before = now;
            if (gone && shareSeen < limit)
                ++underLimit;
            // A deletion acts on an answer given before this look.
            shareSeen = lastShare;
            {
                const std::lock_guard<std::mutex> g(lock);
                for (auto& [name, counts] : read)
                    seen[name] = counts;
                read.clear();
            }
            for (auto it = seen.begin(); it != seen.end();) {
                if (!deleted.contains(it->first)) {
                    ++it;
                    continue;
                }
                deletedDatagrams += it->second.first;
                deletedLines += it->second.second;
                it = seen.erase(it);
            }
            for (const QString& name : now) {
                if (!name.endsWith(QLatin1String(".gz")) || seen.count(name) || reading.contains(name))
                    continue;
                reading.insert(name);
                QThreadPool::globalInstance()->start([&, name, path = dir.filePath(name)] {
                    const FolderCount one = countOne(path, name);
                    const std::lock_guard<std::mutex> g(lock);
                    read[name] = { one.datagrams, one.wlFrames };
                });
            }
            const bool failing = rec->status(RecorderSink::Kind::raw).fault.has_value()
                || rec->status(RecorderSink::Kind::wl).fault.has_value();
            stalls += failing && !wasFailing ? 1 : 0;
            wasFailing = failing;
        };
        qint64 sent = 0;
        {
            LoadSender sender(quint16(c->settings().listenPort), kRate, seconds);
            runWhileSending(sender, *c, 100, look);
            sent = sender.sent;
        }
        const qint64 received = c->counters().linkPackets;
        const qint64 kernel = c->counters().kernelDrops;
        const SaveStatus wl = rec->status(RecorderSink::Kind::wl);
        const SaveStatus raw = rec->status(RecorderSink::Kind::raw);
        const bool stillFailing = wl.fault || raw.fault;
        c->stop();
        DataRecorder::waitForSealing();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        look();
        QThreadPool::globalInstance()->waitForDone();
        look();
        const qint64 writeLost = rec->status(RecorderSink::Kind::raw).unwritten;
        const qint64 wlLost = rec->status(RecorderSink::Kind::wl).unwritten;
        c->dispose();
        c.reset();
        const FolderCount f = countFolder(tmp.path(), QStringLiteral("_2023"));
        const qint64 recorded = f.datagrams + deletedDatagrams;
        state.counters["sent"] = double(sent);
        state.counters["recorded"] = double(recorded);
        state.counters["write_lost"] = double(writeLost);
        state.counters["deleted"] = double(deletedDatagrams);
        state.counters["deleted_under_limit"] = double(underLimit);
        std::printf(
            "limit %d %%, volume %lld MB: sent %lld datagrams, received %lld (kernel drops %lld); recorded %lld "
            "(%lld in the %d captures left, %lld in %lld files deleted by retention); write losses %lld "
            "(loss records in the captures left %lld); unaccounted %lld; wavelength lines %lld left, %lld "
            "deleted, %lld not written; %lld writes refused in %lld stalls%s; %d share answers; deletions "
            "while the share was under the limit: %lld\n",
            limit, static_cast<long long>(volume / 1048576), static_cast<long long>(sent),
            static_cast<long long>(received), static_cast<long long>(kernel), static_cast<long long>(recorded),
            static_cast<long long>(f.datagrams), f.rawFiles, static_cast<long long>(deletedDatagrams),
            static_cast<long long>(deleted.size()), static_cast<long long>(writeLost),
            static_cast<long long>(lossAt(f, Qx2LossStage::ring)),
            static_cast<long long>(received - recorded - writeLost), static_cast<long long>(f.wlFrames),
            static_cast<long long>(deletedLines), static_cast<long long>(wlLost), static_cast<long long>(refusedWrites),
            static_cast<long long>(stalls), stillFailing ? " (still failing at the end)" : "", answers,
            static_cast<long long>(underLimit));
        std::fflush(stdout);
    }
}
BENCHMARK(BM_SmallVolume)->Arg(90)->Arg(99)->Iterations(1)->Unit(benchmark::kSecond);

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

// "--send=PORT [--seconds=N] [--rate=R]": sends realistic frames to 127.0.0.1 and prints what it sent.
// "--count=FOLDER": prints what the folder's saved files hold (old files are the ones of 2023).
int runTool(int argc, char** argv)
{
    QString send, count;
    double seconds = 180;
    int rate = kRate;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QLatin1String("--send=")))
            send = a.mid(7);
        else if (a.startsWith(QLatin1String("--count=")))
            count = a.mid(8);
        else if (a.startsWith(QLatin1String("--seconds=")))
            seconds = a.mid(10).toDouble();
        else if (a.startsWith(QLatin1String("--rate=")))
            rate = a.mid(7).toInt();
    }
    if (!send.isEmpty()) {
        qint64 sent = 0, refused = 0;
        {
            LoadSender sender(quint16(send.toUInt()), rate, seconds);
            while (!sender.done)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sent = sender.sent;
            refused = sender.refused;
        }
        std::printf("sent %lld datagrams in %.0f s, %lld refused\n", static_cast<long long>(sent), seconds,
            static_cast<long long>(refused));
        return 0;
    }
    const FolderCount f = countFolder(count, QStringLiteral("_2023"));
    std::printf("datagrams %lld in %d captures; wavelength lines %lld in %d files; %d left plain; %d unreadable; "
                "losses kernel %lld filter %lld paused %lld write %lld; old files %d; out of turn %d; sealed %.0f MB, "
                "plain %.0f "
                "MB\n",
        static_cast<long long>(f.datagrams), f.rawFiles, static_cast<long long>(f.wlFrames), f.wlFiles, f.plain,
        f.unreadable, static_cast<long long>(lossAt(f, Qx2LossStage::kernel)),
        static_cast<long long>(lossAt(f, Qx2LossStage::filter)),
        static_cast<long long>(lossAt(f, Qx2LossStage::paused)), static_cast<long long>(lossAt(f, Qx2LossStage::ring)),
        f.old, holes(count, QStringLiteral("wl")) + holes(count, QStringLiteral("raw")),
        double(f.sealedBytes) / 1048576.0, double(f.plainBytes) / 1048576.0);
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--send=", 7) == 0 || qstrncmp(argv[i], "--count=", 8) == 0)
            return runTool(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
