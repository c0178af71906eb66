// The receive pipeline: (a) in process, from the read handler's entry to the listeners;
// (b) end to end over 127.0.0.1, a bounded sender against a listening controller.
#include "qx_mobile/services/rawdaq/raw_daq_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

QByteArray wlDatagram(int channels, int peaks, int seq)
{
    QByteArray d("\xFF\xFF\x00\x00", 4);
    d += char(channels);
    for (int c = 0; c < channels; ++c)
        d += char(peaks);
    for (int i = 0; i < channels * peaks; ++i) {
        const int v = 30000 + 613 * i + (seq & 7);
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

const quint32 kSender = (127u << 24) | 2u;

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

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

void pipeline(benchmark::State& state, bool allPagesLive, bool buildLines = false)
{
    qx::RawDaqController c;
    if (buildLines)
        c.setRecorder(std::make_unique<DiscardingSink>());
    c.restoreSourceLock(QString(), false);
    c.setSyncData(allPagesLive);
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
    state.counters["peak_rss_kb"] = double(peakRssKb());
}

void BM_PipelineWlPage(benchmark::State& state) { pipeline(state, false); }
void BM_PipelineAllPagesLive(benchmark::State& state) { pipeline(state, true); }
void BM_PipelineWlLinesBuilt(benchmark::State& state) { pipeline(state, false, true); }

// The sender runs in its own thread; the controller reads on this thread's event loop.
void endToEnd(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int ratePerSec = int(state.range(1)); // 0: as fast as possible
    for (auto _ : state) {
        qx::RawDaqController::Options o;
        o.replyPort = 0;
        o.localIpv4 = [] { return QStringList {}; };
        qx::RawDaqController c(o);
        c.restoreSourceLock(QString(), false);
        if (!c.start(int(freePort()))) {
            state.SkipWithError("cannot listen");
            return;
        }
        const quint16 port = quint16(c.listenPort());
        qint64 received = 0;
        QObject::connect(&c, &qx::RawDaqController::changed, [&] { received = c.linkPackets(); });
        c.setActivePage(QStringLiteral("stats"));

        std::atomic<bool> done { false };
        std::atomic<qint64> sent { 0 };
        std::thread sender([&] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in from {};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(kSender);
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
        });
        QElapsedTimer t;
        t.start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Let the socket drain what is still queued, bounded in time.
        QElapsedTimer tail;
        tail.start();
        while (c.linkPackets() < sent && tail.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        sender.join();
        const double secs = double(t.nsecsElapsed()) / 1e9;
        received = c.linkPackets();
        state.SetIterationTime(secs);
        state.counters["sent"] = double(sent);
        state.counters["received"] = double(received);
        state.counters["loss"] = double(sent - received);
        state.counters["sent_per_s"] = double(sent) / secs;
        state.counters["received_per_s"] = double(received) / secs;
        state.counters["peak_rss_kb"] = double(peakRssKb());
        c.stop();
    }
}

} // namespace

BENCHMARK(BM_PipelineWlPage);
BENCHMARK(BM_PipelineAllPagesLive);
BENCHMARK(BM_PipelineWlLinesBuilt);
BENCHMARK(endToEnd)
    ->Name("BM_EndToEnd")
    ->Args({ 200000, 0 })
    ->Args({ 200000, 50000 })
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
    std::printf("not measured yet: 64 real sensors (needs the engine) and end to end with files written (needs the "
                "recorder)\n");
    return 0;
}
