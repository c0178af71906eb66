// Cost of the shell toolbar's refresh, and of a burst of controller notifications that the
// toolbar coalesces into one refresh per frame.
#include "qx_gui/desk_toolbar.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "desk_toolbar_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: static destruction order at exit would tear Qt down under it.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

void BM_ToolbarRefresh(benchmark::State& state)
{
    app();
    qx::RawDaqController daq;
    qx::DeskToolbar bar(&daq, { {}, {}, {}, {}, [] { return QStringList { QStringLiteral("192.168.1.20") }; } });
    bar.show();
    for (auto _ : state)
        bar.refresh();
}
BENCHMARK(BM_ToolbarRefresh);

// A burst of notifications: each only arms the frame timer, nothing is drawn per notification.
void BM_NotifyBurst(benchmark::State& state)
{
    app();
    qx::RawDaqController daq;
    qx::DeskToolbar bar(&daq, {});
    bar.show();
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            emit daq.changed();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_NotifyBurst)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
