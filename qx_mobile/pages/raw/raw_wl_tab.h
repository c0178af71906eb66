#pragma once
// The wavelength tab: the peaks of the latest wavelength frame with deviation and rate, the
// trends of the picked rows, the count line, the stale-data warning and the folding by channel.
// Everything shown is read from the acquisition controller; the tab refreshes in place, at
// most once per frame, and never rebuilds its widgets on data.
#include "qx_mobile/pages/raw/raw_trend_tab.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/theme/qx_colors.h"

#include <functional>
#include <span>

namespace qx {

// What one list row shows.
struct WlRowView {
    int number = 0; // 1-based
    bool picked = false;
    QColor mark;
    int channel = 0;
    QColor channelColor;
    QString pm;
    QString dev;
    QColor devColor;
    QString rate;
    QColor rateColor;
};
WlRowView wlRowView(const RawDaqController& daq, const QxColors& k, std::span<const int> picks, int index);

class RawWlTab : public RawTrendTab {
    Q_OBJECT
public:
    RawWlTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
        SaveHooks saves = {}, raw_mode_page::Clock clock = {}, QWidget* parent = nullptr);

    static const QString kWaiting;
    static const QString kStale;

protected:
    int pointCount() const override;
    const std::vector<int>& storedPicks() const override;
    void storePicks(const std::vector<int>& picks) override;
    void flipGrouped() override;
    Counts counts() override;
    void fillSeries(const std::vector<int>& picks, std::vector<std::vector<double>>& out) override;
    TrendListArea* buildList() override;
};

} // namespace qx
