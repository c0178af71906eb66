#include "qx_mobile/pages/raw/raw_pv_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/services/rawdaq/acquire/channel_rows.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/box_cache.h"
#include "qx_mobile/widgets/channel_group.h"
#include "qx_mobile/widgets/color_fade.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "qx_mobile/widgets/trend_math.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace qx {

const QString RawPvTab::kWaiting = QStringLiteral("等待物理量…");
const QString RawPvTab::kStale = QStringLiteral("物理量数据过期（>5s 无新计算）");

namespace pv_tab {

SensorDoc SensorDoc::of(const QString& sensorsJson)
{
    SensorDoc d;
    try {
        const std::vector<PvSensor> list = PvSensor::decode(sensorsJson);
        d.count = int(list.size());
        for (const PvSensor& s : list)
            d.anyEnabled = d.anyEnabled || s.enabled();
    } catch (const JsonError&) {
        d.count = 1;
        d.unreadable = true;
    }
    return d;
}

QString emptyText(bool pvEnabled, bool hasEnabledSensor, const SensorDoc& doc, bool waiting)
{
    if (!pvEnabled && hasEnabledSensor)
        return QStringLiteral("物理量计算未开。到设置里打开。");
    if (doc.unreadable)
        return QStringLiteral("传感器配置无法读取。");
    if (doc.count > 0)
        return doc.anyEnabled ? QStringLiteral("等待波长…") : QStringLiteral("传感器都停用了。到传感器页启用。");
    return waiting ? QStringLiteral("还没有传感器。到传感器页导入或自动配置。")
                   : QStringLiteral("无传感器。可自动配置或导入 sensors.json");
}

bool fresh(qint64 atUs, qint64 nowUs) { return live_time::fresh(atUs, nowUs); }

QString valueText(std::optional<double> v) { return v ? num::fixed(*v, 2) : QStringLiteral("—"); }

QString wlText(std::optional<double> pm) { return pm ? num::fixed(*pm, 0) : QStringLiteral("—"); }

QColor channelColor(const QxColors& k, qint64 channel)
{
    return channel > 0 ? k.seriesColor(int(channel % 1000000)) : k.textMuted;
}

QColor rowColor(const QxColors& k, const PvPoint& p)
{
    if (!p.value || p.level >= 2)
        return k.alarmSoft;
    return p.level == 1 ? k.warnSoft : k.surface;
}

QColor groupColor(const QxColors& k, std::span<const PvPoint> points, std::span<const int> indices)
{
    bool warn = false;
    for (int i : indices) {
        const PvPoint& p = points[std::size_t(i)];
        if (!p.value || p.level >= 2)
            return k.alarmSoft;
        warn = warn || p.level == 1;
    }
    return warn ? k.warnSoft : k.surface;
}

qint64 idOf(const PvPoint& p)
{
    try {
        return p.sensor ? p.sensor->id() : 0;
    } catch (const PvTypeError&) {
        return 0;
    }
}

qint64 channelOf(const PvPoint& p)
{
    try {
        return p.sensor ? p.sensor->channel() : 0;
    } catch (const PvTypeError&) {
        return 0;
    }
}

void trendSeries(const RawDaqController& daq, std::span<const PvPoint> points, std::span<const int> picks,
    std::vector<std::vector<double>>& out)
{
    out.resize(picks.size());
    for (std::size_t j = 0; j < picks.size(); ++j) {
        auto& c = out[j];
        c.clear();
        const auto i = std::size_t(picks[j]);
        if (i >= points.size())
            continue;
        if (const RingBuffer<double>* ring = daq.pvEngine().trendRing(idOf(points[i])))
            for (std::size_t n = 0; n < ring->size(); ++n)
                c.push_back((*ring)[n]);
    }
}

} // namespace pv_tab

using namespace pv_tab;

namespace {

constexpr int kStatWidth = 72;
constexpr int kChannelWidth = 28;

const std::vector<PvPoint>& pointsOf(const RawDaqController* daq)
{
    static const std::vector<PvPoint> none;
    return daq && daq->liveData().pv ? daq->liveData().pv->points : none;
}

class HeaderText : public QWidget {
public:
    HeaderText(const QString& text, int width, Qt::Alignment align, QWidget* parent = nullptr)
        : QWidget(parent)
        , text_(text)
        , align_(align)
    {
        const QFontMetrics fm(pixelFont(font(), 11));
        if (width > 0)
            setFixedSize(width, 28);
        else
            setFixedSize(fm.horizontalAdvance(text) + 1, 28);
    }
    void setShown(bool on)
    {
        if (shown_ != on) {
            shown_ = on;
            update();
        }
    }
    void stretch()
    {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!shown_)
            return;
        QPainter p(this);
        p.setFont(pixelFont(font(), 11));
        p.setPen(QxColors::of(this).textMuted);
        p.drawText(rect(), align_ | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
    Qt::Alignment align_;
    bool shown_ = true;
};

// The flat list: one painted row per point of the latest snapshot, only the rows in view.
class PvPointList : public QAbstractScrollArea {
public:
    PvPointList(RawDaqController* daq, std::function<void(int)> onTap, QWidget* parent = nullptr)
        : QAbstractScrollArea(parent)
        , daq_(daq)
        , onTap_(std::move(onTap))
    {
        setFrameShape(QFrame::NoFrame);
        viewport()->setAutoFillBackground(false);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        elapsed_.start();
        // While a row's background still fades, paint again about once a frame.
        fadeTick_.setSingleShot(true);
        fadeTick_.setInterval(16);
        connect(&fadeTick_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    }

    void refresh(std::vector<int> picks)
    {
        picks_ = std::move(picks);
        const int h = rowHeight();
        const int n = int(pointsOf(daq_).size());
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(h);
        verticalScrollBar()->setRange(0, std::max(0, n * h + 6 + 24 - viewport()->height()));
        viewport()->update();
    }

    int rowHeight() const { return daq_ ? std::max(30, daq_->settings().wlFont + 16) : 30; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        refresh(picks_);
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!daq_)
            return;
        const QxColors& k = QxColors::of(this);
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), k.background);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& points = pointsOf(daq_);
        const int h = rowHeight();
        const int top = verticalScrollBar()->value() - 6;
        const int n = int(points.size());
        const int first = std::max(0, top / h);
        const int last = std::min(n - 1, (top + viewport()->height()) / h);
        const qreal size = daq_->settings().wlFont;
        const QFont f = pixelFont(font(), size);
        const QFontMetrics fm(f);
        const int w = viewport()->width();
        const QString& style = daq_->settings().trendStyle;
        if (fades_.size() != points.size())
            fades_.resize(points.size());
        const qint64 nowMs = elapsed_.elapsed();
        bool fading = false;
        for (int i = first; i <= last; ++i) {
            const PvPoint& pt = points[std::size_t(i)];
            const QRect boxRect(12, i * h - top + 2, w - 24, h - 4);
            ColorFade& fade = fades_[std::size_t(i)];
            fade.aim(rowColor(k, pt), nowMs);
            fading = fading || fade.moving(nowMs);
            box_.draw(p, boxRect.topLeft(), boxRect.size(), 6, k.background, fade.at(nowMs), k.border);
            const QRectF box(boxRect);
            qreal x = box.left() + 4;
            const bool picked = std::find(picks_.begin(), picks_.end(), i) != picks_.end();
            PickedIndex::paintBadge(p, QRectF(x, box.top(), PickedIndex::kWidth, box.height()), i + 1, picked,
                trend_chart::trendMarkColor(k, i + 1, style), size, k.textMuted);
            x += PickedIndex::kWidth + 8;
            p.setFont(f);
            const qint64 ch = channelOf(pt);
            p.setPen(channelColor(k, ch));
            p.drawText(QRectF(x, box.top(), kChannelWidth, box.height()), Qt::AlignCenter, QString::number(ch));
            x += kChannelWidth + 10;
            const qreal statLeft = box.right() - 8 - 2 * kStatWidth;
            const qreal share = std::max<qreal>(0, (statLeft - x) / 2);
            p.setPen(k.text);
            p.drawText(QRectF(x, box.top(), share, box.height()), Qt::AlignLeft | Qt::AlignVCenter, wlText(pt.wl));
            p.drawText(QRectF(x + share, box.top(), share, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                valueText(pt.value));
            NumStat s;
            if (pt.value)
                s = daq_->pvEngine().statFor(idOf(pt), daq_->settings().wlStatLen, scratch_);
            p.drawText(QRectF(statLeft, box.top(), kStatWidth, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                fm.elidedText(valueText(s.dev), Qt::ElideRight, kStatWidth));
            p.drawText(QRectF(statLeft + kStatWidth, box.top(), kStatWidth, box.height()),
                Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(valueText(s.rate), Qt::ElideRight, kStatWidth));
        }
        if (fading && !fadeTick_.isActive())
            fadeTick_.start();
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!daq_ || e->button() != Qt::LeftButton)
            return;
        const int y = int(e->position().y()) + verticalScrollBar()->value() - 6;
        const int i = y < 0 ? -1 : y / rowHeight();
        if (i >= 0 && i < int(pointsOf(daq_).size()) && onTap_)
            onTap_(i);
    }

private:
    QPointer<RawDaqController> daq_;
    std::function<void(int)> onTap_;
    std::vector<int> picks_;
    std::vector<NumSample> scratch_;
    BoxCache box_;
    std::vector<ColorFade> fades_; // one per row, by row index
    QElapsedTimer elapsed_;
    QTimer fadeTick_;
};

class PvListArea : public QWidget {
public:
    PvListArea(RawDaqController* daq, RawPvTab* tab, raw_mode_page::Clock clock)
        : clock_(clock)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header_ = new QWidget(this);
        auto* line = new QHBoxLayout(header_);
        line->setContentsMargins(20, 0, 20, 0); // columns line up with the rows below
        line->setSpacing(0);
        line->addWidget(new IndexFullscreenButton(header_));
        line->addSpacing(8);
        line->addWidget(new HeaderText(QStringLiteral("CH"), kChannelWidth, Qt::AlignHCenter, header_));
        line->addSpacing(10);
        line->addWidget(new HeaderText(QStringLiteral("波长"), 0, Qt::AlignLeft, header_));
        line->addSpacing(6);
        merge_ = new GroupMergeButton(header_);
        QObject::connect(merge_, &QAbstractButton::clicked, tab, &RawPvTab::toggleGrouped);
        line->addWidget(merge_);
        value_ = new HeaderText(QStringLiteral("物理量"), 0, Qt::AlignRight, header_);
        value_->stretch();
        line->addWidget(value_, 1);
        dev_ = new HeaderText(QStringLiteral("偏差"), kStatWidth, Qt::AlignRight, header_);
        rate_ = new HeaderText(QStringLiteral("变化率"), kStatWidth, Qt::AlignRight, header_);
        line->addWidget(dev_);
        line->addWidget(rate_);
        column->addWidget(header_);

        auto* body = new QWidget(this);
        stack_ = new QStackedLayout(body);
        empty_ = new EmptyView(QString(), body);
        onPick_ = [tab](int i) { tab->pick(i); };
        board_ = new ChannelGroupBoard(clock_, body);
        board_->setOnPick(onPick_);
        list_ = new PvPointList(daq, onPick_, body);
        stack_->addWidget(empty_);
        stack_->addWidget(board_);
        stack_->addWidget(list_);
        column->addWidget(body, 1);
    }

    void refresh(const RawDaqController& daq, std::vector<int> picks, const QString& emptyText)
    {
        const auto& points = pointsOf(&daq);
        const bool grouped = daq.pageView().pvGrouped();
        header_->setVisible(!points.empty());
        merge_->setGrouped(grouped);
        value_->setShown(!grouped); // keeps its room, so the columns before it stay in place
        dev_->setVisible(!grouped);
        rate_->setVisible(!grouped);
        if (points.empty()) {
            if (empty_->label()->text() != emptyText)
                empty_->label()->setText(emptyText);
            stack_->setCurrentWidget(empty_);
            wasGrouped_ = false;
            return;
        }
        if (grouped) {
            if (!wasGrouped_) {
                // Grouping off and on again starts a new sheet at offset 0.
                auto* fresh = new ChannelGroupBoard(clock_, stack_->parentWidget());
                fresh->setOnPick(onPick_);
                delete stack_->replaceWidget(board_, fresh);
                board_->deleteLater();
                board_ = fresh;
            }
            channels_.clear();
            for (const PvPoint& p : points)
                channels_.push_back(int(channelOf(p)));
            const QxColors& k = QxColors::of(this);
            std::vector<ChannelGroupRow> rows;
            for (const auto& group : ChannelRows::of(channels_)) {
                ChannelGroupRow row { channels_[std::size_t(group.front())], {}, groupColor(k, points, group) };
                row.cells.reserve(group.size());
                for (int i : group)
                    row.cells.push_back({ i, valueText(points[std::size_t(i)].value) });
                rows.push_back(std::move(row));
            }
            board_->setRows(std::move(rows), std::move(picks), daq.settings().wlFont, daq.settings().trendStyle);
            stack_->setCurrentWidget(board_);
        } else {
            list_->refresh(std::move(picks));
            stack_->setCurrentWidget(list_);
        }
        wasGrouped_ = grouped;
    }

    QString emptyShown() const { return stack_->currentWidget() == empty_ ? empty_->label()->text() : QString(); }
    // Runs the tab's refresh of this copy again, for the group colours of a new palette or place.
    void setAgain(std::function<void()> again) { again_ = std::move(again); }

protected:
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        if (again_)
            again_();
    }
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        if (again_ && (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange))
            again_();
    }

private:
    std::function<void()> again_;
    raw_mode_page::Clock clock_;
    std::function<void(int)> onPick_;
    QWidget* header_;
    GroupMergeButton* merge_;
    HeaderText* value_;
    HeaderText* dev_;
    HeaderText* rate_;
    QStackedLayout* stack_;
    EmptyView* empty_;
    ChannelGroupBoard* board_;
    PvPointList* list_;
    bool wasGrouped_ = false;
    std::vector<int> channels_;
};

} // namespace

RawPvTab::RawPvTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
    SaveHooks saves, raw_mode_page::Clock clock, QWidget* parent)
    : QWidget(parent)
    , daq_(daq)
    , onPicks_(std::move(onPicks))
    , onPersist_(std::move(onPersist))
    , clock_(std::move(clock))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    count_ = new FrameCountRow([this] { return now(); }, this);
    count_->addAction(new SaveRunControl(saves.recorder, QStringLiteral("pv"), saves.prefs, count_));
    style_ = new PlotStyleSwitch(count_);
    connect(style_, &QAbstractButton::clicked, this, &RawPvTab::toggleStyle);
    count_->addAction(style_);
    toggle_ = new TrendToggle(count_);
    connect(toggle_, &QAbstractButton::clicked, this, &RawPvTab::toggleTrend);
    count_->addAction(toggle_);
    count_->addAction(new HelpButton(QStringLiteral("physical"), true, count_));
    column->addWidget(count_);

    trendSlot_ = new FullscreenSlot(
        QStringLiteral("趋势"), FullscreenFit::hug, [this](bool fullscreen) { return buildTrend(fullscreen); }, this);
    column->addWidget(trendSlot_);
    stale_ = new StaleDataBanner(kStale, this);
    stale_->hide();
    column->addWidget(stale_);
    listSlot_ = new FullscreenSlot(
        QStringLiteral("物理量"), FullscreenFit::plain, [this](bool fullscreen) { return buildList(fullscreen); },
        this);
    column->addWidget(listSlot_, 1);

    if (daq_) {
        const Listenable source(daq_.data(), &RawDaqController::changed);
        trendSlot_->setListenable(source, [this](QWidget* c, bool fullscreen) { refreshTrend(c, fullscreen); });
        listSlot_->setListenable(source, [this](QWidget* c, bool) { refreshList(c); });
        // Many notifications within a frame give one refresh of the count line and banner.
        frame_ = new FrameCoalescer(this, [this] { refreshHeader(); });
        connect(daq_, &RawDaqController::changed, frame_, &FrameCoalescer::poke);
    }
    // Staleness comes with time, not with data: look again every second.
    staleTick_.setInterval(1000);
    connect(&staleTick_, &QTimer::timeout, this, &RawPvTab::refreshHeader);
    staleTick_.start();
    refreshNow();
}

qint64 RawPvTab::now() const
{
    if (clock_)
        return clock_();
    return nowEpochMicros();
}

const SensorDoc& RawPvTab::doc()
{
    // Read again only when the document changed, so a frame decodes nothing.
    const QString text = daq_ ? daq_->pvDocs().sensorsJson : QString();
    if (!docRead_ || text != docText_) {
        docRead_ = true;
        docText_ = text;
        doc_ = SensorDoc::of(text);
    }
    return doc_;
}

std::vector<int> RawPvTab::activePicks() const
{
    if (!daq_)
        return {};
    return TrendPick::active(daq_->settings().pvPick, int(pointsOf(daq_).size()), daq_->settings().trendCount);
}

void RawPvTab::pick(int index)
{
    if (!daq_)
        return;
    daq_->pageView().setPvPick(
        TrendPick::apply(daq_->settings().pvPick, index, daq_->settings().trendCount, int(pointsOf(daq_).size())));
    if (onPicks_)
        onPicks_();
}

void RawPvTab::toggleGrouped()
{
    if (!daq_)
        return;
    daq_->pageView().setGrouped(!daq_->pageView().pvGrouped(), std::nullopt);
    if (onPersist_)
        onPersist_();
}

void RawPvTab::toggleStyle()
{
    if (!daq_)
        return;
    RawDaqController::TrendSettings s;
    s.style = daq_->settings().trendStyle == QLatin1String("scope") ? QStringLiteral("basic") : QStringLiteral("scope");
    daq_->setTrend(s);
    if (onPersist_)
        onPersist_();
}

void RawPvTab::toggleTrend()
{
    showTrend_ = !showTrend_;
    refreshHeader();
}

void RawPvTab::refreshNow()
{
    refreshHeader();
    refreshTrend(trendSlot_->content(), false);
    refreshList(listSlot_->content());
    if (auto* page = trendSlot_->fullscreenPage())
        refreshTrend(page->content(), true);
    if (auto* page = listSlot_->fullscreenPage())
        refreshList(page->content());
}

QString RawPvTab::emptyShown() const
{
    auto* area = dynamic_cast<PvListArea*>(listSlot_->content());
    return area ? area->emptyShown() : QString();
}

void RawPvTab::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    refreshTrend(trendSlot_->content(), false);
}

void RawPvTab::considerAuto()
{
    if (!daq_)
        return;
    if (doc().count > 0) {
        offered_ = false;
        return;
    }
    if (offered_ || daq_->pageView().activePage() != QLatin1String("pv"))
        return;
    if (daq_->liveData().wlPoints.empty() && daq_->liveData().lastWlPoints.empty())
        return;
    // Set before deferring, so rebuilds within this frame schedule the offer once; the dialog
    // never opens in the middle of a rebuild.
    offered_ = true;
    QTimer::singleShot(0, this, [this, guard = ShownGuard(this)] {
        if (guard && daq_)
            pv_pages::runAutoFlow(this, daq_, onPersist_);
    });
}

void RawPvTab::refreshHeader()
{
    if (frame_)
        frame_->cancel();
    if (!daq_)
        return;
    considerAuto();
    const RawDaqController& d = *daq_;
    const auto& points = pointsOf(daq_);
    const qint64 at = d.liveData().pv ? d.liveData().pv->timeUs : 0;
    const QString waiting
        = points.empty() ? emptyText(d.settings().pvEnabled, d.pvDocs().hasEnabledSensor, doc(), true) : kWaiting;
    count_->setState(int(points.size()), at, d.counters().pvCount, waiting, d.counters().pvHz, d.counters().wlHz);
    style_->setScope(d.settings().trendStyle == QLatin1String("scope"));
    toggle_->setShown(showTrend_);
    trendSlot_->setVisible(showTrend_);
    stale_->setVisible(!fresh(at, now()) && d.counters().pvCount > 0);
}

QWidget* RawPvTab::buildTrend(bool fullscreen)
{
    auto* chart = new QxTrendChart;
    if (!fullscreen)
        chart->setMinimumWidth(120);
    refreshTrend(chart, fullscreen);
    return chart;
}

void RawPvTab::refreshTrend(QWidget* content, bool fullscreen)
{
    auto* chart = dynamic_cast<QxTrendChart*>(content);
    if (!chart || !daq_)
        return;
    const RawDaqController& d = *daq_;
    const auto picks = activePicks();
    trendSeries(d, pointsOf(daq_), picks, curves_);
    labels_.resize(picks.size());
    for (std::size_t j = 0; j < picks.size(); ++j)
        labels_[j] = picks[j] + 1;
    const QWidget* win = window();
    const int height = int(std::lround(d.settings().trendPlotHeight(win ? win->height() : 720)));
    chart->setHeightMode(height, fullscreen);
    chart->setData(curves_, labels_, d.settings().trendStyle);
}

QWidget* RawPvTab::buildList(bool)
{
    auto* area = new PvListArea(daq_, this, clock_);
    area->setAgain([this, area] { refreshList(area); });
    if (daq_)
        area->refresh(
            *daq_, activePicks(), emptyText(daq_->settings().pvEnabled, daq_->pvDocs().hasEnabledSensor, doc(), false));
    return area;
}

void RawPvTab::refreshList(QWidget* content)
{
    auto* area = dynamic_cast<PvListArea*>(content);
    if (area && daq_)
        area->refresh(
            *daq_, activePicks(), emptyText(daq_->settings().pvEnabled, daq_->pvDocs().hasEnabledSensor, doc(), false));
}

} // namespace qx
