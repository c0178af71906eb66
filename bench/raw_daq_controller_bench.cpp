// The receive pipeline: (a) in process, from the read handler's entry to the listeners;
// (b) end to end over 127.0.0.1, a bounded sender against a listening controller, without and with the
// recorder writing files.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include "bench/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Peaks kPeakStepPm apart from 1540000 pm, so that 64 of them stay within the frame's 16-bit range.
constexpr int kPeakStepPm = 500;

QByteArray wlDatagram(int channels, int peaks, int seq)
{
    QByteArray d("\xFF\xFF\x00\x00", 4);
    d += char(channels);
    for (int c = 0; c < channels; ++c)
        d += char(peaks);
    for (int i = 0; i < channels * peaks; ++i) {
        const int v = 30000 + kPeakStepPm * i + (seq & 7);
        d += char(v & 0xFF);
        d += char(v >> 8);
    }
    return d;
}

long peakRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

using qx::bench::freePort;
using qx::bench::kSender;

// Armed for wavelength lines and raw datagrams, and keeps nothing: the cost of building the lines.
struct DiscardingSink : qx::RecorderSink {
    qint64 chars = 0;
    bool armed(Kind k) const override { return k == Kind::wl || k == Kind::raw; }
    void write(Kind, const QString& line) override { chars += line.size(); }
    void writeRaw(const QString&, quint16, QByteArrayView bytes, qint64) override { chars += bytes.size(); }
    void rawEvent(const QString&, const QString&, std::optional<qint64>, Severity) override { }
    void noteRawDrop(LossStage, qint64, std::optional<qint64>) override { }
    void suspend() override { }
    void close() override { }
    void setListenPort(int) override { }
    void setListening(bool) override { }
    void setCounters(Counters) override { }
};

// One real sensor per peak of wlDatagram(4, 16, ·): a ±200 pm window around its peak, a quadratic
// formula and the factory alarm record.
QString sensorsFor64Peaks()
{
    qx::Json list = qx::Json::array();
    for (int i = 0; i < 64; ++i) {
        const double wl0 = 1510000.0 + 30000 + kPeakStepPm * i;
        list.push_back({ { "id", i + 1 }, { "channel", i / 16 + 1 }, { "alertId", 1 },
            { "pv",
                { { "wl", { { "min", wl0 - 200 }, { "max", wl0 + 200 } } }, { "fun", "a*x*x + k*x*tc + t0" },
                    { "unit", "℃" },
                    { "var",
                        { { { "tc", 1.0 } }, { { "t0", 25.0 } }, { { "wl0", wl0 } }, { { "k", 0.1 } },
                            { { "a", 1e-6 } } } } } } });
    }
    return QString::fromStdString(list.dump());
}

void pipeline(benchmark::State& state, bool allPagesLive, bool buildLines = false, bool sensors = false)
{
    qx::RawDaqController c;
    if (buildLines)
        c.setRecorder(std::make_unique<DiscardingSink>());
    c.sourceFilter().restoreSourceLock(QString(), false);
    c.setSyncData(allPagesLive);
    if (sensors) {
        c.setActivePage(QStringLiteral("pv"));
        c.installSensors(sensorsFor64Peaks());
    }
    qint64 notified = 0;
    QObject::connect(&c, &qx::RawDaqController::changed, [&] { ++notified; });
    QList<QByteArray> ds;
    for (int i = 0; i < 8; ++i)
        ds << wlDatagram(4, 16, i);
    std::size_t i = 0;
    for (auto _ : state)
        c.ingest(ds[int(i++ & 7)], kSender, 5000);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * ds[0].size());
    state.counters["notified"] = double(notified);
    if (sensors) {
        const auto& points = c.liveData().pv->points;
        state.counters["pv_valid"]
            = double(std::count_if(points.begin(), points.end(), [](const qx::PvPoint& p) { return p.valid; }));
        state.counters["pv_shown"] = double(c.counters().pvCount);
    }
    state.counters["peak_rss_kb"] = double(peakRssKb());
}

void BM_PipelineWlPage(benchmark::State& state) { pipeline(state, false); }
void BM_PipelineAllPagesLive(benchmark::State& state) { pipeline(state, true); }
void BM_PipelineWlLinesBuilt(benchmark::State& state) { pipeline(state, false, true); }
// The physical-quantity page shown with 64 sensors matching all 64 peaks of every datagram.
void BM_Pipeline64Sensors(benchmark::State& state) { pipeline(state, false, false, true); }

// Sends count 4×16-peak wavelength datagrams from kSender to the port on 127.0.0.1, paced at ratePerSec
// (0: as fast as possible), for at most 10 s.
void sendBounded(quint16 port, int count, int ratePerSec, std::atomic<qint64>& sent, std::atomic<bool>& done)
{
    sockaddr_in to {};
    const int fd = qx::bench::senderSocket(port, to);
    const QByteArray d = wlDatagram(4, 16, 0);
    const auto t0 = std::chrono::steady_clock::now();
    const auto deadline = t0 + std::chrono::seconds(10);
    for (int i = 0; i < count && std::chrono::steady_clock::now() < deadline; ++i) {
        if (ratePerSec > 0) {
            const auto due = t0 + std::chrono::nanoseconds(qint64(i) * 1000000000 / ratePerSec);
            while (std::chrono::steady_clock::now() < due) { }
        }
        if (::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
            ++sent;
    }
    ::close(fd);
    done = true;
}

struct StreamFigures {
    qint64 sent = 0;
    qint64 received = 0;
    double secs = 0;
    qint64 kernelDrops = 0; // what the controller counted as dropped by the system, read after stop
};

// Streams at a listening controller from a sender thread while this thread's event loop reads, then
// lets the socket drain what is still queued, bounded in time.
StreamFigures stream(qx::RawDaqController& c, int count, int ratePerSec)
{
    std::atomic<bool> done { false };
    std::atomic<qint64> sent { 0 };
    const quint16 port = quint16(c.settings().listenPort);
    std::thread sender([&] { sendBounded(port, count, ratePerSec, sent, done); });
    QElapsedTimer t;
    t.start();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QElapsedTimer tail;
    tail.start();
    while (c.counters().linkPackets < sent && tail.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    sender.join();
    return { sent, c.counters().linkPackets, double(t.nsecsElapsed()) / 1e9 };
}

void report(benchmark::State& state, const StreamFigures& f)
{
    state.SetIterationTime(f.secs);
    state.counters["sent"] = double(f.sent);
    state.counters["received"] = double(f.received);
    state.counters["loss"] = double(f.sent - f.received);
    state.counters["kernel_drop"] = double(f.kernelDrops);
    state.counters["sent_per_s"] = double(f.sent) / f.secs;
    state.counters["received_per_s"] = double(f.received) / f.secs;
    state.counters["peak_rss_kb"] = double(peakRssKb());
}

qx::RawDaqController::Options loopbackOptions()
{
    qx::RawDaqController::Options o;
    o.replyPort = 0;
    o.localIpv4 = [] { return QStringList {}; };
    return o;
}

// The sender runs in its own thread; the controller reads on this thread's event loop.
void endToEnd(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int ratePerSec = int(state.range(1)); // 0: as fast as possible
    for (auto _ : state) {
        qx::RawDaqController c(loopbackOptions());
        c.sourceFilter().restoreSourceLock(QString(), false);
        if (!c.start(int(freePort()))) {
            state.SkipWithError("cannot listen");
            return;
        }
        c.setActivePage(QStringLiteral("stats"));
        StreamFigures f = stream(c, count, ratePerSec);
        c.stop();
        f.kernelDrops = c.counters().kernelDrops;
        report(state, f);
    }
}

// As endToEnd, with the real recorder writing the raw capture and the wavelength lines into a tmpfs
// folder; files are sealed (gz) in the recorder's worker.
void endToEndRecorded(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int ratePerSec = int(state.range(1));
    for (auto _ : state) {
        QTemporaryDir dir(QStringLiteral("/dev/shm/qx_bench_XXXXXX"));
        if (!dir.isValid()) {
            state.SkipWithError("no folder in /dev/shm");
            return;
        }
        StreamFigures f;
        qint64 wlLines = 0;
        {
            qx::RawDaqController c(loopbackOptions());
            auto owned = std::make_unique<qx::DataRecorder>();
            qx::DataRecorder* rec = owned.get();
            c.setRecorder(std::move(owned));
            rec->bind(dir.path());
            qx::SaveSettings s = qx::SaveSettings::factory();
            s = s.replace(s.byId(QStringLiteral("wl")).copy({ .enable = true, .compressType = QStringLiteral("gz") }));
            s = s.replace(s.byId(QStringLiteral("raw")).copy({ .enable = true, .compressType = QStringLiteral("gz") }));
            rec->apply(s);
            c.sourceFilter().restoreSourceLock(QString(), false);
            if (!c.start(int(freePort()))) {
                state.SkipWithError("cannot listen");
                return;
            }
            c.setActivePage(QStringLiteral("stats"));
            f = stream(c, count, ratePerSec);
            rec->flush();
            wlLines = rec->status(qx::RecorderSink::Kind::wl).frames;
            c.stop();
            f.kernelDrops = c.counters().kernelDrops;
        }
        // The controller's recorder has closed its files; the folder goes once they are sealed.
        qx::DataRecorder::waitForSealing();
        report(state, f);
        qint64 bytes = 0;
        const QFileInfoList files = QDir(dir.path()).entryInfoList(QDir::Files);
        for (const QFileInfo& fi : files)
            bytes += fi.size();
        state.counters["files"] = double(files.size());
        state.counters["disk_kb"] = double(bytes) / 1024.0;
        state.counters["wl_lines_last_file"] = double(wlLines);
    }
}

} // namespace

BENCHMARK(BM_PipelineWlPage);
BENCHMARK(BM_PipelineAllPagesLive);
BENCHMARK(BM_PipelineWlLinesBuilt);
BENCHMARK(BM_Pipeline64Sensors);
BENCHMARK(endToEnd)
    ->Name("BM_EndToEnd")
    ->Args({ 200000, 0 })
    ->Args({ 200000, 50000 })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(endToEndRecorded)
    ->Name("BM_EndToEndRecorded")
    ->Args({ 100000, 50000 })
    ->Args({ 100000, 0 })
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A core application is needed for the socket notifiers of the end-to-end run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("targets: above 500000 datagrams/s in process with the engine and recording off (BM_PipelineWlPage), "
                "above 150000 with 64 real sensors (BM_Pipeline64Sensors); "
                "no loss at 50000/s end to end with the raw capture and the wavelength lines recorded in a tmpfs "
                "folder (BM_EndToEndRecorded)\n");
    return 0;
}
