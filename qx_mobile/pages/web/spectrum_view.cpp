/*
 * Shows the spectra of the selected channels, with controls for channels, plot style, pause,
 * refresh interval and wavelength window. The selection is one shared vector: the inline and
 * full-screen charts hold the same pointer, so it is changed in place and the charts are then told
 * to rebuild. Handlers change a field, call rebuild to bring the widgets in line, and call
 * updateFallback when the change affects polling. While the live channel is not open, a timer
 * fetches frames by request and pushes them into the session's spectrum store, from which the
 * charts draw.
 */
#include "qx_mobile/pages/web/spectrum_view.h"

#include "qx_mobile/pages/web/wavelength_view.h"
#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/session/active_session.h"
#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/state/settings_store.h"
#include "qx_mobile/utils/formatters.h"
#include "qx_mobile/widgets/channel_chip.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/label_look.h"
#include "qx_mobile/widgets/message_bar.h"
#include "qx_mobile/widgets/qx_icons.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/spectrum_chart.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "qx_mobile/widgets/view_choice.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace qx::web {

namespace spectrum_view {

// Both ends are included and the order of the available list is kept: {2, 5, 9} with 1 to 8 gives
// {2, 5}. No match gives an empty list.
std::vector<int> channelsIn(const std::vector<int>& available, int lo, int hi)
{
    std::vector<int> out;
    for (int c : available)
        if (c >= lo && c <= hi)
            out.push_back(c);
    return out;
}

std::vector<int> firstFour(const std::vector<int>& available)
{
    // The minimum keeps the end iterator inside the list when there are fewer than four channels:
    // {3, 7} comes back whole.
    return { available.begin(), available.begin() + std::ptrdiff_t(std::min<std::size_t>(4, available.size())) };
}

QString rangeText(const std::optional<WavelengthConfig>& window)
{
    if (!window)
        return QStringLiteral("波长范围 加载中…");
    // Each end may be missing on its own and then shows as a dash, while a missing window as a
    // whole gives the loading text above.
    const auto nm = [](const std::optional<qint64>& pm) {
        return pm ? formatters::pmToNmStr(double(*pm), 1) : QStringLiteral("—");
    };
    return QStringLiteral("波长范围 ") + nm(window->minWavelength) + QStringLiteral(" – ") + nm(window->maxWavelength)
        + QStringLiteral(" nm");
}

// Returns the pair in pm, or nothing if either text is not a whole number. Surrounding blanks are
// accepted; empty, decimal or overflowing text fails the conversion. The outer limits themselves
// are allowed, but equal ends are not: 1550000 twice fails on min >= max.
std::optional<std::pair<qint64, qint64>> checkRange(const QString& minText, const QString& maxText)
{
    bool a = false;
    bool b = false;
    const qint64 min = minText.trimmed().toLongLong(&a);
    const qint64 max = maxText.trimmed().toLongLong(&b);
    if (!a || !b || min < kMinPm || max > kMaxPm || min >= max)
        return std::nullopt;
    return std::pair { min, max };
}

} // namespace spectrum_view

namespace {

// The limits are written out here and in the editor's caption, so a change to kMinPm or kMaxPm
// must be carried into both texts.
const QString kInvalidRange = QStringLiteral("范围无效：须 1400000–1700000 pm 且 min < max");

// A small icon in the muted colour that follows the palette.
class Glyph final : public QWidget {
public:
    Glyph(QxIcon icon, QWidget* parent)
        : QWidget(parent)
        , icon_(icon)
    {
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        qx_icons::paint(p, icon_, QRectF(rect()), QxColors::of(this).textMuted);
    }

private:
    QxIcon icon_;
};

} // namespace

// The chart, or the paused text in its place.
class ChartArea final : public QWidget {
public:
    ChartArea(SpectrumChart::Args args, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        // Both widgets stay alive and only the visible one changes, so pausing keeps the chart and
        // its settings.
        stack_ = new QStackedLayout(this);
        paused_ = new QLabel(QStringLiteral("已暂停"), this);
        paused_->setTextFormat(Qt::PlainText);
        paused_->setAlignment(Qt::AlignCenter);
        paused_->setProperty("qxRole", QStringLiteral("emptyText"));
        chart_ = new SpectrumChart(std::move(args), this);
        stack_->addWidget(chart_);
        stack_->addWidget(paused_);
    }
    // This overload hides QWidget::show(), so a call on a ChartArea must pass the paused flag.
    void show(bool paused) { stack_->setCurrentWidget(paused ? static_cast<QWidget*>(paused_) : chart_); }
    bool chartShown() const { return stack_->currentWidget() == chart_; }
    SpectrumChart* chart_;
    QLabel* paused_;

private:
    QStackedLayout* stack_;
};

// ---- range editor

RangeEditor::RangeEditor(qint64 min, qint64 max, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("波长范围"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(10);
    column->addWidget(makeLabel(
        QStringLiteral("波长范围（pm，允许 1400000–1700000）"), { .role = "sectionTitle", .plainText = true }, this));
    const auto field = [&](const QString& label, qint64 value) {
        column->addWidget(makeLabel(label, { .role = "fieldLabel", .plainText = true }, this));
        auto* f = new QLineEdit(QString::number(value), this);
        // Only a hint to on-screen keyboards; other text can still be entered, which is why
        // checkRange parses the result.
        f->setInputMethodHints(Qt::ImhDigitsOnly);
        column->addWidget(f);
        return f;
    };
    min_ = field(QStringLiteral("最小波长 (pm)"), min);
    max_ = field(QStringLiteral("最大波长 (pm)"), max);
    update_ = new QPushButton(QStringLiteral("更新波长"), this);
    update_->setProperty("qxKind", QStringLiteral("filled"));
    column->addSpacing(6);
    column->addWidget(update_);
    // The dialog closes without checking its input. The check happens in editRange after
    // acceptance, so an invalid range closes the editor too and only leaves a message.
    connect(update_, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(360);
}

// ---- view

SpectrumView::SpectrumView(ActiveSession* session, SettingsStore* settings, PrefStore* prefs, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , settings_(settings)
    , prefs_(prefs)
    , selected_(std::make_shared<std::vector<int>>())
{
    setObjectName(QStringLiteral("spectrumView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // All widgets are built before any request goes out, because the reply to loadChannels works
    // on chipRow_ and slot_, and rebuild touches nearly every control.
    buildChipLine(column);
    buildTools(column);
    buildLiveNote(column);
    slot_ = new TypedSlot<ChartArea>(
        QStringLiteral("光谱"), FullscreenFit::fill, [this](bool fullscreen) { return buildChart(fullscreen); }, this);
    column->addWidget(slot_, 1);
    buildWindowRow(column);

    if (settings_)
        connect(settings_, &SettingsStore::changed, this, &SpectrumView::rebuild);

    // Opening, in this order.
    if (session_) {
        QxWsClient& ws = session_->ws();
        connect(&ws, &QxWsClient::stateChanged, this, &SpectrumView::wsListener);
        // The signal reports later changes only, so the starting value has to be read from the
        // client.
        live_ = ws.state() == WsState::open;
        ws.subscribe(QStringLiteral("spectrum"));
        loadChannels();
    }
    // Any stored value other than "scope" leaves the default style. The chart may already have
    // been built by now; the rebuild below hands it the style.
    if (prefs_ && prefs_->getString(spectrum_view::kPlotKey) == QStringLiteral("scope"))
        plotStyle_ = QStringLiteral("scope");
    if (session_)
        loadWindow();
    // Starts no timer while the selection is still empty; the channel reply calls it again once
    // there is something to poll.
    updateFallback();
    rebuild();
}

// The channel chips, scrolling sideways.
void SpectrumView::buildChipLine(QVBoxLayout* column)
{
    auto* chipLine = new QWidget(this);
    auto* chipLineRow = new QHBoxLayout(chipLine);
    chipLineRow->setContentsMargins(12, 6, 12, 2);
    chipLineRow->addWidget(makeLabel(QStringLiteral("通道"), { .role = "fieldLabel", .plainText = true }, chipLine));
    auto* scroll = new QScrollArea(chipLine);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(40);
    chipBox_ = new QWidget;
    chipRow_ = new QHBoxLayout(chipBox_);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    chipRow_->setSpacing(6);
    // The trailing stretch keeps the chips at the left; rebuildChips inserts in front of it and
    // relies on it being the last item.
    chipRow_->addStretch(1);
    scroll->setWidget(chipBox_);
    chipLineRow->addWidget(scroll, 1);
    column->addWidget(chipLine);
}

// The range chips, then style, pause and interval at the right end.
void SpectrumView::buildTools(QVBoxLayout* column)
{
    auto* tools = new QWidget(this);
    auto* toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(12, 0, 8, 2);
    toolRow->setSpacing(6);
    for (const auto& [lo, hi] : spectrum_view::kRanges) {
        QPushButton* chip = viewChoice(QString::number(lo) + QLatin1Char('-') + QString::number(hi), tools);
        // The bounds are copied into the handler by name because a C++17 lambda cannot capture
        // structured bindings directly.
        connect(chip, &QPushButton::clicked, this, [this, lo = lo, hi = hi] { selectRange(lo, hi); });
        rangeChips_.push_back(chip);
        toolRow->addWidget(chip);
    }
    toolRow->addStretch(1);
    style_ = new PlotStyleSwitch(tools);
    connect(style_, &QAbstractButton::clicked, this, &SpectrumView::toggleStyle);
    toolRow->addWidget(style_);
    pause_ = new IconButton(
        QxIcon::pause, 36, 20, [](const QxColors& k) { return k.textSecondary; }, QStringLiteral("暂停"), tools);
    connect(pause_, &QAbstractButton::clicked, this, &SpectrumView::togglePause);
    toolRow->addWidget(pause_);
    interval_ = new IntervalButton(QStringLiteral("刷新间隔"),
        std::vector<int>(std::begin(spectrum_view::kRefreshChoices), std::end(spectrum_view::kRefreshChoices)), tools);
    connect(interval_, &IntervalButton::chosen, this, &SpectrumView::setRefreshMs);
    toolRow->addWidget(interval_);
    column->addWidget(tools);
}

// The note while the live channel is not open.
void SpectrumView::buildLiveNote(QVBoxLayout* column)
{
    liveNote_ = makeLabel(
        QStringLiteral("实时通道重连中，已降级 REST 轮询（非实时）"), { .role = "staleNote", .plainText = true }, this);
    liveNote_->setWordWrap(true);
    auto* noteBox = new QWidget(this);
    auto* noteRow = new QVBoxLayout(noteBox);
    noteRow->setContentsMargins(12, 2, 12, 4);
    noteRow->addWidget(liveNote_);
    column->addWidget(noteBox);
    // The label remembers its box so that rebuild can hide the whole line; hiding the label alone
    // would leave the margins as a gap.
    liveNote_->setProperty("qxBox", QVariant::fromValue(static_cast<QObject*>(noteBox)));
}

// The wavelength window and its edit button.
void SpectrumView::buildWindowRow(QVBoxLayout* column)
{
    auto* bottom = new QWidget(this);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(14, 2, 8, 4);
    bottomRow->setSpacing(6);
    bottomRow->addWidget(new Glyph(QxIcon::ruler, bottom));
    rangeLabel_ = makeLabel(QString(), { .role = "hint", .plainText = true }, bottom);
    bottomRow->addWidget(rangeLabel_, 1);
    edit_ = new QPushButton(QStringLiteral("修改"), bottom);
    edit_->setProperty("qxKind", QStringLiteral("text"));
    connect(edit_, &QPushButton::clicked, this, &SpectrumView::editRange);
    bottomRow->addWidget(edit_);
    column->addWidget(bottom);
}

SpectrumView::~SpectrumView()
{
    // Closing: no more live-channel notices, no subscription, no timer.
    if (session_) {
        // Disconnecting comes first, so a state change during the unsubscribe cannot reach a view
        // that is half destroyed.
        QObject::disconnect(&session_->ws(), nullptr, this, nullptr);
        session_->ws().unsubscribe(QStringLiteral("spectrum"));
    }
    delete fallback_;
    fallback_ = nullptr;
}

bool SpectrumView::polling() const { return fallback_ && fallback_->isActive(); }

// Without a settings store the interval is fixed at 500 ms.
int SpectrumView::refreshMs() const { return settings_ ? settings_->spectrumRefreshMs() : 500; }

void SpectrumView::wsListener(WsState state)
{
    const bool open = state == WsState::open;
    // Only crossing the open state matters. A move between two states that are both not open
    // changes neither the note nor the polling, and must not restart the timer.
    if (open == live_)
        return;
    live_ = open;
    rebuild();
    updateFallback();
}

// The caller must have checked session_. A failed request falls back to channels 1 to 8 with the
// first four selected, so the view stays usable. In both cases a selection that already exists is
// kept.
void SpectrumView::loadChannels()
{
    session_->spectrumApi().channels(this, [this](const Result<std::vector<int>>& r) {
        // The view is gone (and this is not called) once its tab was left.
        if (r.isOk()) {
            available_ = r.value();
            if (selected_->empty())
                *selected_ = spectrum_view::firstFour(available_);
        } else {
            available_ = { 1, 2, 3, 4, 5, 6, 7, 8 };
            if (selected_->empty())
                *selected_ = { 1, 2, 3, 4 };
        }
        // The order matters: new chips start unselected, and the rebuild after them marks those in
        // the selection. That rebuild does not tell the charts that the channels changed, so the
        // two refreshes with true follow.
        rebuildChips();
        rebuild();
        refreshChart(slot_->content(), true);
        refreshChart(slot_->fullscreenContent(), true);
        updateFallback();
    });
}

void SpectrumView::loadWindow()
{
    if (!session_)
        return;
    session_->systemApi().wavelengthConfig(this, [this](const Result<WavelengthConfig>& r) {
        // A failure keeps what was known.
        if (!r.isOk())
            return;
        window_ = r.value();
        rebuild();
    });
}

// The fallback rule: poll once a second while the live channel is not open, the view runs and has channels.
void SpectrumView::updateFallback()
{
    // The timer is always dropped and made anew, so the function can be called after any change. A
    // restarted timer waits a full interval before its first poll.
    delete fallback_;
    fallback_ = nullptr;
    if (live_ || paused_ || selected_->empty() || !session_)
        return;
    fallback_ = new QTimer(this);
    fallback_->setInterval(spectrum_view::kPollMs);
    connect(fallback_, &QTimer::timeout, this, &SpectrumView::restPoll);
    fallback_->start();
}

void SpectrumView::restPoll()
{
    // One request at a time: a slow instrument must not collect a queue of them.
    if (!session_ || selected_->empty() || pollInFlight_)
        return;
    pollInFlight_ = true;
    session_->spectrumApi().multiple(*selected_, this, [this](const Result<std::map<int, SpectrumFrame>>& r) {
        // Cleared before the result is looked at; otherwise one failed reply would block every
        // later poll.
        pollInFlight_ = false;
        if (!r.isOk() || !session_)
            return;
        SpectrumStore& store = session_->spectrumStore();
        // Frames go in as they arrive, even if their channel was deselected while the request was
        // under way.
        for (const auto& [channel, frame] : r.value())
            store.push(frame);
    });
}

// Removes the channel if it is selected, otherwise appends it, so the vector keeps click order:
// from {1, 2, 3, 4}, toggling 2 twice gives {1, 3, 4} and then {1, 3, 4, 2}. An empty selection is
// allowed and stops the polling.
void SpectrumView::toggleChannel(int channel)
{
    auto& s = *selected_;
    const auto it = std::find(s.begin(), s.end(), channel);
    if (it != s.end())
        s.erase(it);
    else
        s.push_back(channel);
    rebuild();
    refreshChart(slot_->content(), true);
    refreshChart(slot_->fullscreenContent(), true);
    updateFallback();
}

// Replaces the selection instead of adding to it. The contents are assigned through the pointer,
// since a new vector would leave the charts reading the old one.
void SpectrumView::selectRange(int lo, int hi)
{
    *selected_ = spectrum_view::channelsIn(available_, lo, hi);
    rebuild();
    refreshChart(slot_->content(), true);
    refreshChart(slot_->fullscreenContent(), true);
    updateFallback();
}

void SpectrumView::toggleStyle()
{
    plotStyle_ = plotStyle_ == QLatin1String("scope") ? QStringLiteral("basic") : QStringLiteral("scope");
    rebuild();
    if (prefs_)
        prefs_->setString(spectrum_view::kPlotKey, plotStyle_);
}

void SpectrumView::togglePause()
{
    // The subscription stays: frames keep filling the store and show again on resume.
    paused_ = !paused_;
    // Unlike the subscription, the polling does stop during a pause: updateFallback drops the
    // timer, and starts it again on resume if the live channel is still not open.
    rebuild();
    updateFallback();
}

// Writes the store only. Its changed signal then runs rebuild, which updates the button and the
// charts; without a store the choice has no effect.
void SpectrumView::setRefreshMs(int ms)
{
    if (settings_)
        settings_->setSpectrumRefreshMs(ms);
}

void SpectrumView::editRange()
{
    // Both ends must be known to prefill the fields, and editor_ prevents a second dialog while
    // one is open.
    if (!session_ || !window_ || !window_->minWavelength || !window_->maxWavelength || editor_)
        return;
    auto* editor = new RangeEditor(*window_->minWavelength, *window_->maxWavelength, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = editor;
    connect(editor, &QDialog::finished, this, [this] { editor_ = nullptr; });
    // The fields can still be read here although the dialog deletes itself on close, because Qt
    // defers that deletion to the event loop.
    connect(editor, &QDialog::accepted, this, [this, editor] {
        const auto range = spectrum_view::checkRange(editor->minField()->text(), editor->maxField()->text());
        if (!range) {
            MessageBar::show(this, kInvalidRange);
            return;
        }
        applyRange(range->first, range->second);
    });
    // Returns at once, so the outcome arrives through the signals connected above.
    editor->open();
}

void SpectrumView::applyRange(qint64 min, qint64 max)
{
    if (!session_)
        return;
    session_->systemApi().updateWavelengthRange(min, max, this, [this](const Result<void>& r) {
        if (!ShownGuard(this))
            return;
        if (!r.isOk()) {
            MessageBar::show(this, r.error().userMessage());
            return;
        }
        // Reads the window back from the instrument, so the label shows what it reports and not
        // merely what was sent.
        loadWindow();
        MessageBar::show(this, QStringLiteral("波长范围已更新"));
    });
}

// In place: the widgets stay, their state follows the view's.
void SpectrumView::rebuild()
{
    for (ChannelChip* chip : chips_)
        chip->setSelectedState(std::find(selected_->begin(), selected_->end(), chip->channel()) != selected_->end());
    style_->setScope(plotStyle_ == QLatin1String("scope"));
    pause_->setLook(
        paused_ ? QxIcon::play : QxIcon::pause, [](const QxColors& k) { return k.textSecondary; },
        paused_ ? QStringLiteral("恢复") : QStringLiteral("暂停"));
    interval_->setCurrent(refreshMs());
    if (auto* box = qobject_cast<QWidget*>(liveNote_->property("qxBox").value<QObject*>()))
        box->setVisible(!live_);
    rangeLabel_->setText(spectrum_view::rangeText(window_));
    // Passes false because this also runs on changes that leave the channels alone; callers that
    // alter the selection refresh the charts again with true.
    refreshChart(slot_->content(), false);
    refreshChart(slot_->fullscreenContent(), false);
}

// Deleting a chip also takes it out of the layout. Do not call this from toggleChannel: that runs
// inside a chip's own callback, and the chip would be destroyed under it.
void SpectrumView::rebuildChips()
{
    for (ChannelChip* chip : chips_)
        delete chip;
    chips_.clear();
    const ChannelChip::Look look { 13, 0.14, 8, 3, 26 };
    for (int c : available_) {
        auto* chip = new ChannelChip(
            c, false, [this, c](bool) { toggleChannel(c); }, look, chipBox_);
        // The index before the stretch: with no chips the count is 1 and the first goes to 0, the
        // next to 1, and so on.
        chipRow_->insertWidget(chipRow_->count() - 1, chip);
        chips_.push_back(chip);
    }
}

ChartArea* SpectrumView::buildChart(bool)
{
    SpectrumChart::Args args;
    args.store = session_ ? &session_->spectrumStore() : nullptr;
    // Shares the pointer and does not copy the list, which is what lets later changes to the
    // selection reach this chart.
    args.channels = selected_;
    args.refreshMs = refreshMs();
    // The loader may run later than this call, so it holds weak pointers to session and view. If
    // either is gone, or the request fails, done receives no configuration.
    if (session_)
        args.loadWlConfig = [session = session_, self = QPointer<SpectrumView>(this)](auto done) {
            if (!session || !self) {
                done(std::nullopt);
                return;
            }
            session->systemApi().wavelengthConfig(self, [done](const Result<WavelengthConfig>& r) {
                done(r.isOk() ? std::optional<WavelengthConfig>(r.value()) : std::nullopt);
            });
        };
    args.fontSize = 10;
    args.plotStyle = plotStyle_;
    auto* area = new ChartArea(std::move(args));
    // A full-screen chart opened during a pause must start with the paused text as well.
    area->show(paused_);
    return area;
}

// A null area is normal: it stands for a full-screen copy that is not open.
void SpectrumView::refreshChart(ChartArea* area, bool channelsChanged)
{
    if (!area)
        return;
    area->show(paused_);
    SpectrumChart* chart = area->chart_;
    chart->setRefreshMs(refreshMs());
    chart->setPlotStyle(plotStyle_);
    // The selection changed in place; store changes wait for the chart's own check.
    if (channelsChanged)
        chart->rebuild();
}

FullscreenSlot* SpectrumView::chartSlot() const { return slot_; }

// Null while paused, when pausedLabel() returns the label instead. Both look at the inline content
// only.
SpectrumChart* SpectrumView::chart() const
{
    const ChartArea* area = slot_->content();
    return area && area->chartShown() ? area->chart_ : nullptr;
}

QLabel* SpectrumView::pausedLabel() const
{
    const ChartArea* area = slot_->content();
    return area && !area->chartShown() ? area->paused_ : nullptr;
}

ActiveSession* SpectrumView::session() const { return session_; }

} // namespace qx::web
