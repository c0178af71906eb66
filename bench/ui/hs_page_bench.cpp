// The high-speed page under load: paint time of both plots at 1280 × 720 in both looks, and a sender
// streaming 36 channels at 50 kHz over loopback: into the page alone during a capture run, and into the
// program's own window (the shell with the page shown, painted through the whole widget tree) idle and
// capturing. Frames sent, taken by the page and written to the file, the frames lost, and the GUI
// thread's share of one core. The sender spaces the datagrams as an instrument does, one every 20 µs;
// in bursts of a millisecond's worth (the second figure) the receiving side wakes far less often.
#include "bench/bench_support.h"
#include "qx_gui/desk_shell.h"
#include "qx_gui/qx_gui_app.h"
#include "qx_mobile/pages/raw/hs_page.h"
#include "qx_mobile/pages/raw/hs_plots.h"
#include "qx_mobile/pages/shared_objects.h"
#include "qx_mobile/platform/messenger_link.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/theme/qx_theme.h"
#include "tests/support/desk_fakes.h"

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
    daq->sourceFilter().restoreSourceLock(QString(), false);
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

// A sender thread of `channels` channels at `hz`: each datagram at its own time, as an instrument sends
// (spinning between them), or a millisecond's worth in one system call.
class Sender {
public:
    // The frames are made ahead, two seconds' worth, then repeated, so that the sender keeps its pace.
    Sender(int port, int channels, int hz, bool bursts)
    {
        Frames frames(channels);
        for (int i = 0; i < 2 * hz; ++i)
            ds_.push_back(frames.next());
        thread_ = std::thread([this, port, hz, bursts] { send(port, hz, bursts); });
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
    void send(int port, int hz, bool bursts)
    {
        sockaddr_in to {};
        const int fd = qx::bench::senderSocket(quint16(port), to);
        std::vector<QByteArray>& ds = ds_;
        const int perSend = bursts ? hz / 1000 : 1;
        std::vector<mmsghdr> msgs(static_cast<std::size_t>(perSend));
        std::vector<iovec> iov(static_cast<std::size_t>(perSend));
        const auto start = std::chrono::steady_clock::now();
        for (qint64 i = 0; run_;) {
            const auto due = start + std::chrono::nanoseconds(i * 1000000000LL / hz);
            if (bursts)
                std::this_thread::sleep_until(due);
            else
                while (std::chrono::steady_clock::now() < due) { }
            for (int k = 0; k < perSend; ++k, ++i) {
                QByteArray& d = ds[std::size_t(i % qint64(ds.size()))];
                iov[std::size_t(k)] = { d.data(), size_t(d.size()) };
                msgs[std::size_t(k)] = {};
                msgs[std::size_t(k)].msg_hdr.msg_name = &to;
                msgs[std::size_t(k)].msg_hdr.msg_namelen = sizeof to;
                msgs[std::size_t(k)].msg_hdr.msg_iov = &iov[std::size_t(k)];
                msgs[std::size_t(k)].msg_hdr.msg_iovlen = 1;
            }
            int done = 0;
            while (done < perSend) {
                const int r = ::sendmmsg(fd, msgs.data() + done, unsigned(perSend - done), 0);
                if (r <= 0)
                    break;
                done += r;
            }
            sent_ += done;
        }
        ::close(fd);
    }
    std::vector<QByteArray> ds_;
    std::atomic<bool> run_ { true };
    std::atomic<qint64> sent_ { 0 };
    std::thread thread_;
};

// Runs the event loop for the seconds while a sender streams; the GUI thread's share of one core.
struct Streamed {
    qint64 sent = 0;
    double guiShare = 0;
};
Streamed stream(int port, int channels, int hz, bool bursts, int seconds)
{
    QEventLoop loop;
    Sender sender(port, channels, hz, bursts);
    // The first half second is not counted: the stream and the page settle.
    QTimer::singleShot(500, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double secs = double(wall.nsecsElapsed()) * 1e-9;
    const double cpu = threadCpuSeconds() - cpu0;
    const qint64 sent = sender.stop();
    // What is still in the socket is drained before the run ends.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    return { sent, 100.0 * cpu / secs };
}

qint64 framesIn(const QString& path)
{
    qint64 written = 0;
    qx::Qx2Items items = qx::Qx2Items::open(path);
    while (auto item = items.next())
        if (const auto* h = std::get_if<qx::Qx2HsFrames>(&*item))
            written += qint64(h->frames.size());
    return written;
}

// The page alone in a window of its own.
void BM_HsCaptureLoopback(benchmark::State& state)
{
    app();
    const int channels = int(state.range(0));
    const int hz = int(state.range(1));
    const bool bursts = state.range(2) != 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        QWidget root;
        qx::QxTheme::light().apply(&root);
        auto* daq = new qx::RawDaqController(&root);
        daq->sourceFilter().restoreSourceLock(QString(), false);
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
        const Streamed s = stream(daq->settings().listenPort, channels, hz, bursts, 3);
        page->stopCapture();
        const qint64 written = framesIn(page->path());
        state.counters["sent"] = double(s.sent);
        state.counters["taken"] = double(page->lastFrames());
        state.counters["written"] = double(written);
        state.counters["kernel_drops"] = double(daq->counters().kernelDrops);
        state.counters["gui_cpu_share_pct"] = s.guiShare;
        daq->dispose();
    }
}
BENCHMARK(BM_HsCaptureLoopback)
    ->ArgNames({ "channels", "hz", "bursts" })
    ->Args({ 18, 5000, 0 })
    ->Args({ 36, 50000, 0 })
    ->Args({ 36, 50000, 1 })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The program's window as it runs: the shell with the high-speed entry shown at 1280 × 720, its
// controller listening, 36 channels at 50 kHz arriving as from an instrument; idle, then capturing.
void BM_HsShellLoopback(benchmark::State& state)
{
    app();
    const bool capture = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        qx::MemoryPrefStore prefs;
        prefs.setString(QStringLiteral("qx.raw.saveDir"), dir.path());
        qx::MessengerLink link;
        auto* shared = new qx::SharedObjects;
        shared->prefs = &prefs;
        shared->messenger = &link.appEnd();
        shared->settings = new qx::SettingsStore(prefs, shared);
        auto* library = new qx::test::FakeLibrary;
        library->setParent(shared);
        shared->configs = library;
        qx::DeskShell::Options o;
        o.daq.replyPort = qx::bench::freePort();
        o.daq.commandPort = qx::bench::freePort();
        auto* shell = new qx::DeskShell(shared, std::move(o));
        auto root = std::make_unique<qx::QxGuiApp>(shared->settings, shell);
        shared->setParent(root.get());
        qx::SharedObjects::provide(root.get(), shared);
        root->resize(1280, 720);
        root->show();
        qx::RawDaqController* daq = shell->daq();
        daq->sourceFilter().restoreSourceLock(QString(), false);
        if (!daq->start(qx::bench::freePort())) {
            state.SkipWithError("cannot listen");
            return;
        }
        shell->press(qx::DeskShell::entryOf(u"hs"));
        auto* page = qobject_cast<qx::HsPage*>(shell->body());
        if (!page) {
            state.SkipWithError("no high-speed page");
            return;
        }
        if (capture)
            page->startCapture();
        const Streamed s = stream(daq->settings().listenPort, 36, 50000, false, 3);
        if (capture)
            page->stopCapture();
        state.counters["sent"] = double(s.sent);
        state.counters["taken"] = double(page->lastFrames());
        state.counters["written"] = capture ? double(framesIn(page->path())) : 0.0;
        state.counters["kernel_drops"] = double(daq->counters().kernelDrops);
        state.counters["gui_cpu_share_pct"] = s.guiShare;
        daq->stop();
        root.reset();
    }
}
BENCHMARK(BM_HsShellLoopback)->ArgName("capture")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
