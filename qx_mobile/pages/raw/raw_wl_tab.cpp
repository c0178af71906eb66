#include "qx_mobile/pages/raw/raw_wl_tab.h"

#include "qx_mobile/services/rawdaq/acquire/channel_rows.h"
#include "qx_mobile/widgets/box_cache.h"
#include "qx_mobile/widgets/channel_group.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/trend_chart.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace qx {

const QString RawWlTab::kWaiting = QStringLiteral("等待波长帧…（点标题栏图标切到波长）");
const QString RawWlTab::kStale = QStringLiteral("波长数据过期（>5s 无新帧）");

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

using trend_tab::kChannelWidth;
using trend_tab::kStatWidth;

// The flat list: one row per peak of the last frame.
class WlPointList final : public trend_tab::PointList {
public:
    WlPointList(RawDaqController* daq, std::function<void(int)> onTap, QWidget* parent = nullptr)
        : PointList(daq, std::move(onTap), 0, 8, parent)
    { }

protected:
    int pointCount() const override { return int(daq_->liveData().wlPoints.size()); }

    void paintRows(QPainter& p, const QxColors& k, int first, int last, int top, const QFont& f) override
    {
        const int h = rowHeight();
        const qreal size = daq_->settings().wlFont;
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
};

// The wavelength list: the frame's header with the statistics, the peaks' channels and wavelengths.
class WlListArea final : public TrendListArea {
public:
    explicit WlListArea(RawWlTab* tab)
        : TrendListArea(tab, 8, 12, QStringLiteral("暂无波长帧"))
        , tab_(tab)
    {
        headerLine()->addStretch(1);
        addStats();
        list_ = new WlPointList(
            tab->daq(), [tab](int i) { tab->pick(i); }, body());
        setFlat(list_);
    }

    void refresh() override
    {
        const RawDaqController* daq = tab_->daq();
        if (!daq)
            return;
        Shown s;
        s.empty = daq->liveData().wlPoints.empty();
        s.grouped = daq->pageView().wlGrouped();
        s.emptyText = QStringLiteral("暂无波长帧");
        s.picks = tab_->activePicks();
        s.fontPx = daq->settings().wlFont;
        s.style = daq->settings().trendStyle;
        present(std::move(s));
    }

protected:
    std::vector<ChannelGroupRow> groupRows() override
    {
        const auto& points = tab_->daq()->liveData().wlPoints;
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
        return rows;
    }

    void showFlat(std::vector<int> picks) override { list_->refresh(std::move(picks)); }

private:
    RawWlTab* tab_;
    WlPointList* list_;
    std::vector<int> channels_;
};

} // namespace

RawWlTab::RawWlTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
    SaveHooks saves, raw_mode_page::Clock clock, QWidget* parent)
    : RawTrendTab(daq, std::move(onPicks), std::move(onPersist), std::move(clock), parent)
{
    setUp({ QStringLiteral("wl"), QStringLiteral("波长"), kStale,
              [](QWidget* parent) { return new HelpButton(QStringLiteral("wavelength"), true, parent); } },
        saves);
}

int RawWlTab::pointCount() const { return int(daq_->liveData().wlPoints.size()); }

const std::vector<int>& RawWlTab::storedPicks() const { return daq_->settings().wlPick; }

void RawWlTab::storePicks(const std::vector<int>& picks) { daq_->pageView().setWlPick(picks); }

void RawWlTab::flipGrouped() { daq_->pageView().setGrouped(std::nullopt, !daq_->pageView().wlGrouped()); }

RawTrendTab::Counts RawWlTab::counts()
{
    const RawDaqController& d = *daq_;
    return { int(d.liveData().wlPoints.size()), d.counters().wlAt, d.counters().wlCount, kWaiting, d.counters().wlHz,
        std::nullopt };
}

void RawWlTab::fillSeries(const std::vector<int>& picks, std::vector<std::vector<double>>& out)
{
    const auto& trends = daq_->liveData().wlTrends;
    out.resize(picks.size());
    for (std::size_t j = 0; j < picks.size(); ++j) {
        auto& c = out[j];
        c.clear();
        const auto b = std::size_t(picks[j]);
        if (b < trends.size()) {
            const auto& ring = trends[b];
            for (std::size_t i = 0; i < ring.size(); ++i)
                c.push_back(ring[i]);
        }
    }
}

TrendListArea* RawWlTab::buildList()
{
    auto* area = new WlListArea(this);
    area->refresh();
    return area;
}

} // namespace qx
