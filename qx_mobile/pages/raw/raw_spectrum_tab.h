#pragma once
// The spectrum tab: the spectrum frame counter, 32 channel chips that choose the drawn channels,
// the plot style switch, and the spectrum chart over the controller's store (or the empty text).
// It refreshes in place at most once per frame; the chart repaints on its own periodic check.
#include "qx_mobile/pages/raw/raw_wl_tab.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace qx {

class ChannelChip;
class FrameCoalescer;
class FullscreenSlot;
class SpectrumArea;
template <class T> class TypedSlot;
class IconButton;
class PlotStyleSwitch;
class SaveRunControl;
class SettingsStore;
class SpectrumChart;
class ToneText;

class RawSpectrumTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChannels = 32;
    static const QString kEmpty;

    // settings gives the chart's repaint period (500 ms without one); capture lets the active
    // monitoring configuration take a changed plot style.
    RawSpectrumTab(RawDaqController* daq, SettingsStore* settings, std::function<void()> capture = {},
        SaveHooks saves = {}, raw_mode_page::Clock clock = {}, QWidget* parent = nullptr);

    // The drawn channels in the order they were switched on; the chart reads this same list.
    const std::vector<int>& shownChannels() const { return *shown_; }
    bool allShown() const { return shown_->size() == std::size_t(kChannels); }
    // A tap on channel c's chip: off when shown, else on at the end.
    void toggleChannel(int c);
    // The select-all button: none when all are shown, else 1 … 32.
    void toggleAll();
    void toggleStyle();

    void refreshNow();

    ToneText* counter() const { return counter_; }
    ToneText* shownText() const { return shownText_; }
    IconButton* allButton() const { return all_; }
    PlotStyleSwitch* styleSwitch() const { return style_; }
    ChannelChip* chip(int c) const { return chips_[std::size_t(c - 1)]; }
    FullscreenSlot* chartSlot() const;
    // The inline chart; none while the store holds no spectrum.
    SpectrumChart* chart() const;
    qint64 now() const;

private:
    SpectrumArea* buildChart(bool fullscreen);
    void refreshChart(SpectrumArea* area);
    void refreshHeader();
    int refreshMs() const;

    QPointer<RawDaqController> daq_;
    QPointer<SettingsStore> settings_;
    std::function<void()> capture_;
    SaveHooks saves_;
    raw_mode_page::Clock clock_;
    std::shared_ptr<std::vector<int>> shown_;
    IconButton* all_;
    ToneText* counter_;
    ToneText* shownText_;
    SaveRunControl* save_;
    PlotStyleSwitch* style_;
    std::vector<ChannelChip*> chips_;
    int chipFont_ = 0;
    bool rebuildChart_ = false;
    TypedSlot<SpectrumArea>* slot_;
    FrameCoalescer* frame_;
    QTimer staleTick_;
};

} // namespace qx
