#pragma once
// The physical-quantity tab: the controller's latest computed values, one row per enabled sensor
// with wavelength, value, deviation and rate on its alarm level's background, optionally folded by
// channel, the trends of picked rows, and the offer to configure sensors automatically while
// wavelengths arrive without any sensor. Refreshed in place at most once per frame.
#include "qx_mobile/pages/raw/pv_dialogs.h"
#include "qx_mobile/pages/raw/raw_wl_tab.h"
#include "qx_mobile/services/pv/pv_engine.h"
#include "qx_mobile/theme/qx_colors.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>

namespace qx {

class FrameCoalescer;
class FrameCountRow;
class FullscreenSlot;
class PlotStyleSwitch;
class StaleDataBanner;
class TrendToggle;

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

class RawPvTab : public QWidget {
    Q_OBJECT
public:
    RawPvTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
        SaveHooks saves = {}, raw_mode_page::Clock clock = {}, QWidget* parent = nullptr);

    bool showTrend() const { return showTrend_; }
    bool offered() const { return offered_; }
    void toggleTrend();
    std::vector<int> activePicks() const;
    void pick(int index);
    void toggleGrouped();
    void toggleStyle();
    void refreshNow();

    FrameCountRow* countRow() const { return count_; }
    StaleDataBanner* staleBanner() const { return stale_; }
    FullscreenSlot* trendSlot() const { return trendSlot_; }
    FullscreenSlot* listSlot() const { return listSlot_; }
    // The text of the list's empty view, empty while points are shown.
    QString emptyShown() const;
    const std::vector<std::vector<double>>& series() const { return curves_; }
    qint64 now() const;

    static const QString kWaiting;
    static const QString kStale;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* buildTrend(bool fullscreen);
    void refreshTrend(QWidget* content, bool fullscreen);
    QWidget* buildList(bool fullscreen);
    void refreshList(QWidget* content);
    void refreshHeader();
    void considerAuto();
    const pv_tab::SensorDoc& doc();

    QPointer<RawDaqController> daq_;
    std::function<void()> onPicks_, onPersist_;
    raw_mode_page::Clock clock_;
    bool showTrend_ = true;
    bool offered_ = false;
    QString docText_;
    bool docRead_ = false;
    pv_tab::SensorDoc doc_;
    FrameCountRow* count_;
    PlotStyleSwitch* style_;
    TrendToggle* toggle_;
    FullscreenSlot* trendSlot_;
    StaleDataBanner* stale_;
    FullscreenSlot* listSlot_;
    FrameCoalescer* frame_ = nullptr;
    QTimer staleTick_;
    std::vector<std::vector<double>> curves_;
    std::vector<int> labels_;
};

} // namespace qx
