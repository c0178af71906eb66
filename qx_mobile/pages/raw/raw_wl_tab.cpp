#include "qx_mobile/pages/raw/raw_wl_tab.h"

#include "qx_mobile/pages/raw/save_controls.h"
#include "qx_mobile/services/rawdaq/acquire/channel_rows.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/box_cache.h"
#include "qx_mobile/widgets/channel_group.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/stale_data_banner.h"
#include "qx_mobile/widgets/trend_chart.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

namespace qx {

const QString RawWlTab::kWaiting = QStringLiteral("等待波长帧…（点标题栏图标切到波长）");
const QString RawWlTab::kStale = QStringLiteral("波长数据过期（>5s 无新帧）");

namespace raw_mode_page {

bool fresh(qint64 atUs, qint64 nowUs) { return live_time::fresh(atUs, nowUs); }

QColor counterColor(const QxColors& k, qint64 atUs, qint64 nowUs) { return fresh(atUs, nowUs) ? k.ok : k.textMuted; }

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

WlRowView wlRowView(const RawDaqController& daq, const QxColors& k, std::span<const int> picks, int index)
{
    WlRowView row;
    const auto& points = daq.liveData().wlPoints;
    if (index < 0 || std::size_t(index) >= points.size())
        return row;
    const RawWlPoint& p = points[std::size_t(index)];
    const WlPointStat s = daq.wlStatAt(index);
    row.number = index + 1;
    row.picked = std::find(picks.begin(), picks.end(), index) != picks.end();
    row.mark = trend_chart::trendMarkColor(k, row.number, daq.settings().trendStyle);
    row.channel = p.channel;
    row.channelColor = k.seriesColor(p.channel);
    row.pm = QString::number(p.pm);
    row.dev = s.dev ? QString::number(*s.dev) : QStringLiteral("—");
    row.devColor = raw_mode_page::statColor(k, s.dev, daq.settings().wlDevYellow, daq.settings().wlDevRed);
    row.rate = s.rate ? QString::number(*s.rate) : QStringLiteral("—");
    row.rateColor = raw_mode_page::statColor(k, s.rate, daq.settings().wlRateYellow, daq.settings().wlRateRed);
    return row;
}

namespace {

constexpr int kStatWidth = 72;
constexpr int kChannelWidth = 28;

// A muted caption of the list header.
class HeaderText : public QWidget {
public:
    HeaderText(const QString& text, int width, Qt::Alignment align, QWidget* parent = nullptr)
        : QWidget(parent)
        , text_(text)
        , align_(align)
    {
        const QFontMetrics fm(pixelFont(font(), 11));
        setFixedSize(width > 0 ? width : fm.horizontalAdvance(text) + 1, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(pixelFont(font(), 11));
        p.setPen(QxColors::of(this).textMuted);
        p.drawText(rect(), align_ | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
    Qt::Alignment align_;
};

// The flat list: one painted row per peak of the last frame, read from the controller at paint time.
class WlPointList : public QAbstractScrollArea {
public:
    WlPointList(RawDaqController* daq, std::function<void(int)> onTap, QWidget* parent = nullptr)
        : QAbstractScrollArea(parent)
        , daq_(daq)
        , onTap_(std::move(onTap))
    {
        setFrameShape(QFrame::NoFrame);
        // Painted whole each frame (background included), so nothing beneath is painted first.
        viewport()->setAutoFillBackground(false);
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void refresh(std::vector<int> picks)
    {
        picks_ = std::move(picks);
        const int h = rowHeight();
        const int n = daq_ ? int(daq_->liveData().wlPoints.size()) : 0;
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(h);
        verticalScrollBar()->setRange(0, std::max(0, n * h + 8 - viewport()->height()));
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
        const int h = rowHeight();
        const int top = verticalScrollBar()->value();
        const int n = int(daq_->liveData().wlPoints.size());
        const int first = std::max(0, top / h);
        const int last = std::min(n - 1, (top + viewport()->height()) / h);
        const qreal size = daq_->settings().wlFont;
        const QFont f = pixelFont(font(), size);
        const QFontMetrics fm(f);
        const int w = viewport()->width();
        for (int i = first; i <= last; ++i) {
            const WlRowView r = wlRowView(*daq_, k, picks_, i);
            const QRect boxRect(4, i * h - top + 2, w - 8, h - 4);
            box_.draw(p, boxRect.topLeft(), boxRect.size(), 6, k.background, k.surface, k.border);
            const QRectF box(boxRect);
            qreal x = box.left() + 4;
            PickedIndex::paintBadge(p, QRectF(x, box.top(), PickedIndex::kWidth, box.height()), r.number, r.picked,
                r.mark, size, k.textMuted);
            x += PickedIndex::kWidth + 8;
            p.setFont(f);
            p.setPen(r.channelColor);
            p.drawText(QRectF(x, box.top(), kChannelWidth, box.height()), Qt::AlignCenter, QString::number(r.channel));
            x += kChannelWidth + 10;
            const qreal statLeft = box.right() - 8 - 2 * kStatWidth;
            p.setPen(k.text);
            p.drawText(QRectF(x, box.top(), std::max<qreal>(0, statLeft - x), box.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(r.pm, Qt::ElideRight, int(std::max<qreal>(0, statLeft - x))));
            p.setPen(r.devColor);
            p.drawText(QRectF(statLeft, box.top(), kStatWidth, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                fm.elidedText(r.dev, Qt::ElideRight, kStatWidth));
            p.setPen(r.rateColor);
            p.drawText(QRectF(statLeft + kStatWidth, box.top(), kStatWidth, box.height()),
                Qt::AlignRight | Qt::AlignVCenter, fm.elidedText(r.rate, Qt::ElideRight, kStatWidth));
        }
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!daq_ || e->button() != Qt::LeftButton)
            return;
        const int i = (int(e->position().y()) + verticalScrollBar()->value()) / rowHeight();
        if (i >= 0 && i < int(daq_->liveData().wlPoints.size()) && onTap_)
            onTap_(i);
    }

private:
    QPointer<RawDaqController> daq_;
    std::function<void(int)> onTap_;
    std::vector<int> picks_;
    BoxCache box_;
};

// Header line and body of the list area; switched in place between empty, grouped and flat.
class WlListArea : public QWidget {
public:
    WlListArea(RawDaqController* daq, RawWlTab* tab, raw_mode_page::Clock clock)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        header_ = new QWidget(this);
        auto* line = new QHBoxLayout(header_);
        line->setContentsMargins(8, 0, 12, 0); // columns line up with the rows below
        line->setSpacing(0);
        line->addWidget(new IndexFullscreenButton(header_));
        line->addSpacing(8);
        line->addWidget(new HeaderText(QStringLiteral("CH"), kChannelWidth, Qt::AlignHCenter, header_));
        line->addSpacing(10);
        line->addWidget(new HeaderText(QStringLiteral("波长"), 0, Qt::AlignLeft, header_));
        line->addSpacing(6);
        merge_ = new GroupMergeButton(header_);
        QObject::connect(merge_, &QAbstractButton::clicked, tab, &RawWlTab::toggleGrouped);
        line->addWidget(merge_);
        line->addStretch(1);
        dev_ = new HeaderText(QStringLiteral("偏差"), kStatWidth, Qt::AlignRight, header_);
        rate_ = new HeaderText(QStringLiteral("变化率"), kStatWidth, Qt::AlignRight, header_);
        line->addWidget(dev_);
        line->addWidget(rate_);
        column->addWidget(header_);

        auto* body = new QWidget(this);
        stack_ = new QStackedLayout(body);
        empty_ = new EmptyView(QStringLiteral("暂无波长帧"), body);
        board_ = new ChannelGroupBoard(std::move(clock), body);
        board_->setOnPick([tab](int i) { tab->pick(i); });
        list_ = new WlPointList(
            daq, [tab](int i) { tab->pick(i); }, body);
        stack_->addWidget(empty_);
        stack_->addWidget(board_);
        stack_->addWidget(list_);
        column->addWidget(body, 1);
    }

    void refresh(const RawDaqController& daq, std::vector<int> picks)
    {
        const auto& points = daq.liveData().wlPoints;
        const bool grouped = daq.pageView().wlGrouped();
        header_->setVisible(!points.empty());
        merge_->setGrouped(grouped);
        dev_->setVisible(!grouped);
        rate_->setVisible(!grouped);
        if (points.empty()) {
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
            for (const auto& p : points)
                channels_.push_back(p.channel);
            std::vector<ChannelGroupRow> rows;
            for (const auto& group : ChannelRows::of(channels_)) {
                ChannelGroupRow row { points[std::size_t(group.front())].channel, {}, {} };
                row.cells.reserve(group.size());
                for (int i : group)
                    row.cells.push_back({ i, QString::number(points[std::size_t(i)].pm) });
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

    void setBoardHooks(raw_mode_page::Clock clock, std::function<void(int)> onPick)
    {
        clock_ = std::move(clock);
        onPick_ = std::move(onPick);
    }

private:
    QWidget* header_;
    GroupMergeButton* merge_;
    HeaderText* dev_;
    HeaderText* rate_;
    QStackedLayout* stack_;
    EmptyView* empty_;
    ChannelGroupBoard* board_;
    WlPointList* list_;
    bool wasGrouped_ = false;
    std::vector<int> channels_;
    raw_mode_page::Clock clock_;
    std::function<void(int)> onPick_;
};

} // namespace

RawWlTab::RawWlTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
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
    count_->addAction(new SaveRunControl(saves.recorder, QStringLiteral("wl"), saves.prefs, count_));
    style_ = new PlotStyleSwitch(count_);
    connect(style_, &QAbstractButton::clicked, this, &RawWlTab::toggleStyle);
    count_->addAction(style_);
    toggle_ = new TrendToggle(count_);
    connect(toggle_, &QAbstractButton::clicked, this, &RawWlTab::toggleTrend);
    count_->addAction(toggle_);
    count_->addAction(new HelpButton(QStringLiteral("wavelength"), true, count_));
    column->addWidget(count_);

    trendSlot_ = new FullscreenSlot(
        QStringLiteral("趋势"), FullscreenFit::hug, [this](bool fullscreen) { return buildTrend(fullscreen); }, this);
    column->addWidget(trendSlot_);
    stale_ = new StaleDataBanner(kStale, this);
    stale_->hide();
    column->addWidget(stale_);
    listSlot_ = new FullscreenSlot(
        QStringLiteral("波长"), FullscreenFit::plain, [this](bool fullscreen) { return buildList(fullscreen); }, this);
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
    connect(&staleTick_, &QTimer::timeout, this, &RawWlTab::refreshHeader);
    staleTick_.start();
    refreshNow();
}

qint64 RawWlTab::now() const
{
    if (clock_)
        return clock_();
    return nowEpochMicros();
}

std::vector<int> RawWlTab::activePicks() const
{
    if (!daq_)
        return {};
    return TrendPick::active(
        daq_->settings().wlPick, int(daq_->liveData().wlPoints.size()), daq_->settings().trendCount);
}

void RawWlTab::pick(int index)
{
    if (!daq_)
        return;
    daq_->pageView().setWlPick(TrendPick::apply(
        daq_->settings().wlPick, index, daq_->settings().trendCount, int(daq_->liveData().wlPoints.size())));
    if (onPicks_)
        onPicks_();
}

void RawWlTab::toggleGrouped()
{
    if (!daq_)
        return;
    daq_->pageView().setGrouped(std::nullopt, !daq_->pageView().wlGrouped());
    if (onPersist_)
        onPersist_();
}

void RawWlTab::toggleStyle()
{
    if (!daq_)
        return;
    RawDaqController::TrendSettings s;
    s.style = daq_->settings().trendStyle == QLatin1String("scope") ? QStringLiteral("basic") : QStringLiteral("scope");
    daq_->setTrend(s);
    if (onPersist_)
        onPersist_();
}

void RawWlTab::toggleTrend()
{
    showTrend_ = !showTrend_;
    refreshHeader();
}

void RawWlTab::refreshNow()
{
    refreshHeader();
    refreshTrend(trendSlot_->content(), false);
    refreshList(listSlot_->content());
    if (auto* page = trendSlot_->fullscreenPage())
        refreshTrend(page->content(), true);
    if (auto* page = listSlot_->fullscreenPage())
        refreshList(page->content());
}

void RawWlTab::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The trend height follows the window's.
    refreshTrend(trendSlot_->content(), false);
}

void RawWlTab::refreshHeader()
{
    if (frame_)
        frame_->cancel();
    if (!daq_)
        return;
    const RawDaqController& d = *daq_;
    count_->setState(int(d.liveData().wlPoints.size()), d.counters().wlAt, d.counters().wlCount, kWaiting,
        d.counters().wlHz, std::nullopt);
    style_->setScope(d.settings().trendStyle == QLatin1String("scope"));
    toggle_->setShown(showTrend_);
    trendSlot_->setVisible(showTrend_);
    stale_->setVisible(!raw_mode_page::fresh(d.counters().wlAt, now()) && d.counters().wlCount > 0);
}

QWidget* RawWlTab::buildTrend(bool fullscreen)
{
    auto* chart = new QxTrendChart;
    if (!fullscreen)
        chart->setMinimumWidth(120);
    refreshTrend(chart, fullscreen);
    return chart;
}

void RawWlTab::refreshTrend(QWidget* content, bool fullscreen)
{
    auto* chart = dynamic_cast<QxTrendChart*>(content);
    if (!chart || !daq_)
        return;
    const RawDaqController& d = *daq_;
    const auto picks = activePicks();
    const auto& trends = d.liveData().wlTrends;
    curves_.resize(picks.size());
    labels_.resize(picks.size());
    for (std::size_t j = 0; j < picks.size(); ++j) {
        auto& c = curves_[j];
        c.clear();
        const auto b = std::size_t(picks[j]);
        if (b < trends.size()) {
            const auto& ring = trends[b];
            for (std::size_t i = 0; i < ring.size(); ++i)
                c.push_back(ring[i]);
        }
        labels_[j] = picks[j] + 1;
    }
    const QWidget* win = window();
    const int height = int(std::lround(d.settings().trendPlotHeight(win ? win->height() : 720)));
    chart->setHeightMode(height, fullscreen);
    chart->setData(curves_, labels_, d.settings().trendStyle);
}

QWidget* RawWlTab::buildList(bool)
{
    auto* area = new WlListArea(daq_, this, clock_);
    area->setBoardHooks(clock_, [this](int i) { pick(i); });
    if (daq_)
        area->refresh(*daq_, activePicks());
    return area;
}

void RawWlTab::refreshList(QWidget* content)
{
    auto* area = dynamic_cast<WlListArea*>(content);
    if (area && daq_)
        area->refresh(*daq_, activePicks());
}

} // namespace qx
