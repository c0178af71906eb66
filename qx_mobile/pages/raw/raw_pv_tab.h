#pragma once
// The physical-quantity tab: the controller's latest computed values, one row per enabled sensor
// with wavelength, value, deviation and rate on its alarm level's background, optionally folded by
// channel, the trends of picked rows, and the offer to configure sensors automatically while
// wavelengths arrive without any sensor. Refreshed in place at most once per frame.
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/pages/raw/raw_trend_tab.h"
#include "qx_mobile/services/pv/pv_engine.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/theme/qx_colors.h"

#include <functional>
#include <optional>
#include <span>

namespace qx {

namespace pv_tab {

// What the tab reads of the sensor document; worked out again only when the document changes.
struct SensorDoc {
    int count = 0; // every sensor; an unreadable document counts as one
    bool anyEnabled = false;
    bool unreadable = false;
    static SensorDoc of(const QString& sensorsJson);
};
// The text shown while there are no points, first matching reason first.
QString emptyText(bool pvEnabled, bool hasEnabledSensor, const SensorDoc& doc, bool waiting);
// Fresh: after the epoch and fewer than 6 whole seconds old.
bool fresh(qint64 atUs, qint64 nowUs);
// Two decimals, or "—".
QString valueText(std::optional<double> v);
// The wavelength to the whole picometre, or "—".
QString wlText(std::optional<double> pm);
// The channel's series colour; muted for channel 0 or below.
QColor channelColor(const QxColors& k, qint64 channel);
// The row's background by level; a point without value counts as an alarm.
QColor rowColor(const QxColors& k, const PvPoint& p);
// A channel row's background: alarm as soon as one point has none or level 2, then warning.
QColor groupColor(const QxColors& k, std::span<const PvPoint> points, std::span<const int> indices);
// The sensor's id and channel, 0 when unreadable.
qint64 idOf(const PvPoint& p);
qint64 channelOf(const PvPoint& p);
// One series per pick, in pick order, from the engine's trends; a pick without trend gets an
// empty series. The vectors are reused.
void trendSeries(const RawDaqController& daq, std::span<const PvPoint> points, std::span<const int> picks,
    std::vector<std::vector<double>>& out);

} // namespace pv_tab

class RawPvTab : public RawTrendTab {
    Q_OBJECT
public:
    RawPvTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
        SaveHooks saves = {}, raw_mode_page::Clock clock = {}, QWidget* parent = nullptr);

    bool offered() const { return offered_; }
    // The text of the list's empty view, empty while points are shown.
    QString emptyShown() const;
    const std::vector<std::vector<double>>& series() const { return curves_; }
    // The list's empty text while no point is shown.
    QString listEmptyText();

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

private:
    void considerAuto();
    const pv_tab::SensorDoc& doc();

    bool offered_ = false;
    QString docText_;
    bool docRead_ = false;
    pv_tab::SensorDoc doc_;
};

} // namespace qx
