/*
 * Draws and refreshes the shared frame of the trend tabs: count line, trend chart, stale banner
 * and a list that is empty, grouped or flat. A derived tab calls setUp, which builds the parts and
 * ties them to the controller's changed signal; header refreshes are coalesced per frame, and a
 * one-second timer repeats them. Taps run from a list to RawTrendTab::pick, which stores the new
 * picks through the derived tab's virtuals. The list and the chart read points and settings from
 * the controller at refresh or paint time, so they hold little besides the picks.
 */
#include "qx_mobile/pages/raw/raw_trend_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/channel_group.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/fullscreen_pane.h"

#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "qx_mobile/widgets/trend_chart.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace qx {

namespace raw_mode_page {

bool fresh(qint64 atUs, qint64 nowUs) { return live_time::fresh(atUs, nowUs); }

QColor counterColor(const QxColors& k, qint64 atUs, qint64 nowUs) { return fresh(atUs, nowUs) ? k.ok : k.textMuted; }

// The sign is ignored and red is tested first, since a value past red is normally past yellow too.
// With yellow 5 and red 10, -12 gives alarm, 7 gives warn, 3 gives the text colour, and no value
// gives the muted one.
QColor statColor(const QxColors& k, std::optional<qint64> v, qint64 yellow, qint64 red)
{
    if (!v)
        return k.textMuted;
    const qint64 a = *v < 0 ? -*v : *v;
    if (a >= red)
        return k.alarm;
    if (!(a < yellow))
        return k.warn;
    return k.text;
}

} // namespace raw_mode_page

namespace trend_tab {

HeaderText::HeaderText(const QString& text, int width, Qt::Alignment align, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , align_(align)
{
    // Measured with the same 11-pixel font that paintEvent uses; a different font there could cut
    // the caption. A width of 0 means as wide as the text plus one pixel.
    const QFontMetrics fm(pixelFont(font(), 11));
    setFixedSize(width > 0 ? width : fm.horizontalAdvance(text) + 1, 28);
}

void HeaderText::setShown(bool on)
{
    // Only the painting changes, not the size, so the neighbouring columns stay where they are.
    if (shown_ != on) {
        shown_ = on;
        update();
    }
}

// Lifts the fixed width set by the constructor and lets the layout widen the caption; the height
// stays at 28.
void HeaderText::stretch()
{
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HeaderText::paintEvent(QPaintEvent*)
{
    if (!shown_)
        return;
    QPainter p(this);
    p.setFont(pixelFont(font(), 11));
    p.setPen(QxColors::of(this).textMuted);
    p.drawText(rect(), align_ | Qt::AlignVCenter, text_);
}

PointList::PointList(RawDaqController* daq, std::function<void(int)> onTap, int above, int room, QWidget* parent)
    : QAbstractScrollArea(parent)
    , daq_(daq)
    , onTap_(std::move(onTap))
    , above_(above)
    , room_(room)
{
    setFrameShape(QFrame::NoFrame);
    // Painted whole each frame (background included), so nothing beneath is painted first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// picks is taken by value, which lets resizeEvent pass picks_ itself: the copy is made before the
// member is overwritten.
void PointList::refresh(std::vector<int> picks)
{
    picks_ = std::move(picks);
    const int h = rowHeight();
    const int n = daq_ ? pointCount() : 0;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(h);
    // The range is what does not fit: 20 rows of 30 with a room of 12 in a viewport of 400 give
    // 600 + 12 - 400 = 212. A list that fits gives 0, and when the range shrinks Qt pulls the
    // scroll position back into it.
    verticalScrollBar()->setRange(0, std::max(0, n * h + room_ - viewport()->height()));
    viewport()->update();
}

// The row grows with the font but not below 30: a font of 12 gives 30, a font of 20 gives 36.
int PointList::rowHeight() const { return daq_ ? std::max(30, daq_->settings().wlFont + 16) : 30; }

// At scroll position 0 this is -above_, which puts the top of row 0 above_ pixels down the
// viewport.
int PointList::scrollTop() const { return verticalScrollBar()->value() - above_; }

// With above_ 8, scroll position 100 and rows of 30, a release at y 50 gives (50 + 92) / 30 = row
// 4. The result may lie past the last row, so the caller checks it.
int PointList::rowAt(int y) const { return (y + scrollTop()) / rowHeight(); }

void PointList::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    refresh(picks_);
}

void PointList::paintEvent(QPaintEvent*)
{
    if (!daq_)
        return;
    const QxColors& k = QxColors::of(this);
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), k.background);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = rowHeight();
    const int top = scrollTop();
    const int n = pointCount();
    // With top 95, rows of 30 and a viewport of 300, rows 3 to 13 are painted, the cut ones at
    // both edges included. Without points last is -1, before first, so the range is empty.
    const int first = std::max(0, top / h);
    const int last = std::min(n - 1, (top + viewport()->height()) / h);
    paintRows(p, k, first, last, top, pixelFont(font(), daq_->settings().wlFont));
}

void PointList::mouseReleaseEvent(QMouseEvent* e)
{
    if (!daq_ || e->button() != Qt::LeftButton)
        return;
    const int i = rowAt(int(e->position().y()));
    // The point count is read again here because it may have changed since the last paint.
    if (i >= 0 && i < pointCount() && onTap_)
        onTap_(i);
}

} // namespace trend_tab

using trend_tab::HeaderText;
using trend_tab::kChannelWidth;
using trend_tab::kStatWidth;

// ---- the list area

TrendListArea::TrendListArea(RawTrendTab* tab, int left, int right, const QString& emptyText)
    : clock_(tab->clock())
    , onPick_([tab](int i) { tab->pick(i); })
{
    // Header and body are separate children, so the body can switch views while the header keeps
    // its own visibility.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new QWidget(this);
    line_ = new QHBoxLayout(header_);
    line_->setContentsMargins(left, 0, right, 0);
    line_->setSpacing(0);
    line_->addWidget(new IndexFullscreenButton(header_));
    line_->addSpacing(8);
    line_->addWidget(new HeaderText(QStringLiteral("CH"), kChannelWidth, Qt::AlignHCenter, header_));
    line_->addSpacing(10);
    line_->addWidget(new HeaderText(QStringLiteral("波长"), 0, Qt::AlignLeft, header_));
    line_->addSpacing(6);
    merge_ = new GroupMergeButton(header_);
    // The click goes to the tab, not to this area: the grouping belongs to the tab, and this list
    // follows when it is next refreshed.
    QObject::connect(merge_, &QAbstractButton::clicked, tab, &RawTrendTab::toggleGrouped);
    line_->addWidget(merge_);
    column->addWidget(header_);

    body_ = new QWidget(this);
    stack_ = new QStackedLayout(body_);
    empty_ = new EmptyView(emptyText, body_);
    board_ = new ChannelGroupBoard(clock_, body_);
    board_->setOnPick(onPick_);
    // The first widget added to a stacked layout becomes the current one, so the empty view shows
    // until present chooses another.
    stack_->addWidget(empty_);
    stack_->addWidget(board_);
    column->addWidget(body_, 1);
}

// Has to run before the first present, which uses both captions without a test. Columns the
// derived list puts on the header line itself must be added earlier to stand left of these.
void TrendListArea::addStats()
{
    dev_ = new HeaderText(QStringLiteral("偏差"), kStatWidth, Qt::AlignRight, header_);
    rate_ = new HeaderText(QStringLiteral("变化率"), kStatWidth, Qt::AlignRight, header_);
    line_->addWidget(dev_);
    line_->addWidget(rate_);
}

void TrendListArea::setFlat(QWidget* flat)
{
    flat_ = flat;
    stack_->addWidget(flat);
}

QString TrendListArea::emptyShown() const
{
    return stack_->currentWidget() == empty_ ? empty_->label()->text() : QString();
}

// Moves the area to one of three states. The chosen view gets its rows before it becomes current,
// so it does not appear with old content.
void TrendListArea::present(Shown s)
{
    header_->setVisible(!s.empty);
    merge_->setGrouped(s.grouped);
    headerShown(s.grouped);
    // The deviation and rate columns belong to the flat rows, so they leave the header while
    // grouped.
    dev_->setVisible(!s.grouped);
    rate_->setVisible(!s.grouped);
    if (s.empty) {
        // The label is set only when the wording differs, which spares a new layout on repeated
        // refreshes.
        if (empty_->label()->text() != s.emptyText)
            empty_->label()->setText(s.emptyText);
        stack_->setCurrentWidget(empty_);
        // An empty spell counts as leaving the grouping, so the next grouped refresh starts a new
        // sheet as well.
        wasGrouped_ = false;
        return;
    }
    if (s.grouped) {
        if (!wasGrouped_) {
            // Grouping off and on again starts a new sheet at offset 0.
            auto* fresh = new ChannelGroupBoard(clock_, stack_->parentWidget());
            fresh->setOnPick(onPick_);
            // replaceWidget hands back the old layout item, which the caller must delete; the old
            // sheet itself is not deleted with it and goes through deleteLater.
            delete stack_->replaceWidget(board_, fresh);
            board_->deleteLater();
            board_ = fresh;
        }
        board_->setRows(groupRows(), std::move(s.picks), s.fontPx, s.style);
        stack_->setCurrentWidget(board_);
    } else {
        showFlat(std::move(s.picks));
        stack_->setCurrentWidget(flat_);
    }
    wasGrouped_ = s.grouped;
}

// ---- the tab

RawTrendTab::RawTrendTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
    raw_mode_page::Clock clock, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onPicks_(std::move(onPicks))
    , onPersist_(std::move(onPersist))
    , clock_(std::move(clock))
{ }

// To be called once, after the derived tab's members are ready. words.help must be set, as it is
// called without a test.
void RawTrendTab::setUp(const Words& words, SaveHooks saves)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    count_ = new FrameCountRow([this] { return now(); }, this);
    count_->addAction(new SaveRunControl(saves.recorder, words.kind, saves.prefs, count_));
    style_ = new PlotStyleSwitch(count_);
    connect(style_, &QAbstractButton::clicked, this, &RawTrendTab::toggleStyle);
    count_->addAction(style_);
    toggle_ = new TrendToggle(count_);
    connect(toggle_, &QAbstractButton::clicked, this, &RawTrendTab::toggleTrend);
    count_->addAction(toggle_);
    count_->addAction(words.help(count_));
    column->addWidget(count_);

    trendSlot_ = new TypedSlot<QxTrendChart>(
        QStringLiteral("趋势"), FullscreenFit::hug, [this](bool fullscreen) { return buildTrend(fullscreen); }, this);
    column->addWidget(trendSlot_);
    stale_ = new StaleDataBanner(words.stale, this);
    stale_->hide();
    column->addWidget(stale_);
    listSlot_ = new TypedSlot<TrendListArea>(
        words.listTitle, FullscreenFit::plain, [this](bool) { return buildList(); }, this);
    column->addWidget(listSlot_, 1);

    // Without a controller nothing is subscribed and frame_ stays null, which refreshHeader allows
    // for.
    if (daq_) {
        const Listenable source(daq_.data(), &RawDaqController::changed);
        trendSlot_->setListenable(source, [this](QxTrendChart* c, bool fullscreen) { refreshTrend(c, fullscreen); });
        listSlot_->setListenable(source, [](TrendListArea* area, bool) {
            if (area)
                area->refresh();
        });
        // Many notifications within a frame give one refresh of the count line and banner.
        frame_ = new FrameCoalescer(this, [this] { refreshHeader(); });
        connect(daq_, &RawDaqController::changed, frame_, &FrameCoalescer::poke);
    }
    // Staleness comes with time, not with data: look again every second.
    staleTick_.setInterval(1000);
    connect(&staleTick_, &QTimer::timeout, this, &RawTrendTab::refreshHeader);
    staleTick_.start();
    // Comes last because it touches the count line, both slots and the banner, which must all
    // exist by then.
    refreshNow();
}

qint64 RawTrendTab::now() const
{
    if (clock_)
        return clock_();
    return nowEpochMicros();
}

std::vector<int> RawTrendTab::activePicks() const
{
    if (!daq_)
        return {};
    // The stored picks are resolved against the present point count and the trend limit on each
    // call, so callers should not keep the result across frames.
    return TrendPick::active(storedPicks(), pointCount(), daq_->settings().trendCount);
}

void RawTrendTab::pick(int index)
{
    if (!daq_)
        return;
    // The new picks are stored before onPicks_ runs, so the host's step already sees them. Nothing
    // is redrawn directly here.
    storePicks(TrendPick::apply(storedPicks(), index, daq_->settings().trendCount, pointCount()));
    if (onPicks_)
        onPicks_();
}

void RawTrendTab::toggleGrouped()
{
    if (!daq_)
        return;
    flipGrouped();
    if (onPersist_)
        onPersist_();
}

void RawTrendTab::toggleStyle()
{
    if (!daq_)
        return;
    RawDaqController::TrendSettings s;
    // A style other than "scope" turns into "scope", and "scope" turns into "basic".
    s.style = daq_->settings().trendStyle == QLatin1String("scope") ? QStringLiteral("basic") : QStringLiteral("scope");
    daq_->setTrend(s);
    if (onPersist_)
        onPersist_();
}

void RawTrendTab::toggleTrend()
{
    // The switch lives in this widget alone: it is not written to the settings, and onPersist_ is
    // not called. refreshHeader applies it to the button and the chart slot.
    showTrend_ = !showTrend_;
    refreshHeader();
}

// Covers the inline and the fullscreen copies of both the chart and the list. A copy that does not
// exist comes back null and is passed over.
void RawTrendTab::refreshNow()
{
    refreshHeader();
    refreshTrend(trendSlot_->content(), false);
    if (TrendListArea* area = listSlot_->content(); area && daq_)
        area->refresh();
    if (trendSlot_->fullscreenPage())
        refreshTrend(trendSlot_->fullscreenContent(), true);
    if (TrendListArea* area = listSlot_->fullscreenContent(); area && daq_)
        area->refresh();
}

// Uses the chart slot without a test, so setUp must have run before the tab is first resized.
void RawTrendTab::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The trend height follows the window's.
    refreshTrend(trendSlot_->content(), false);
}

void RawTrendTab::refreshHeader()
{
    // A refresh still waiting for the frame is dropped, since this call does its work already.
    if (frame_)
        frame_->cancel();
    if (!daq_)
        return;
    const Counts c = counts();
    count_->setState(c.points, c.at, c.count, c.waiting, c.hz, c.extraHz);
    style_->setScope(daq_->settings().trendStyle == QLatin1String("scope"));
    toggle_->setShown(showTrend_);
    trendSlot_->setVisible(showTrend_);
    // The banner needs both old data and at least one counted item: with a count of 0 the tab is
    // still waiting, and only the waiting text applies.
    stale_->setVisible(!raw_mode_page::fresh(c.at, now()) && c.count > 0);
}

QxTrendChart* RawTrendTab::buildTrend(bool fullscreen)
{
    auto* chart = new QxTrendChart;
    if (!fullscreen)
        chart->setMinimumWidth(120);
    // Filled before it is returned, so a new chart does not start blank until the next
    // notification.
    refreshTrend(chart, fullscreen);
    return chart;
}

// The inline and fullscreen charts share curves_ and labels_ as scratch space, so each call fills
// them anew and hands them on before it returns.
void RawTrendTab::refreshTrend(QxTrendChart* chart, bool fullscreen)
{
    if (!chart || !daq_)
        return;
    const RawDaqController& d = *daq_;
    const auto picks = activePicks();
    fillSeries(picks, curves_);
    labels_.resize(picks.size());
    for (std::size_t j = 0; j < picks.size(); ++j)
        labels_[j] = picks[j] + 1;
    const QWidget* win = window();
    // The plot height is derived from the height of the whole window, not of this tab, and rounded
    // to whole pixels.
    const int height = int(std::lround(d.settings().trendPlotHeight(win ? win->height() : 720)));
    chart->setHeightMode(height, fullscreen);
    chart->setData(curves_, labels_, d.settings().trendStyle);
}

} // namespace qx
