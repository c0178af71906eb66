#pragma once
// Storing the live tabs' plot styles when the user switches one.
#include <functional>

namespace qx {

class PrefStore;
class RawDaqController;

namespace trend_chart {
// Stores the controller's two plot styles ("qx.raw.trendStyle", "qx.raw.spectrumPlot"); then,
// when given, lets the active monitoring configuration take them. Never fails.
void rememberPlotStyle(PrefStore& prefs, const RawDaqController& daq, const std::function<void()>& capture = {});
} // namespace trend_chart

} // namespace qx
