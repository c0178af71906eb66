// The physical-quantity tab under live load: one whole tab frame (offscreen) with sensors made from
// the fbgMid demonstration's peaks and the factory alarm record, and the GUI thread's CPU share
// while the replay player sends that demonstration at 1 kHz, with the trends on.
#include "bench/bench_support.h"
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/pages/raw/raw_pv_tab.h"
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"
#include "qx_mobile/services/rawdaq/replay/replay_player.h"
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/trend_chart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

// The application is built on the first call and then shared, so each benchmark can simply call
// this before it creates a widget. argc and argv are static because QApplication goes on referring
// to them for as long as it lives.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "pv_tab_bench";
    static char* argv[] = { name, nullptr };
    // The platform plugin is chosen while QApplication is constructed, so the variable must be set
    // before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// n may grow without limit: it wraps at the demonstration's frame count, so callers just pass a
// running number.
QByteArray demoDatagram(qint64 n)
{
    const qx::ReplayDemo demo = qx::ReplayDemo::fbgMid;
    return qx::demoFrame(demo, n % qx::replayDemoInfo(demo).frames) + QByteArray("\xFF\xFF", 2);
}

// CPU time of the calling thread alone; time spent asleep or in other threads does not count. Only
// the difference of two readings taken on the same thread means anything.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

using qx::bench::kSender;

// 64 sensors graded by the factory alarm record: the demonstration has one peak per channel on 8
// channels, so each peak feeds eight sensors with their own formulas.
int configure(qx::RawDaqController* daq)
{
    qx::AutoConf c;
    c.alertId = 1;
    c.wlMin = 400;
    c.wlMax = 400;
    daq->pageView().setAutoConf(c);
    qx::pv_pages::configureFromWavelengths(*daq);
    const std::vector<qx::PvSensor> base = qx::PvSensor::decode(daq->pvDocs().sensorsJson);
    std::vector<qx::PvSensor> all;
    for (int k = 0; k < 8; ++k)
        for (const qx::PvSensor& s : base) {
            // Each pass over the base list adds a block of sensors with its own formula, and ids
            // run on from 1 across the blocks. With eight base sensors, the second sensor of the
            // block k = 1 finds 9 entries in the list, so it becomes id 10, name s10, formula
            // x*2+10; the last one is id 64 with x*8+70.
            qx::PvSensor copy(s.json());
            const qint64 id = qint64(all.size()) + 1;
            copy.setField("id", id);
            copy.setField("name", qx::json::fromQString(QStringLiteral("s%1").arg(id)));
            copy.setPv("fun", QStringLiteral("x*%1+%2").arg(k + 1).arg(10 * k));
            all.push_back(std::move(copy));
        }
    daq->installSensors(qx::PvAlert::encode(all));
    return int(all.size());
}

qx::RawDaqController* makeController(QObject* owner, bool grouped, bool scope)
{
    // The owner deletes the controller as its QObject child, so callers keep a plain pointer that
    // is valid while their root widget lives.
    auto* daq = new qx::RawDaqController(owner);
    daq->sourceFilter().restoreSourceLock(QString(), false);
    daq->setActivePage(QStringLiteral("pv"));
    daq->pageView().setGrouped(grouped, std::nullopt);
    qx::RawDaqController::TrendSettings t;
    t.style = scope ? QStringLiteral("scope") : QStringLiteral("basic");
    t.count = 8;
    t.len = 2000;
    daq->setTrend(t);
    return daq;
}

// One displayed frame: a new datagram, the refresh, and painting the tab.
void BM_PvTabFrame(benchmark::State& state)
{
    app();
    QWidget root;
    qx::QxTheme::dark().apply(&root);
    auto* daq = makeController(&root, state.range(0) != 0, state.range(1) != 0);
    // One datagram goes in before configure(), which derives the base sensors from the
    // controller's wavelengths.
    daq->ingest(demoDatagram(0), kSender, 5000);
    const int sensors = configure(daq);
    auto* tab = new qx::RawPvTab(
        daq, [] {}, [] {}, {}, {}, &root);
    tab->resize(1280, 720);
    root.resize(1280, 720);
    root.show();
    // Taken as positions from 0 in blocks of eight, these steps of nine give every trend another
    // peak and another formula: 9 is peak 1 of block 1, 63 is peak 7 of block 7.
    daq->pageView().setPvPick({ 0, 9, 18, 27, 36, 45, 54, 63 });
    // Together with the datagram above this makes 2000, the trend length set in makeController(),
    // and it happens before the timed loop. The loop then carries on at number 2000.
    for (int i = 1; i < 2000; ++i)
        daq->ingest(demoDatagram(i), kSender, 5000);
    QImage img(1280, 720, QImage::Format_ARGB32_Premultiplied);
    qint64 seq = 2000, refreshNs = 0, trendNs = 0, listNs = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        // The clock is restarted for each of the three parts, so creating the painter falls into
        // none of the sums. The first part covers taking the datagram in as well as refreshing the
        // tab.
        clock.start();
        daq->ingest(demoDatagram(seq++), kSender, 5000);
        tab->refreshNow();
        refreshNs += clock.nsecsElapsed();
        QPainter p(&img);
        clock.start();
        tab->trendSlot()->render(&p);
        trendNs += clock.nsecsElapsed();
        clock.start();
        tab->listSlot()->render(&p);
        tab->countRow()->render(&p);
        listNs += clock.nsecsElapsed();
    }
    // Turns a sum of nanoseconds into milliseconds per iteration: 500 000 000 ns over 250
    // iterations is 5e8 / 2.5e8 = 2 ms. The lower bound of 1 keeps the divisor from being zero.
    const double n = double(std::max<qint64>(1, state.iterations())) * 1e6;
    state.counters["sensors"] = sensors;
    state.counters["refresh_ms"] = double(refreshNs) / n;
    state.counters["trend_ms"] = double(trendNs) / n;
    state.counters["list_count_ms"] = double(listNs) / n;
}
BENCHMARK(BM_PvTabFrame)->Args({ 0, 0 })->Args({ 0, 1 })->Args({ 1, 1 })->Unit(benchmark::kMillisecond);

// The event loop for a few seconds while the replay player sends fbgMid (1 kHz, looped) to the
// listening controller; the GUI thread's CPU time over the wall time is its share of one core.
void BM_PvLiveCpuShareDemo(benchmark::State& state)
{
    app();
    for (auto _ : state) {
        QWidget root;
        qx::QxTheme::light().apply(&root);
        auto* daq = makeController(&root, false, state.range(0) != 0);
        // Listening comes first because the player's target below is built from the port in the
        // controller's settings.
        if (!daq->start(qx::bench::freePort())) {
            state.SkipWithError("cannot listen");
            return;
        }
        daq->ingest(demoDatagram(0), kSender, 5000);
        const int sensors = configure(daq);
        daq->pageView().setPvPick({ 0, 9, 18, 27, 36, 45, 54, 63 });
        auto* tab = new qx::RawPvTab(
            daq, [] {}, [] {}, {}, {}, &root);
        tab->resize(1280, 720);
        root.resize(1280, 720);
        root.show();
        // Declared after root, so it is destroyed before the controller it points to.
        qx::ReplayPlayer player(daq);
        player.setLoop(true);
        qx::ReplaySources sources;
        sources.push_back(std::make_unique<qx::DemoSource>(qx::ReplayDemo::fbgMid));
        if (!player.play(
                sources, qx::replaySendTarget(false, QStringLiteral("127.0.0.1"), daq->settings().listenPort))) {
            state.SkipWithError(player.error().toStdString().c_str());
            return;
        }
        // Baselines are read after the setup and the start of the player, so neither the
        // configuration nor the first datagram enters the figures.
        const qint64 count0 = daq->counters().pvCount;
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = threadCpuSeconds() - cpu0;
        // The elapsed time is measured, not assumed to be 3 s, as the timer may fire late. Both
        // clocks are read before the player is stopped. 0.6 s of CPU in 3 s gives 20 %.
        const double secs = double(wall.nsecsElapsed()) / 1e9;
        player.stop();
        state.counters["sensors"] = sensors;
        state.counters["gui_cpu_share_pct"] = 100.0 * cpu / secs;
        state.counters["datagrams_per_s"] = double(player.sent()) / secs;
        state.counters["pv_shown_per_s"] = double(daq->counters().pvCount - count0) / secs;
        daq->stop();
    }
}
// One iteration is a whole three-second run, and the counters are plain assignments that a second
// one would overwrite. The time reported for the benchmark includes setup and waiting; the
// counters hold the result.
BENCHMARK(BM_PvLiveCpuShareDemo)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
