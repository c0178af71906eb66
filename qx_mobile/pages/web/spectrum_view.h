#pragma once
// The 光谱 tab of the web data page: the live spectra of the chosen channels from the session's spectrum store,
// fed by the live channel or, while it is not open, by a REST poll once a second; channel and range chips, plot
// style, pause, repaint interval, and the device's wavelength window with its editor.
#include "qx_mobile/models/wavelength.h"
#include "qx_mobile/services/ws/qx_ws_client.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;
class QTimer;
class QVBoxLayout;

namespace qx {
class ActiveSession;
class ChannelChip;
class FullscreenSlot;
template <class T> class TypedSlot;
class IconButton;
class PlotStyleSwitch;
class PrefStore;
class SettingsStore;
class SpectrumChart;
} // namespace qx

namespace qx::web {

class ChartArea;

class IntervalButton;

namespace spectrum_view {

inline constexpr int kPollMs = 1000;
inline constexpr int kRefreshChoices[] = { 200, 500, 1000, 3000 };
inline constexpr qint64 kMinPm = 1400000;
inline constexpr qint64 kMaxPm = 1700000;
inline constexpr std::array<std::pair<int, int>, 4> kRanges { { { 1, 8 }, { 9, 16 }, { 17, 24 }, { 25, 32 } } };
inline const QString kPlotKey = QStringLiteral("qx.raw.spectrumPlot");

// The channels of the list whose numbers lie in lo..hi, in the list's order.
std::vector<int> channelsIn(const std::vector<int>& available, int lo, int hi);
// The selection a freshly loaded list gives: its first four (fewer when shorter).
std::vector<int> firstFour(const std::vector<int>& available);
// "波长范围 加载中…" without a window, else "波长范围 1510.0 – 1590.0 nm".
QString rangeText(const std::optional<WavelengthConfig>& window);
// Both fields trimmed and whole, minimum >= 1400000, maximum <= 1700000 and minimum < maximum.
std::optional<std::pair<qint64, qint64>> checkRange(const QString& minText, const QString& maxText);

} // namespace spectrum_view

// The range editor: two fields and 更新波长, which accepts; any other way out rejects.
class RangeEditor : public QDialog {
    Q_OBJECT
public:
    RangeEditor(qint64 min, qint64 max, QWidget* parent = nullptr);
    QLineEdit* minField() const { return min_; }
    QLineEdit* maxField() const { return max_; }
    QPushButton* updateButton() const { return update_; }

private:
    QLineEdit* min_;
    QLineEdit* max_;
    QPushButton* update_;
};

class SpectrumView : public QWidget {
    Q_OBJECT
public:
    using Selection = std::shared_ptr<std::vector<int>>;

    // Opens the view: listens to the live channel, subscribes to "spectrum", loads the channel list, the plot
    // style and the wavelength window, then applies the fallback rule. Destruction closes it. settings and
    // prefs may be null (500 ms, style not kept).
    SpectrumView(ActiveSession* session, SettingsStore* settings, PrefStore* prefs, QWidget* parent = nullptr);
    ~SpectrumView() override;

    ActiveSession* session() const;
    const std::vector<int>& selected() const { return *selected_; }
    const std::vector<int>& available() const { return available_; }
    const QString& plotStyle() const { return plotStyle_; }
    bool live() const { return live_; }
    bool paused() const { return paused_; }
    // The fallback timer runs.
    bool polling() const;
    bool pollInFlight() const { return pollInFlight_; }
    const std::optional<WavelengthConfig>& window() const { return window_; }

    void toggleChannel(int channel);
    // A range chip: the available channels within lo..hi replace the selection.
    void selectRange(int lo, int hi);
    void toggleStyle();
    void togglePause();
    void setRefreshMs(int ms);
    // Opens the editor when the window is fully known; else nothing.
    void editRange();
    // The editor while it is open.
    RangeEditor* rangeEditor() const { return editor_; }

    const std::vector<ChannelChip*>& chips() const { return chips_; }
    const std::vector<QPushButton*>& rangeChips() const { return rangeChips_; }
    PlotStyleSwitch* styleSwitch() const { return style_; }
    IconButton* pauseButton() const { return pause_; }
    IntervalButton* intervalButton() const { return interval_; }
    QLabel* liveNote() const { return liveNote_; }
    QLabel* rangeLabel() const { return rangeLabel_; }
    QPushButton* editButton() const { return edit_; }
    FullscreenSlot* chartSlot() const;
    // The inline chart; none while paused.
    SpectrumChart* chart() const;
    // The text shown instead of the chart while paused.
    QLabel* pausedLabel() const;

private:
    void buildChipLine(QVBoxLayout* column);
    void buildTools(QVBoxLayout* column);
    void buildLiveNote(QVBoxLayout* column);
    void buildWindowRow(QVBoxLayout* column);
    void wsListener(WsState state);
    void loadChannels();
    void loadWindow();
    void updateFallback();
    void restPoll();
    void applyRange(qint64 min, qint64 max);
    void rebuild();
    void rebuildChips();
    ChartArea* buildChart(bool fullscreen);
    void refreshChart(ChartArea* area, bool channelsChanged);
    int refreshMs() const;

    QPointer<ActiveSession> session_;
    QPointer<SettingsStore> settings_;
    PrefStore* prefs_;
    Selection selected_;
    std::vector<int> available_;
    QString plotStyle_ = QStringLiteral("basic");
    std::optional<WavelengthConfig> window_;
    QTimer* fallback_ = nullptr;
    bool live_ = false;
    bool paused_ = false;
    bool pollInFlight_ = false;
    QPointer<RangeEditor> editor_;

    QWidget* chipBox_;
    QHBoxLayout* chipRow_;
    std::vector<ChannelChip*> chips_;
    std::vector<QPushButton*> rangeChips_;
    PlotStyleSwitch* style_;
    IconButton* pause_;
    IntervalButton* interval_;
    QLabel* liveNote_;
    TypedSlot<ChartArea>* slot_;
    QLabel* rangeLabel_;
    QPushButton* edit_;
};

} // namespace qx::web
