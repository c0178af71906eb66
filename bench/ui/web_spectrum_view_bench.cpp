// The web spectrum view fed over the live channel by the test instrument in its own thread: 32 channels of
// 5000 points each, pushed 10 times a second, every push new noisy spectra with drifting peaks. Reports the
// share of one core the GUI thread spends (decoding, storing, repainting the chart at the stored period), for
// the first and the second half of the run, so growth would show.
#include "qx_mobile/models/json_read.h"
#include "qx_mobile/pages/web/spectrum_view.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/platform/secure_store.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/spectrum_chart.h"
#include "tests/support/test_instrument.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <array>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

// Runs a whole session against a test instrument and measures the CPU time of the GUI thread while
// spectra stream in. InstrumentThread owns a second thread where a Pusher builds and sends the
// messages, which keeps that work off the GUI thread's CPU clock. BM_WebSpectrumLive connects,
// waits for the live channel and then for the channel list, selects channels, starts the pushes
// and measures two windows in a row. Its waits run an event loop, since the session and the view
// work on the waiting thread.
constexpr int kChannels = 32;
constexpr int kPoints = 5000;
constexpr int kPushMs = 100;

QApplication& app()
{
    static int argc = 1;
    static char name[] = "web_spectrum_view_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Counts the calling thread only, and not the time it sleeps in its event loop. To get the GUI
// share, call it on the GUI thread both before and after the measured stretch.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Waits in a nested event loop; a plain sleep would stop this thread's timers, socket events and
// painting.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests pred before the first wait, so a condition that already holds returns at once. Otherwise
// it tests again after each 10 ms turn of the event loop, and gives false once more than ms have
// passed.
template <typename P> bool waitUntil(P pred, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        runFor(10);
    }
    return true;
}

// Lives in the instrument's thread: makes each push anew and sends it.
class Pusher : public QObject {
public:
    explicit Pusher(qx::test::TestInstrument* inst)
        : inst_(inst)
        , noise_(0, 35)
    {
        timer_.setParent(this);
        connect(&timer_, &QTimer::timeout, this, &Pusher::push);
    }
    void start() { timer_.start(kPushMs); }

private:
    void append(QByteArray& out, double v, int decimals)
    {
        char buf[32];
        // std::to_chars ignores the locale, so the decimal sign is a point as JSON requires. It
        // writes no terminating null; the length comes from r.ptr.
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        out.append(buf, r.ptr - buf);
    }
    void push()
    {
        QElapsedTimer took;
        took.start();
        qint64 made = 0;
        qint64 sent = 0;
        ++round_;
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        for (int ch = 1; ch <= kChannels; ++ch) {
            QByteArray text;
            // A point takes about 19 bytes: "1525000.0" and a comma, then up to eight characters
            // such as "15900.00" and a comma. At 24 bytes a point the text grows without
            // reallocating.
            text.reserve(kPoints * 24 + 128);
            text += R"({"type":"spectrum","data":{"channel":)" + QByteArray::number(ch) + R"(,"timestamp":)"
                + QByteArray::number(ms) + R"(,"counter":)" + QByteArray::number(round_) + R"(,"wavelength":[)";
            for (int i = 0; i < kPoints; ++i) {
                if (i)
                    text += ',';
                // Dividing by kPoints - 1 puts the last point exactly on the end of the range: i =
                // 0 gives 1525000.0 and i = 4999 gives 1565000.0.
                append(text, 1525000.0 + 40000.0 * i / (kPoints - 1), 1);
            }
            text += R"(],"intensity":[)";
            std::array<double, 5> centres {};
            // The centres are point indexes, 500, 1400, 2300, 3200 and 4100, each swinging by up
            // to 15 points. The sine advances 0.3 per push, so a swing repeats after about 21
            // pushes; ch and p shift its phase.
            for (int p = 0; p < 5; ++p)
                centres[std::size_t(p)] = kPoints * (0.1 + 0.18 * p) + 15 * std::sin(double(round_) * 0.3 + ch + p);
            for (int i = 0; i < kPoints; ++i) {
                double y = 1500 + noise_(rng_);
                for (int p = 0; p < 5; ++p) {
                    const double d = i - centres[std::size_t(p)];
                    if (d > -60 && d < 60) // the peak's tail beyond is far below the noise
                        y += (8000 + 200 * ch) * std::exp(-d * d / 180.0);
                }
                if (i)
                    text += ',';
                append(text, y, 2);
            }
            text += "]}}";
            made += took.nsecsElapsed();
            QElapsedTimer send;
            send.start();
            inst_->wsSendText(text);
            sent += send.nsecsElapsed();
            made -= send.nsecsElapsed();
        }
        if (qEnvironmentVariableIsSet("QX_BENCH_DEBUG"))
            std::fprintf(stderr, "push %lld took %lld ms, sending %lld ms\n", round_, took.elapsed(), sent / 1000000);
    }

    qx::test::TestInstrument* inst_;
    QTimer timer_;
    // The fixed seed gives the same noise sequence in each run.
    std::mt19937 rng_ { 11 };
    std::normal_distribution<double> noise_;
    qint64 round_ = 0;
};

// Creates, uses and deletes the pusher inside the second thread, because a QTimer may only be
// started and stopped in the thread it belongs to. The blocking calls make the caller wait until
// each step is done.
struct InstrumentThread {
    QThread thread;
    qx::test::TestInstrument* inst = nullptr;
    Pusher* pusher = nullptr;
    QString host;
    quint16 port = 0;
    QString token;

    InstrumentThread()
    {
        thread.start();
        // Serves only as a receiver living in the new thread, so that the lambda runs there. When
        // the blocking call returns, host, port and token are filled in and can be read from the
        // GUI thread.
        QObject ctx;
        ctx.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &ctx,
            [this] {
                inst = new qx::test::TestInstrument;
                QList<int> channels;
                for (int c = 1; c <= kChannels; ++c)
                    channels.append(c);
                inst->setChannels(channels);
                inst->start();
                host = inst->host();
                port = inst->port();
                token = inst->issueToken();
                pusher = new Pusher(inst);
            },
            Qt::BlockingQueuedConnection);
    }
    void startPushing()
    {
        QMetaObject::invokeMethod(
            pusher, [p = pusher] { p->start(); }, Qt::BlockingQueuedConnection);
    }
    // The pusher goes before the instrument it sends through. Both are deleted before quit(),
    // because a blocking call to a thread whose event loop has ended would never return.
    ~InstrumentThread()
    {
        QMetaObject::invokeMethod(
            pusher,
            [this] {
                delete pusher;
                delete inst;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
};

void BM_WebSpectrumLive(benchmark::State& state)
{
    app();
    const int refreshMs = int(state.range(0));
    const int windowMs = 10000;
    for (auto _ : state) {
        // Locals are destroyed in reverse order: the view before the session it was given, the
        // session before its stores, and the instrument last.
        InstrumentThread instrument;
        qx::MemoryPrefStore prefs;
        qx::SettingsStore settings(prefs);
        settings.setSpectrumRefreshMs(refreshMs);
        qx::MemorySecureStore secure;
        auto profile = std::make_shared<qx::DeviceProfile>();
        profile->id = QStringLiteral("bench");
        profile->host = instrument.host;
        profile->port = instrument.port;
        secure.write(qx::ActiveSession::tokenKey(profile->id), instrument.token);
        // The expiry lies one hour ahead, counted in microseconds. The LL suffix matters: 3600 *
        // 1000000 is 3.6 billion, too large for a 32-bit int.
        secure.write(qx::ActiveSession::expiryKey(profile->id),
            qx::json_read::isoLocalText(qx::nowEpochMicros() + 3600LL * 1000000));
        qx::ActiveSession session(
            settings, profile, qx::DirectTransport(instrument.host, instrument.port), secure, qx::SessionOptions {});
        bool ready = false;
        session.connect([&] { ready = true; });
        if (!waitUntil([&] { return ready && session.ws().state() == qx::WsState::open; })) {
            state.SkipWithError("no session");
            return;
        }
        // Counting starts after the channel has opened, so the opening itself is left out and 0
        // means no state change was signalled since.
        int wsChanges = 0;
        QObject::connect(&session.ws(), &qx::QxWsClient::stateChanged, [&] { ++wsChanges; });
        qx::web::SpectrumView view(&session, &settings, &prefs);
        view.resize(1280, 720);
        view.show();
        if (!waitUntil([&] { return !view.selected().empty(); })) {
            state.SkipWithError("no channel list");
            return;
        }
        view.selectRange(1, 8);
        for (int c = 9; c <= kChannels; ++c)
            view.toggleChannel(c);
        instrument.startPushing();
        // Warm-up: the first pushes and the first paints.
        runFor(2000);

        // The share is CPU time over wall time: 1 s of CPU in a 5 s window gives 0.2, reported as
        // 20 percent. version() and builds() are running totals, so the figures are differences;
        // without a chart the builds count as 0.
        const auto measure = [&](int ms, double& share, quint64& frames, int& paints) {
            const quint64 v0 = session.spectrumStore().version();
            const int b0 = view.chart() ? view.chart()->builds() : 0;
            QElapsedTimer wall;
            wall.start();
            const double c0 = threadCpuSeconds();
            runFor(ms);
            share = (threadCpuSeconds() - c0) / (double(wall.nsecsElapsed()) * 1e-9);
            frames = session.spectrumStore().version() - v0;
            paints = (view.chart() ? view.chart()->builds() : 0) - b0;
        };
        double first = 0, second = 0;
        quint64 framesA = 0, framesB = 0;
        int paintsA = 0, paintsB = 0;
        measure(windowMs / 2, first, framesA, paintsA);
        measure(windowMs / 2, second, framesB, paintsB);
        state.counters["gui_pct_first_half"] = first * 100;
        state.counters["gui_pct_second_half"] = second * 100;
        state.counters["frames_per_s"] = double(framesA + framesB) / (windowMs / 1000.0);
        state.counters["live_channel_changes"] = wsChanges;
        state.counters["chart_builds_per_s"] = double(paintsA + paintsB) / (windowMs / 1000.0);
    }
}
// The argument is the refresh period in ms. One iteration is enough, as it already includes 2 s of
// warm-up and two windows of 5 s.
BENCHMARK(BM_WebSpectrumLive)->Arg(500)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
