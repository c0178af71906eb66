/*
 * Writes the controller's two plot styles to the preferences, then runs the optional capture
 * callback.
 */
#include "qx_mobile/pages/raw/plot_styles.h"

#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/utils/log.h"

namespace qx::trend_chart {

void rememberPlotStyle(PrefStore& prefs, const RawDaqController& daq, const std::function<void()>& capture)
{
    // A failed write is only logged, so the second style is still tried after the first one fails.
    if (!prefs.setString(QStringLiteral("qx.raw.trendStyle"), daq.settings().trendStyle))
        Log::w(QStringLiteral("trend"), QStringLiteral("trend style not stored"));
    if (!prefs.setString(QStringLiteral("qx.raw.spectrumPlot"), daq.settings().spectrumPlot))
        Log::w(QStringLiteral("trend"), QStringLiteral("spectrum plot style not stored"));
    if (!capture)
        return;
    // Exceptions from the callback end here and do not reach the caller.
    try {
        capture();
    } catch (...) {
        // Taking the styles into the configuration is a courtesy; the stored preferences stand.
    }
}

} // namespace qx::trend_chart
