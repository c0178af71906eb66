// The wavelength tab under live load: paint time of the trend canvas and of a whole tab frame
// (offscreen), and the GUI thread's CPU share while a sender streams 4 channels × 16 peaks at
// 1 kHz over loopback, or the replay player sends the fbgMid demonstration, with the trends on.
#include "bench/bench_support.h"
#include "qx_mobile/pages/raw/raw_wl_tab.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/trend_chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "wl_tab_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

QByteArray wlDatagram(int channels, int peaks, int seq)
{
    QByteArray d("\xFF\xFF\x00\x00", 4);
    d += char(channels);
    for (int c = 0; c < channels; ++c)
        d += char(peaks);
    for (int i = 0; i < channels * peaks; ++i) {
        const int v = 30000 + 613 * i + int(std::lround(20 * std::sin(seq / 50.0 + i)));
        d += char(v & 0xFF);
        d += char(v >> 8);
    }
    return d;
}

// Frame n of the fbgMid demonstration as the replay player sends it: the body and the end marker.
QByteArray demoDatagram(qint64 n)
{
    const qx::ReplayDemo demo = qx::ReplayDemo::fbgMid;
    return qx::demoFrame(demo, n % qx::replayDemoInfo(demo).frames) + QByteArray("\xFF\xFF", 2);
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

using qx::bench::freePort;
using qx::bench::kSender;

// The trend canvas alone: curves × samples per curve, basic or scope.
void BM_TrendPaint(benchmark::State& state)
{
    app();
    const int curves = int(state.range(0));
    const int samples = int(state.range(1));
    const bool scope = state.range(2) != 0;
    std::vector<std::vector<double>> data;
    data.resize(std::size_t(curves));
    for (int j = 0; j < curves; ++j)
        for (int i = 0; i < samples; ++i)
            data[std::size_t(j)].push_back(1550000 + 300 * j + 40 * std::sin(i / 17.0 + j));
    std::vector<int> labels;
    for (int j = 0; j < curves; ++j)
        labels.push_back(j + 1);
    QImage img(1200, 240, QImage::Format_ARGB32_Premultiplied);
    QImage glow;
    std::vector<QPointF> scratch;
    for (auto _ : state) {
        img.fill(0xFF050A07);
        QPainter p(&img);
        qx::paintTrend(p, QRectF(0, 0, 1200, 240), { data, labels, scope }, qx::QxColors::darkPalette(), glow, scratch);
    }
}
BENCHMARK(BM_TrendPaint)
    ->Args({ 0, 0, 0 })
    ->Args({ 1, 1, 0 })
    ->Args({ 2, 120, 0 })
    ->Args({ 2, 120, 1 })
    ->Args({ 8, 2000, 0 })
    ->Args({ 8, 2000, 1 })
    ->Unit(benchmark::kMillisecond);

// One displayed frame of the whole tab: a new datagram, the refresh, and painting the tab; the
// datagrams are 4 × 16 synthetic peaks, or the fbgMid demonstration's frames.
void BM_TabFrame(benchmark::State& state)
{
    app();
    const bool grouped = state.range(0) != 0;
    const bool scope = state.range(1) != 0;
    const bool demo = state.range(2) != 0;
    const auto datagram = [demo](int seq) { return demo ? demoDatagram(seq) : wlDatagram(4, 16, seq); };
    QWidget root;
    qx::QxTheme::dark().apply(&root);
    auto* daq = new qx::RawDaqController(&root);
    daq->sourceFilter().restoreSourceLock(QString(), false);
    daq->pageView().setGrouped(std::nullopt, grouped);
    qx::RawDaqController::TrendSettings t;
    t.style = scope ? QStringLiteral("scope") : QStringLiteral("basic");
    t.count = 8;
    t.len = 2000;
    daq->setTrend(t);
    auto* tab = new qx::RawWlTab(
        daq, [] {}, [] {}, {}, {}, &root);
    tab->resize(1280, 720);
    root.resize(1280, 720);
    root.show();
    for (int i = 0; i < 2000; ++i)
        daq->ingest(datagram(i), kSender, 5000);
    QImage img(1280, 720, QImage::Format_ARGB32_Premultiplied);
    int seq = 2000;
    qint64 refreshNs = 0, trendNs = 0, listNs = 0, countNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        daq->ingest(datagram(seq++), kSender, 5000);
        tab->refreshNow();
        refreshNs += clock.nsecsElapsed();
        QPainter p(&img);
        clock.start();
        tab->trendSlot()->render(&p);
        trendNs += clock.nsecsElapsed();
        clock.start();
        tab->listSlot()->render(&p);
        listNs += clock.nsecsElapsed();
        clock.start();
        tab->countRow()->render(&p);
        countNs += clock.nsecsElapsed();
    }
    const double n = double(std::max<qint64>(1, state.iterations())) * 1e6;
    state.counters["refresh_ms"] = double(refreshNs) / n;
    state.counters["trend_ms"] = double(trendNs) / n;
    state.counters["list_ms"] = double(listNs) / n;
    state.counters["count_ms"] = double(countNs) / n;
}
BENCHMARK(BM_TabFrame)
    ->Args({ 0, 0, 0 })
    ->Args({ 0, 1, 0 })
    ->Args({ 1, 1, 0 })
    ->Args({ 0, 0, 1 })
    ->Args({ 0, 1, 1 })
    ->Unit(benchmark::kMillisecond);

// What streams at the listening controller during a live run; stop() ends it and gives the count sent.
struct Feed {
    virtual ~Feed() = default;
    virtual qint64 stop() = 0;
};

// A sender thread streaming 4 × 16 synthetic peaks at 1 kHz.
class SenderFeed final : public Feed {
public:
    explicit SenderFeed(int port)
        : thread_([this, port] { send(port); })
    { }
    ~SenderFeed() override { stop(); }
    qint64 stop() override
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
        return sent_;
    }

private:
    void send(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<QByteArray> ds;
        for (int i = 0; i < 64; ++i)
            ds.push_back(wlDatagram(4, 16, i));
        auto next = std::chrono::steady_clock::now();
        for (qint64 i = 0; run_; ++i) {
            const QByteArray& d = ds[std::size_t(i & 63)];
            ::sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++sent_;
            next += std::chrono::microseconds(1000);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }
    std::atomic<bool> run_ { true };
    std::atomic<qint64> sent_ { 0 };
    std::thread thread_;
};

// The replay player sending the fbgMid demonstration (1 kHz), looped, to the listen port. It paces on
// the GUI thread, as in the program, so its cost is in the share.
class DemoFeed final : public Feed {
public:
    explicit DemoFeed(qx::RawDaqController* daq)
        : player_(daq)
    {
        player_.setLoop(true);
        qx::ReplaySources sources;
        sources.push_back(std::make_unique<qx::DemoSource>(qx::ReplayDemo::fbgMid));
        player_.play(sources, qx::replaySendTarget(false, QStringLiteral("127.0.0.1"), daq->settings().listenPort));
    }
    bool playing() const { return player_.playing(); }
    QString error() const { return player_.error(); }
    qint64 stop() override
    {
        player_.stop();
        return player_.sent();
    }

private:
    qx::ReplayPlayer player_;
};

// The event loop for a few seconds while the feed streams at the tab with the trends on; the GUI
// thread's CPU time over the wall time is its share of one core.
template <typename MakeFeed> void liveCpuShare(benchmark::State& state, MakeFeed makeFeed)
{
    app();
    const bool scope = state.range(0) != 0;
    for (auto _ : state) {
        QWidget root;
        qx::QxTheme::light().apply(&root);
        auto* daq = new qx::RawDaqController(&root);
        daq->sourceFilter().restoreSourceLock(QString(), false);
        qx::RawDaqController::TrendSettings t;
        t.style = scope ? QStringLiteral("scope") : QStringLiteral("basic");
        t.count = 8;
        daq->setTrend(t);
        if (!daq->start(freePort())) {
            state.SkipWithError("cannot listen");
            return;
        }
        auto* tab = new qx::RawWlTab(
            daq, [] {}, [] {}, {}, {}, &root);
        tab->resize(1280, 720);
        root.resize(1280, 720);
        root.show();

        std::string error;
        std::unique_ptr<Feed> feed = makeFeed(daq, error);
        if (!feed) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = threadCpuSeconds() - cpu0;
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        const qint64 sent = feed->stop();
        state.counters["gui_cpu_share_pct"] = 100.0 * cpu / secs;
        state.counters["datagrams_per_s"] = double(sent) / secs;
        state.counters["frames_shown"] = double(daq->counters().wlCount);
        daq->stop();
    }
}

void BM_LiveCpuShare(benchmark::State& state)
{
    liveCpuShare(state, [](qx::RawDaqController* daq, std::string&) -> std::unique_ptr<Feed> {
        return std::make_unique<SenderFeed>(daq->settings().listenPort);
    });
}
BENCHMARK(BM_LiveCpuShare)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LiveCpuShareDemo(benchmark::State& state)
{
    liveCpuShare(state, [](qx::RawDaqController* daq, std::string& error) -> std::unique_ptr<Feed> {
        auto feed = std::make_unique<DemoFeed>(daq);
        if (feed->playing())
            return feed;
        error = feed->error().toStdString();
        return nullptr;
    });
}
BENCHMARK(BM_LiveCpuShareDemo)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
