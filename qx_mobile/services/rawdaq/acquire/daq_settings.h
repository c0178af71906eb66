#pragma once
// The acquisition controller's settings that a monitoring configuration keeps: one value with the
// defaults of a newly made controller and the limits its setters clamp to.
#include "qx_mobile/services/pv/auto_conf.h"
#include "qx_mobile/services/rawdaq/acquire/os_window.h"

#include <QString>
#include <vector>

namespace qx {

// An inclusive range of whole numbers.
struct IntRange {
    int lo;
    int hi;

    constexpr int clamp(int v) const { return v < lo ? lo : (v > hi ? hi : v); }
    constexpr bool contains(long long v) const { return v >= lo && v <= hi; }
};

struct DaqSettings {
    static constexpr int kDefaultListenPort = 8190; // the instrument sends its data here
    static constexpr IntRange kListenPort { 1, 65535 };
    static constexpr IntRange kSampleHz { 0, 1000 };
    static constexpr IntRange kRawLimit { 1, 500 };
    static constexpr IntRange kFont { 10, 32 };
    static constexpr IntRange kWlStatLen { 2, 2000 };
    static constexpr IntRange kThreshold { 0, 1000000 };
    static constexpr IntRange kTrendLen { 10, 2000 };
    static constexpr IntRange kTrendCount { 1, 8 };
    static constexpr IntRange kTrendHeight { 80, 480 };
    static constexpr IntRange kTrendRatio { 5, 90 };

    int listenPort = kDefaultListenPort;
    int sampleHz = 0; // no limit
    int rawLimit = 50;
    int wlFont = 11, osFont = 12, rawFont = 12, termFont = 13;
    int wlStatLen = 100;
    int wlDevYellow = 10, wlDevRed = 50, wlRateYellow = 10, wlRateRed = 50;
    QString spectrumPlot = QStringLiteral("basic");
    int trendLen = 120, trendCount = 2, trendHeight = 140, trendRatio = 25;
    bool trendAuto = true;
    QString trendStyle = QStringLiteral("basic");
    OsWavelengthWindow osWindow;
    bool syncData = false;
    bool pvEnabled = false;
    AutoConf autoConf;
    std::vector<int> wlPick, pvPick;

    // "basic" or "scope": the two plot styles a setter accepts.
    static bool isPlotStyle(const QString& style);

    // Every number clamped into its range; a plot style, window or port that no setter accepts keeps
    // the one of `previous`, as the setters ignore it.
    DaqSettings clamped(const DaqSettings& previous) const;

    // The height of one trend plot in a space of that height, by the trend settings.
    double trendPlotHeight(double available) const;

    bool operator==(const DaqSettings&) const = default;
};

} // namespace qx
