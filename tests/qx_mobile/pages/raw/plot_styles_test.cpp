/*
 * Checks that the trend and spectrum styles set on the controller reach the preferences even when
 * the capture callback throws.
 */
#include "qx_mobile/pages/raw/plot_styles.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace qx;

TEST(PlotStyles, StoredEvenWhenTheConfigurationRefuses)
{
    MemoryPrefStore prefs;
    RawDaqController daq;
    daq.setTrend({ .style = QStringLiteral("scope") });
    daq.pageView().setSpectrumPlot(QStringLiteral("scope"));
    bool captured = false;
    trend_chart::rememberPlotStyle(prefs, daq, [&] {
        captured = true;
        // An exception leaving rememberPlotStyle would fail the test, so reaching the checks below
        // shows that it was caught.
        throw std::runtime_error("no configuration");
    });
    EXPECT_TRUE(captured);
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.trendStyle")), QStringLiteral("scope"));
    EXPECT_EQ(prefs.getString(QStringLiteral("qx.raw.spectrumPlot")), QStringLiteral("scope"));
}
