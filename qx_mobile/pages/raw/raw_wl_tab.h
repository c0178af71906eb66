#pragma once
// The wavelength tab: the peaks of the latest wavelength frame with deviation and rate, the
// trends of the picked rows, the count line, the stale-data warning and the folding by channel.
// Everything shown is read from the acquisition controller; the tab refreshes in place, at
// most once per frame, and never rebuilds its widgets on data.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/theme/qx_colors.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <span>

namespace qx {

class ChannelGroupBoard;
class FrameCoalescer;
class FrameCountRow;
class FullscreenSlot;
class PlotStyleSwitch;
class PrefStore;
class SaveRecorderView;
class StaleDataBanner;
class TrendToggle;

namespace raw_mode_page {
using Clock = std::function<qint64()>; // µs since the epoch
bool fresh(qint64 atUs, qint64 nowUs);
QColor counterColor(const QxColors& k, qint64 atUs, qint64 nowUs);
// Threshold colour of a deviation or rate: alarm first, then warning.
QColor statColor(const QxColors& k, std::optional<qint64> v, qint64 yellow, qint64 red);
} // namespace raw_mode_page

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

// Where a tab's save control finds the recorder and the preferences; both may be null.
struct SaveHooks {
    SaveRecorderView* recorder = nullptr;
    PrefStore* prefs = nullptr;
};

class RawWlTab : public QWidget {
    Q_OBJECT
public:
    RawWlTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
        SaveHooks saves = {}, raw_mode_page::Clock clock = {}, QWidget* parent = nullptr);

    bool showTrend() const { return showTrend_; }
    void toggleTrend();
    // The picked rows for the current frame.
    std::vector<int> activePicks() const;
    // A tap on row i of the list or a grouped point of index i.
    void pick(int index);
    void toggleGrouped();
    void toggleStyle();

    // Brings everything up to date now (the frame timer does this after notifications).
    void refreshNow();

    FrameCountRow* countRow() const { return count_; }
    StaleDataBanner* staleBanner() const { return stale_; }
    FullscreenSlot* trendSlot() const { return trendSlot_; }
    FullscreenSlot* listSlot() const { return listSlot_; }
    PlotStyleSwitch* styleSwitch() const { return style_; }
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

    QPointer<RawDaqController> daq_;
    std::function<void()> onPicks_, onPersist_;
    raw_mode_page::Clock clock_;
    bool showTrend_ = true;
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
