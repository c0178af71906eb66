// The raw-stream and statistics tabs under load: the GUI thread's share of one core while a
// sender streams 50 000 datagrams/s over loopback (varying wavelength frames with a text reply
// now and then), with 500 datagrams kept for the raw list. Without the tab the figure is the
// controller's own receive pipeline for that page, so the tab's share is the difference.
#include "bench/bench_support.h"
#include "qx_mobile/pages/raw/raw_stats_tab.h"
#include "qx_mobile/pages/raw/raw_stream_tab.h"
#include "qx_mobile/theme/qx_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Created once and never deleted, so it outlives every widget of the benchmarks.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "raw_tabs_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Leaves out the sender, which runs in a thread of its own, so a difference of two readings is the
// GUI thread's work only.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A wavelength frame of 4 channels with a varying number of peaks, or a text reply.
QByteArray datagram(std::mt19937& rng, qint64 seq)
{
    // Number 0 is a text reply too. Among the 4096 datagrams the sender prepares, 43 are text: 0,
    // 97, and so on up to 4074.
    if (seq % 97 == 0)
        return QByteArray("*chw!;OK seq=") + QByteArray::number(seq);
    std::uniform_int_distribution<int> peaks(1, 8), jitter(-30, 30);
    // The length is given because the literal holds zero bytes and would otherwise end after two.
    // The fifth byte is the channel count, followed by one peak count per channel.
    QByteArray d("\xFF\xFF\x00\x00\x04", 5);
    int n[4];
    for (int& k : n) {
        k = peaks(rng);
        d += char(k);
    }
    for (int c = 0; c < 4; ++c)
        for (int p = 0; p < n[c]; ++p) {
            // The largest value is 30000 + 2400 * 7 + 700 * 3 + 30 = 48930, so two bytes always
            // suffice. The low byte goes first: 30000 is 0x7530 and is sent as 0x30, 0x75.
            const int v = 30000 + 2400 * p + 700 * c + jitter(rng);
            d += char(v & 0xFF);
            d += char(v >> 8);
        }
    // With 4 to 32 peaks in all, a frame is 9 + 2 * peaks + 2 bytes long, that is 19 to 75.
    return d + QByteArray("\xFF\xFF", 2);
}

// Bursts of 50 datagrams each millisecond.
class Sender {
public:
    explicit Sender(int port)
        : thread_([this, port] { run(port); })
    { }
    ~Sender() { stop(); }
    // The flag is looked at between bursts, so the join waits for the current one to finish. The
    // total is read after the join and is final. A second call, as from the destructor, finds
    // nothing to join and returns the same number.
    qint64 stop()
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
        return sent_;
    }

private:
    void run(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::mt19937 rng(3);
        std::vector<QByteArray> ds;
        // Everything is built before the schedule starts, so that generating datagrams does not
        // slow the sending.
        for (int i = 0; i < 4096; ++i)
            ds.push_back(datagram(rng, i));
        auto next = std::chrono::steady_clock::now();
        for (qint64 i = 0; run_;) {
            for (int k = 0; k < 50; ++k, ++i) {
                const QByteArray& d = ds[std::size_t(i % 4096)];
                ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                ++sent_;
            }
            // The deadline advances from the previous deadline, not from the present time. After a
            // late burst the next sleeps are shorter or return at once, which holds the average at
            // 50 * 1000 = 50 000 a second.
            next += std::chrono::microseconds(1000);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }
    std::atomic<bool> run_ { true };
    std::atomic<qint64> sent_ { 0 };
    // Must stay the last member: the thread starts in the constructor's initialiser list and uses
    // the two atomics, which have to be initialised by then.
    std::thread thread_;
};

void BM_RawTabCpuShare(benchmark::State& state)
{
    app();
    const bool stats = state.range(0) != 0;
    const bool withTab = state.range(1) != 0;
    for (auto _ : state) {
        QWidget root;
        qx::QxTheme::light().apply(&root);
        auto* daq = new qx::RawDaqController(&root);
        daq->sourceFilter().restoreSourceLock(QString(), false);
        daq->setRawLimit(500);
        daq->setActivePage(stats ? QStringLiteral("stats") : QStringLiteral("raw"));
        if (!daq->start(qx::bench::freePort())) {
            state.SkipWithError("cannot listen");
            return;
        }
        if (withTab) {
            // The casts give both branches of the conditional one common type. The tab has to
            // exist before root.show(), since a child added to a window already shown stays
            // hidden.
            QWidget* tab = stats ? static_cast<QWidget*>(new qx::RawStatsTab(daq, {}, {}, {}, &root))
                                 : static_cast<QWidget*>(new qx::RawStreamTab(daq, {}, {}, &root));
            tab->resize(1280, 720);
        }
        root.resize(1280, 720);
        root.show();
        Sender sender(daq->settings().listenPort);
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(4000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = threadCpuSeconds() - cpu0;
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        // Both clocks have been read by now, so waiting for the sender's thread does not count.
        const qint64 sent = sender.stop();
        state.counters["gui_cpu_share_pct"] = 100.0 * cpu / secs;
        state.counters["datagrams_per_s"] = double(sent) / secs;
        state.counters["received_per_s"] = double(daq->counters().linkPackets + daq->counters().rawCount) / secs;
        daq->stop();
    }
}
// Subtract {0, 0} from {0, 1} for the raw tab, and {1, 0} from {1, 1} for the statistics tab.
BENCHMARK(BM_RawTabCpuShare)
    ->ArgNames({ "stats", "tab" })
    ->Args({ 0, 1 })
    ->Args({ 1, 1 })
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
