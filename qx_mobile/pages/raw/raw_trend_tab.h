#pragma once
// The frame of a live tab with trends (wavelength, physical quantity): the count line with its save,
// style, trend and help controls, the trend of the picked rows, the stale-data warning and the list
// with its header, folded by channel or flat. A tab of the family gives its points, picks and rows.
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/box_cache.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QStackedLayout;

namespace qx {

class ChannelGroupBoard;
class EmptyView;
class FrameCoalescer;
class FrameCountRow;
class FullscreenSlot;
class GroupMergeButton;
class PlotStyleSwitch;
class PrefStore;
class QxTrendChart;
class RawDaqController;
class SaveRecorderView;
class StaleDataBanner;
class TrendToggle;
struct ChannelGroupRow;
template <class T> class TypedSlot;

namespace raw_mode_page {
using Clock = std::function<qint64()>; // µs since the epoch
bool fresh(qint64 atUs, qint64 nowUs);
QColor counterColor(const QxColors& k, qint64 atUs, qint64 nowUs);
// Threshold colour of a deviation or rate: alarm first, then warning.
QColor statColor(const QxColors& k, std::optional<qint64> v, qint64 yellow, qint64 red);
} // namespace raw_mode_page

// Where a tab's save control finds the recorder and the preferences; both may be null.
struct SaveHooks {
    SaveRecorderView* recorder = nullptr;
    PrefStore* prefs = nullptr;
};

namespace trend_tab {
inline constexpr int kStatWidth = 72;
inline constexpr int kChannelWidth = 28;

// A muted caption of the list header; hidden, it keeps its room.
class HeaderText : public QWidget {
public:
    HeaderText(const QString& text, int width, Qt::Alignment align, QWidget* parent = nullptr);
    void setShown(bool on);
    void stretch();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    Qt::Alignment align_;
    bool shown_ = true;
};

// The flat list: one painted row per point, only the rows in view, read from the controller at paint time.
class PointList : public QAbstractScrollArea {
public:
    void refresh(std::vector<int> picks);
    int rowHeight() const;

protected:
    // above: the room over the first row; room: all the room the rows leave in the scroll range.
    PointList(RawDaqController* daq, std::function<void(int)> onTap, int above, int room, QWidget* parent);
    virtual int pointCount() const = 0;
    // Paints rows first to last; row i's top is i * rowHeight() - top.
    virtual void paintRows(QPainter& p, const QxColors& k, int first, int last, int top, const QFont& f) = 0;
    // The row under a release at y in the viewport, or -1.
    virtual int rowAt(int y) const;
    int scrollTop() const;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

    QPointer<RawDaqController> daq_;
    std::vector<int> picks_;
    BoxCache box_;

private:
    std::function<void(int)> onTap_;
    int above_;
    int room_;
};

} // namespace trend_tab

class RawTrendTab;

// The list area: a header line over a body switched in place between empty, grouped and flat.
class TrendListArea : public QWidget {
public:
    // Brings this copy up to date from its tab.
    virtual void refresh() = 0;
    // The text of the empty view, empty while points are shown.
    QString emptyShown() const;

protected:
    // What one refresh shows.
    struct Shown {
        bool empty = true;
        bool grouped = false;
        QString emptyText;
        std::vector<int> picks;
        qreal fontPx = 11;
        QString style;
    };
    // left, right: the header's margins, so its columns line up with the rows below.
    TrendListArea(RawTrendTab* tab, int left, int right, const QString& emptyText);
    // The header's columns between the merge button and the statistics, then the statistics.
    QHBoxLayout* headerLine() const { return line_; }
    void addStats();
    // The body the flat list is made in; setFlat places it after the empty view and the sheet.
    QWidget* body() const { return body_; }
    void setFlat(QWidget* flat);
    void present(Shown shown);
    // The rows of the grouped sheet, read only while grouped.
    virtual std::vector<ChannelGroupRow> groupRows() = 0;
    virtual void showFlat(std::vector<int> picks) = 0;
    // The header's own columns follow the grouping.
    virtual void headerShown(bool grouped) { (void)grouped; }

private:
    raw_mode_page::Clock clock_;
    std::function<void(int)> onPick_;
    QWidget* header_;
    QHBoxLayout* line_;
    GroupMergeButton* merge_;
    trend_tab::HeaderText* dev_ = nullptr;
    trend_tab::HeaderText* rate_ = nullptr;
    QWidget* body_;
    QStackedLayout* stack_;
    EmptyView* empty_;
    ChannelGroupBoard* board_;
    QWidget* flat_ = nullptr;
    bool wasGrouped_ = false;
};

class RawTrendTab : public QWidget {
    Q_OBJECT
public:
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
    TypedSlot<QxTrendChart>* trendSlot() const { return trendSlot_; }
    TypedSlot<TrendListArea>* listSlot() const { return listSlot_; }
    PlotStyleSwitch* styleSwitch() const { return style_; }
    qint64 now() const;
    RawDaqController* daq() const { return daq_; }
    raw_mode_page::Clock clock() const { return clock_; }

protected:
    // The tab's own words: the kind its save control records, its list title and stale text, and the
    // maker of its help button.
    struct Words {
        QString kind, listTitle, stale;
        std::function<QWidget*(QWidget* parent)> help;
    };
    // What the count line and the banner show.
    struct Counts {
        int points = 0;
        qint64 at = 0;
        qint64 count = 0;
        QString waiting;
        double hz = 0;
        std::optional<double> extraHz;
    };
    RawTrendTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
        raw_mode_page::Clock clock, QWidget* parent);
    // Builds the frame; called by the tab's constructor, once its own parts are set.
    void setUp(const Words& words, SaveHooks saves);
    void resizeEvent(QResizeEvent* e) override;
    std::function<void()> onPersist() const { return onPersist_; }

    virtual int pointCount() const = 0;
    virtual const std::vector<int>& storedPicks() const = 0;
    virtual void storePicks(const std::vector<int>& picks) = 0;
    virtual void flipGrouped() = 0;
    virtual Counts counts() = 0;
    // One series per pick, in pick order; the vectors are reused.
    virtual void fillSeries(const std::vector<int>& picks, std::vector<std::vector<double>>& out) = 0;
    virtual TrendListArea* buildList() = 0;

    QPointer<RawDaqController> daq_;
    std::vector<std::vector<double>> curves_;

private:
    QxTrendChart* buildTrend(bool fullscreen);
    void refreshTrend(QxTrendChart* chart, bool fullscreen);
    void refreshHeader();

    std::function<void()> onPicks_, onPersist_;
    raw_mode_page::Clock clock_;
    bool showTrend_ = true;
    FrameCountRow* count_ = nullptr;
    PlotStyleSwitch* style_ = nullptr;
    TrendToggle* toggle_ = nullptr;
    TypedSlot<QxTrendChart>* trendSlot_ = nullptr;
    StaleDataBanner* stale_ = nullptr;
    TypedSlot<TrendListArea>* listSlot_ = nullptr;
    FrameCoalescer* frame_ = nullptr;
    QTimer staleTick_;
    std::vector<int> labels_;
};

} // namespace qx
