/*
 * Brings a set of settings within its limits: numbers move to the nearest end of their range,
 * while values with no nearest choice fall back to an earlier set.
 */
#include "qx_mobile/services/rawdaq/acquire/daq_settings.h"

#include "qx_mobile/services/rawdaq/acquire/wl_stats.h"

namespace qx {

bool DaqSettings::isPlotStyle(const QString& style)
{
    return style == QLatin1String("basic") || style == QLatin1String("scope");
}

DaqSettings DaqSettings::clamped(const DaqSettings& previous) const
{
    DaqSettings s = *this;
    // A port is not clamped: 70000 keeps the previous port and does not become 65535. Fallback
    // values are copied unchecked, so `previous` must itself be valid.
    if (!kListenPort.contains(s.listenPort))
        s.listenPort = previous.listenPort;
    // Clamping keeps the nearest allowed rate, so 5000 becomes 1000 and -1 becomes 0, which means
    // no limit.
    s.sampleHz = kSampleHz.clamp(s.sampleHz);
    s.rawLimit = kRawLimit.clamp(s.rawLimit);
    for (int* font : { &s.wlFont, &s.osFont, &s.rawFont, &s.termFont })
        *font = kFont.clamp(*font);
    s.wlStatLen = kWlStatLen.clamp(s.wlStatLen);
    for (int* threshold : { &s.wlDevYellow, &s.wlDevRed, &s.wlRateYellow, &s.wlRateRed })
        *threshold = kThreshold.clamp(*threshold);
    if (!isPlotStyle(s.spectrumPlot))
        s.spectrumPlot = previous.spectrumPlot;
    s.trendLen = kTrendLen.clamp(s.trendLen);
    s.trendCount = kTrendCount.clamp(s.trendCount);
    s.trendHeight = kTrendHeight.clamp(s.trendHeight);
    s.trendRatio = kTrendRatio.clamp(s.trendRatio);
    if (!isPlotStyle(s.trendStyle))
        s.trendStyle = previous.trendStyle;
    if (!s.osWindow.isValid())
        s.osWindow = previous.osWindow;
    return s;
}

double DaqSettings::trendPlotHeight(double available) const
{
    return wl_stats::trendPlotHeight(trendAuto, trendRatio, trendHeight, available);
}

} // namespace qx
