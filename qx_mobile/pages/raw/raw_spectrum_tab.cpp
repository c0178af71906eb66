/*
 * Builds a page whose chips, counter and chart work from one shared list of channel numbers. A tap
 * edits that list in place, marks the charts for a rebuild and runs refreshNow, which brings the
 * header, the inline chart and the full-screen chart into line and then clears the mark.
 * Controller changes take two other routes: the slot's listener refreshes the chart areas, and the
 * coalescer refreshes the header. The list must be filled and the slot must exist before the first
 * refreshNow, so the constructor calls it last.
 */
#include "qx_mobile/pages/raw/raw_spectrum_tab.h"

#include "qx_mobile/pages/raw/plot_styles.h"
#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/pages/raw/wrap_layout.h"
#include "qx_mobile/pages/tone_text.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/channel_chip.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/spectrum_chart.h"
#include "qx_mobile/widgets/trend_chart.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace qx {

const QString RawSpectrumTab::kEmpty = QStringLiteral("暂无光谱帧（点标题栏图标切到光谱）");

namespace {

// Only the font size varies between chips, so a new look can be set on existing chips when the
// setting changes.
ChannelChip::Look chipLook(int font) { return { qreal(font), 0.14, 7, 2, 0 }; }

} // namespace

// The empty text or the chart, switched in place.
class SpectrumArea : public QWidget {
public:
    // Both pages are children of this widget, so Qt deletes them with it. The chart exists from
    // the start, which lets settings reach it while the empty text is showing.
    SpectrumArea(SpectrumChart::Args args, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        stack_ = new QStackedLayout(this);
        empty_ = new EmptyView(RawSpectrumTab::kEmpty, this);
        chart_ = new SpectrumChart(std::move(args), this);
        stack_->addWidget(empty_);
        stack_->addWidget(chart_);
    }
    SpectrumChart* chart() const { return chart_; }
    bool chartShown() const { return stack_->currentWidget() == chart_; }
    // The cast gives both branches of the conditional one type; the two page classes have no
    // common pointer type that the compiler would pick by itself.
    void show(bool any) { stack_->setCurrentWidget(any ? static_cast<QWidget*>(chart_) : empty_); }

private:
    QStackedLayout* stack_;
    EmptyView* empty_;
    SpectrumChart* chart_;
};

namespace {

// The chip area: as high as the wrapped chips, at most 132, scrolling beyond that.
class ChipScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // A new width can wrap the chips into more or fewer rows, so the height is worked out again
    // after the base class has laid out the viewport.
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        fit();
    }
    // QScrollArea installs itself as event filter on its content widget. A LayoutRequest there
    // means the chips changed size, as after a font change, which may bring no resize of the
    // scroll area itself.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == widget() && e->type() == QEvent::LayoutRequest)
            fit();
        return QScrollArea::eventFilter(o, e);
    }

private:
    // Chips that need 60 pixels give a height of 60; chips that need 200 give 132 and the rest
    // scrolls.
    void fit()
    {
        QWidget* w = widget();
        if (!w || !w->layout())
            return;
        const int h = std::min(132, w->layout()->heightForWidth(std::max(1, width())));
        // setFixedHeight causes another resize event and so another call of this method. The
        // comparison with the present height ends that loop, and a height of zero is ignored.
        if (h > 0 && h != height())
            setFixedHeight(h);
    }
};

} // namespace

// daq, settings and the recorder may each be null: their connections are then left out and
// defaults such as font size 12 apply.
RawSpectrumTab::RawSpectrumTab(RawDaqController* daq, SettingsStore* settings, std::function<void()> capture,
    SaveHooks saves, raw_mode_page::Clock clock, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , settings_(settings)
    , capture_(std::move(capture))
    , saves_(saves)
    , clock_(std::move(clock))
    , shown_(std::make_shared<std::vector<int>>())
{
    // Channel numbers start at 1, while chips_ is indexed from 0, so channel c has its chip at c -
    // 1.
    for (int c = 1; c <= kChannels; ++c)
        shown_->push_back(c);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    auto* line = new QHBoxLayout(top);
    line->setContentsMargins(4, 2, 4, 0);
    line->setSpacing(0);
    all_ = new IconButton(
        QxIcon::deselect, 28, 20, [](const QxColors& k) { return k.textSecondary; }, QStringLiteral("全不选"), top);
    connect(all_, &QAbstractButton::clicked, this, &RawSpectrumTab::toggleAll);
    line->addWidget(all_);
    line->addStretch(1);
    counter_ = new ToneText(
        QStringLiteral("0"),
        [this](const QxColors& k) { return raw_mode_page::counterColor(k, daq_ ? daq_->counters().osAt : 0, now()); },
        { 12, QFont::Bold }, top);
    line->addWidget(counter_);
    line->addSpacing(8);
    shownText_ = new ToneText(
        QString(), [](const QxColors& k) { return k.textMuted; }, { 12 }, top);
    line->addWidget(shownText_);
    save_ = new SaveRunControl(saves_.recorder, QStringLiteral("os"), saves_.prefs, top);
    line->addWidget(save_);
    style_ = new PlotStyleSwitch(top);
    connect(style_, &QAbstractButton::clicked, this, &RawSpectrumTab::toggleStyle);
    line->addWidget(style_);
    line->addWidget(new HelpButton(QStringLiteral("spectrum"), true, top));
    column->addWidget(top);

    auto* chipScroll = new ChipScroll(this);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Created without a parent because setWidget below hands it to the scroll area.
    auto* chipBox = new QWidget;
    auto* wrap = new WrapLayout(chipBox, 6, 6);
    wrap->setContentsMargins(12, 0, 12, 4);
    // Remembers the size the chips were built with, so that refreshHeader restyles them only when
    // the setting differs.
    chipFont_ = daq_ ? daq_->settings().osFont : 12;
    for (int c = 1; c <= kChannels; ++c) {
        // The chip's own new state is ignored: toggleChannel decides from the shared list, and
        // refreshHeader then sets the chip from it.
        auto* chip = new ChannelChip(
            c, true, [this, c](bool) { toggleChannel(c); }, chipLook(chipFont_), chipBox);
        chips_.push_back(chip);
        wrap->addWidget(chip);
    }
    chipScroll->setWidget(chipBox);
    column->addWidget(chipScroll);

    // The builder reads chipless state such as shown_ and the settings, and it serves the inline
    // and the full-screen copy alike.
    slot_ = new TypedSlot<SpectrumArea>(
        QStringLiteral("光谱"), FullscreenFit::fill, [this](bool fullscreen) { return buildChart(fullscreen); }, this);
    column->addWidget(slot_, 1);

    frame_ = new FrameCoalescer(this, [this] { refreshHeader(); });
    if (daq_) {
        slot_->setListenable(Listenable(daq_.data(), &RawDaqController::changed),
            [this](SpectrumArea* area, bool) { refreshChart(area); });
        connect(daq_, &RawDaqController::changed, frame_, &FrameCoalescer::poke);
    }
    if (saves_.recorder)
        connect(saves_.recorder, &SaveRecorderView::changed, frame_, &FrameCoalescer::poke);
    // Connected straight to refreshNow, since a changed repaint period has to reach the charts and
    // not just the header.
    if (settings_)
        connect(settings_, &SettingsStore::changed, this, &RawSpectrumTab::refreshNow);
    // Freshness of the counter comes with time, not with data.
    staleTick_.setInterval(1000);
    // QWidget::update has several overloads; qOverload<>() picks the one without arguments.
    connect(&staleTick_, &QTimer::timeout, counter_, qOverload<>(&QWidget::update));
    staleTick_.start();
    refreshNow();
}

qint64 RawSpectrumTab::now() const
{
    if (clock_)
        return clock_();
    return nowEpochMicros();
}

int RawSpectrumTab::refreshMs() const { return settings_ ? settings_->spectrumRefreshMs() : 500; }

// Null both when the slot has no content and when the empty text is showing, so callers have to
// check.
SpectrumChart* RawSpectrumTab::chart() const
{
    const SpectrumArea* area = slot_->content();
    return area && area->chartShown() ? area->chart() : nullptr;
}

// The vector is edited, never replaced, because the charts hold the same pointer. From 1 … 32,
// tapping 5 removes it, and tapping 5 again puts it after 32.
void RawSpectrumTab::toggleChannel(int c)
{
    auto& s = *shown_;
    const auto it = std::find(s.begin(), s.end(), c);
    if (it != s.end())
        s.erase(it);
    else
        s.push_back(c);
    // The store has not changed, so without this mark the charts would not be told about the new
    // selection here.
    rebuildChart_ = true;
    refreshNow();
}

void RawSpectrumTab::toggleAll()
{
    // Has to be read before the list is cleared, as allShown goes by its size. With 5 of 32 shown
    // this is false, and the list becomes 1 … 32 in ascending order.
    const bool clear = allShown();
    shown_->clear();
    if (!clear)
        for (int c = 1; c <= kChannels; ++c)
            shown_->push_back(c);
    rebuildChart_ = true;
    refreshNow();
}

void RawSpectrumTab::toggleStyle()
{
    if (!daq_)
        return;
    // Any stored value other than "scope" counts as basic, so the first tap on an unknown value
    // selects "scope".
    daq_->pageView().setSpectrumPlot(
        daq_->settings().spectrumPlot == QLatin1String("scope") ? QStringLiteral("basic") : QStringLiteral("scope"));
    // With preferences present, capture_ is handed on to rememberPlotStyle; it is called directly
    // only when there are none.
    if (saves_.prefs)
        trend_chart::rememberPlotStyle(*saves_.prefs, *daq_, capture_);
    else if (capture_)
        capture_();
    refreshNow();
}

// The mark is cleared after both areas were served; clearing it earlier would leave the
// full-screen chart with the old channels.
void RawSpectrumTab::refreshNow()
{
    refreshHeader();
    refreshChart(slot_->content());
    refreshChart(slot_->fullscreenContent());
    rebuildChart_ = false;
}

// The parts that depend on the selection and the recorder come first, so they also work without a
// controller.
void RawSpectrumTab::refreshHeader()
{
    const bool all = allShown();
    all_->setLook(
        all ? QxIcon::deselect : QxIcon::selectAll, [](const QxColors& k) { return k.textSecondary; },
        all ? QStringLiteral("全不选") : QStringLiteral("全选"));
    shownText_->setText(QString::number(shown_->size()) + QLatin1Char('/') + QString::number(kChannels));
    for (ChannelChip* chip : chips_)
        chip->setSelectedState(std::find(shown_->begin(), shown_->end(), chip->channel()) != shown_->end());
    save_->refresh();
    if (!daq_)
        return;
    counter_->setText(QString::number(daq_->counters().osCount));
    // The colour can change while the number stays the same, so a repaint is requested in any
    // case.
    counter_->update();
    style_->setScope(daq_->settings().spectrumPlot == QLatin1String("scope"));
    if (daq_->settings().osFont != chipFont_) {
        chipFont_ = daq_->settings().osFont;
        for (ChannelChip* chip : chips_)
            chip->setLook(chipLook(chipFont_));
    }
}

FullscreenSlot* RawSpectrumTab::chartSlot() const { return slot_; }

SpectrumArea* RawSpectrumTab::buildChart(bool)
{
    SpectrumChart::Args args;
    args.store = daq_ ? daq_->liveData().spectrum : nullptr;
    args.channels = shown_;
    args.refreshMs = refreshMs();
    args.fontSize = daq_ ? daq_->settings().osFont : 12;
    args.plotStyle = daq_ ? daq_->settings().spectrumPlot : QStringLiteral("basic");
    args.clock = clock_;
    auto* area = new SpectrumArea(std::move(args));
    // Chooses between chart and empty text before the area is first seen.
    refreshChart(area);
    return area;
}

void RawSpectrumTab::refreshChart(SpectrumArea* area)
{
    if (!area || !daq_)
        return;
    SpectrumStore* store = daq_->liveData().spectrum;
    // A missing store and a store whose latest spectrum is empty both lead to the empty text. The
    // chart still receives its settings below, so it is up to date when it appears.
    area->show(store && !store->latest().empty());
    SpectrumChart* chart = area->chart();
    chart->setRefreshMs(refreshMs());
    chart->setFontSize(daq_->settings().osFont);
    chart->setPlotStyle(daq_->settings().spectrumPlot);
    // The chosen channels changed in place; store changes wait for the chart's own check.
    if (rebuildChart_)
        chart->rebuild();
}

} // namespace qx
