// Cost of a theme switch over a large page, and of the colour lookup every painted element does.
#include "qx_mobile/theme/qx_theme.h"
#include "qx_mobile/widgets/kpi_card.h"
#include "qx_mobile/widgets/section_card.h"

#include <QApplication>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

// Times two costs of theming on real widgets: applying a theme to a page of cards and processing
// the events that follow, and looking up the colours of a widget nested under the themed root.
// Both benchmarks call app() first, because a QWidget needs an existing QApplication; later calls
// return the same one.
QApplication& app()
{
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "theme_bench";
    static char* argv[] = { name, nullptr };
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: static destruction order at exit would tear Qt down under it.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

void BM_ThemeSwitch(benchmark::State& state)
{
    app();
    QWidget root;
    auto* column = new QVBoxLayout(&root);
    for (int i = 0; i < state.range(0); ++i) {
        auto* row = new QWidget;
        auto* r = new QHBoxLayout(row);
        for (int k = 0; k < 4; ++k)
            r->addWidget(new qx::KpiCard({ QStringLiteral("通道"), QString::number(k), {}, qx::QxStatus(k) }));
        column->addWidget(new qx::SectionCard(QStringLiteral("卡片"), row));
    }
    root.resize(1280, 720);
    root.show();
    bool dark = false;
    for (auto _ : state) {
        (dark ? qx::QxTheme::dark() : qx::QxTheme::light()).apply(&root);
        dark = !dark;
        // Inside the timed loop, so restyling and painting queued by the switch count too.
        QApplication::processEvents();
    }
    state.counters["widgets"] = double(root.findChildren<QWidget*>().size());
}
BENCHMARK(BM_ThemeSwitch)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ColorsOfDeepWidget(benchmark::State& state)
{
    app();
    QWidget root;
    qx::QxTheme::forStyle(QStringLiteral("night")).apply(&root);
    QWidget* leaf = &root;
    // Each widget becomes the parent of the next: with Arg(16) the leaf sits 16 levels below the
    // themed root.
    for (int i = 0; i < state.range(0); ++i)
        leaf = new QWidget(leaf);
    for (auto _ : state)
        benchmark::DoNotOptimize(&qx::QxColors::of(leaf));
}
BENCHMARK(BM_ColorsOfDeepWidget)->Arg(4)->Arg(16);

} // namespace

BENCHMARK_MAIN();
