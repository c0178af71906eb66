// The high-speed page under load: paint time of both plots at 1280 × 720 in both looks, and a sender
// streaming 36 channels at 50 kHz over loopback into a capture run: frames sent, taken by the page and
// written to the file, the frames lost, and the GUI thread's share of one core.
#include "bench/bench_support.h"
#include "qx_mobile/pages/raw/hs_page.h"
#include "qx_mobile/pages/raw/hs_plots.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/theme/qx_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <random>
#include <sys/socket.h>
#include <thread>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "hs_page_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Frame n of an accelerometer-like stream: per channel a tone of its own, a slow sway and noise, so
// that no two frames repeat. Ends with the marker of the next frame, as the instrument's stream does.
class Frames {
public:
    explicit Frames(int channels)
        : channels_(channels)
    { }
    QByteArray next()
    {
        QByteArray d("\xFF\xFF\x00\x00", 4);
        d += char(channels_);
        for (int c = 0; c < channels_; ++c)
            d += char(1);
        const double t = double(n_++) / 50000.0;
        for (int c = 0; c < channels_; ++c) {
            const double v = 20000 + 1000 * c % 30000 + 300 * std::sin(2 * M_PI * (120 + 37 * c) * t)
                + 80 * std::sin(2 * M_PI * 1.2 * t + c) + noise_(gen_);
            const int pm = std::clamp(int(std::lround(v)), 0, 65000);
            d += char(pm & 0xFF);
            d += char(pm >> 8);
        }
        d += QByteArray("\xFF\xFF", 2);
        return d;
    }

private:
    int channels_;
    qint64 n_ = 0;
    std::mt19937 gen_ { 3 };
    std::normal_distribution<double> noise_ { 0.0, 15.0 };
};

qx::HsPage::Options pageOptions(const QString& folder)
{
    qx::HsPage::Options o;
    o.folder = [folder] { return std::optional<QString>(folder); };
    return o;
}

// Paints of the two plots after each 50 ms of a 50 kHz stream of 36 channels, two of them shown.
void BM_HsPlotsPaint(benchmark::State& state)
{
    app();
    const bool scope = state.range(0) != 0;
    QTemporaryDir dir;
    QWidget root;
    qx::QxTheme::light().apply(&root);
    auto* daq = new qx::RawDaqController(&root);
    daq->restoreSourceLock(QString(), false);
    daq->setActivePage(QStringLiteral("hs"));
    qx::RawDaqController::TrendSettings trend;
    trend.style = scope ? QStringLiteral("scope") : QStringLiteral("basic");
    daq->setTrend(trend);
    auto o = pageOptions(dir.path());
    o.ownTimer = false;
    auto* page = new qx::HsPage(daq, nullptr, o, &root);
    page->resize(1280, 720);
    root.resize(1280, 720);
    page->startCapture();
    page->specView()->setHover(QPointF(200, 50));
    Frames frames(36);
    QImage wave, spec;
    qint64 paintNs = 0, n = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        for (int i = 0; i < 2500; ++i)
            daq->ingest(frames.next(), qx::bench::kSender, 5000);
        page->tick();
        if (wave.size() != page->waveView()->size()) {
            wave = QImage(page->waveView()->size(), QImage::Format_ARGB32_Premultiplied);
            spec = QImage(page->specView()->size(), QImage::Format_ARGB32_Premultiplied);
        }
        clock.start();
        page->waveView()->render(&wave);
        page->specView()->render(&spec);
        paintNs += clock.nsecsElapsed();
        ++n;
    }
    page->stopCapture();
    state.counters["paint_both_ms"] = double(paintNs) / double(n) / 1e6;
    state.counters["plot_w"] = page->waveView()->width();
    state.counters["plot_h"] = page->waveView()->height();
}
BENCHMARK(BM_HsPlotsPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A sender thread with 36 channels at 50 kHz, paced per millisecond.
class Sender {
public:
    // The frames are made ahead, two seconds' worth, then repeated, so that the sender keeps its pace.
    Sender(int port, int channels, int hz)
    {
        Frames frames(channels);
        for (int i = 0; i < 2 * hz; ++i)
            ds_.push_back(frames.next());
        thread_ = std::thread([this, port, hz] { send(port, hz); });
    }
    ~Sender() { stop(); }
    qint64 stop()
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
        return sent_;
    }

private:
    void send(int port, int hz)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from {};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(qx::bench::kSender);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<QByteArray>& ds = ds_;
        // One system call per millisecond's worth of frames, so that the sender keeps its pace.
        const int perMs = hz / 1000;
        std::vector<mmsghdr> msgs(static_cast<std::size_t>(perMs));
        std::vector<iovec> iov(static_cast<std::size_t>(perMs));
        auto next = std::chrono::steady_clock::now();
        for (qint64 i = 0; run_;) {
            for (int k = 0; k < perMs; ++k, ++i) {
                QByteArray& d = ds[std::size_t(i % qint64(ds.size()))];
                iov[std::size_t(k)] = { d.data(), size_t(d.size()) };
                msgs[std::size_t(k)] = {};
                msgs[std::size_t(k)].msg_hdr.msg_name = &to;
                msgs[std::size_t(k)].msg_hdr.msg_namelen = sizeof to;
                msgs[std::size_t(k)].msg_hdr.msg_iov = &iov[std::size_t(k)];
                msgs[std::size_t(k)].msg_hdr.msg_iovlen = 1;
            }
            int done = 0;
            while (done < perMs) {
                const int r = ::sendmmsg(fd, msgs.data() + done, unsigned(perMs - done), 0);
                if (r <= 0)
                    break;
                done += r;
            }
            sent_ += done;
            next += std::chrono::microseconds(1000);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }
    std::vector<QByteArray> ds_;
    std::atomic<bool> run_ { true };
    std::atomic<qint64> sent_ { 0 };
    std::thread thread_;
};

void BM_HsCaptureLoopback(benchmark::State& state)
{
    app();
    const int channels = int(state.range(0));
    const int hz = int(state.range(1));
    for (auto _ : state) {
        QTemporaryDir dir;
        QWidget root;
        qx::QxTheme::light().apply(&root);
        auto* daq = new qx::RawDaqController(&root);
        daq->restoreSourceLock(QString(), false);
        daq->setListenPort(qx::bench::freePort());
        daq->setActivePage(QStringLiteral("hs"));
        auto* page = new qx::HsPage(daq, nullptr, pageOptions(dir.path()), &root);
        root.resize(1280, 720);
        page->resize(1280, 720);
        root.show();
        if (!daq->start()) {
            state.SkipWithError("cannot listen");
            return;
        }
        page->startCapture();
        constexpr int kSeconds = 3;
        QEventLoop loop;
        Sender sender(daq->listenPort(), channels, hz);
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 sent = sender.stop();
        // What is still in the socket is drained before the run ends.
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        const double secs = double(wall.nsecsElapsed()) * 1e-9;
        const double cpu = threadCpuSeconds() - cpu0;
        page->stopCapture();
        qint64 written = 0;
        qx::Qx2Items items = qx::Qx2Items::open(page->path());
        while (auto item = items.next())
            if (const auto* h = std::get_if<qx::Qx2HsFrames>(&*item))
                written += qint64(h->frames.size());
        state.counters["sent"] = double(sent);
        state.counters["taken"] = double(page->lastFrames());
        state.counters["written"] = double(written);
        state.counters["lost"] = double(sent - written);
        state.counters["kernel_drops"] = double(daq->kernelDrops());
        state.counters["sent_per_s"] = double(sent) / double(kSeconds);
        state.counters["written_per_s"] = double(written) / double(kSeconds);
        state.counters["gui_cpu_share_pct"] = 100.0 * cpu / secs;
        daq->dispose();
    }
}
BENCHMARK(BM_HsCaptureLoopback)->Args({ 18, 5000 })->Args({ 36, 50000 })->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
