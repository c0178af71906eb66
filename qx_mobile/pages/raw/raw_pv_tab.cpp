#include "qx_mobile/pages/raw/raw_pv_tab.h"

#include "qx_mobile/services/rawdaq/acquire/channel_rows.h"
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/box_cache.h"
#include "qx_mobile/widgets/channel_group.h"
#include "qx_mobile/widgets/color_fade.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/trend_chart.h"
#include "qx_mobile/widgets/trend_math.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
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

using trend_tab::HeaderText;
using trend_tab::kChannelWidth;
using trend_tab::kStatWidth;

const std::vector<PvPoint>& pointsOf(const RawDaqController* daq)
{
    static const std::vector<PvPoint> none;
    return daq && daq->liveData().pv ? daq->liveData().pv->points : none;
}

// The flat list: one painted row per point of the latest snapshot, only the rows in view.
class PvPointList final : public trend_tab::PointList {
public:
    PvPointList(RawDaqController* daq, std::function<void(int)> onTap, QWidget* parent = nullptr)
        : PointList(daq, std::move(onTap), 6, 6 + 24, parent)
    {
        elapsed_.start();
        // While a row's background still fades, paint again about once a frame.
        fadeTick_.setSingleShot(true);
        fadeTick_.setInterval(16);
        connect(&fadeTick_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    }

protected:
    int pointCount() const override { return int(pointsOf(daq_).size()); }

    int rowAt(int y) const override
    {
        const int at = y + scrollTop();
        return at < 0 ? -1 : at / rowHeight();
    }

    void paintRows(QPainter& p, const QxColors& k, int first, int last, int top, const QFont& f) override
    {
        const auto& points = pointsOf(daq_);
        const int h = rowHeight();
        const qreal size = daq_->settings().wlFont;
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

private:
    std::vector<NumSample> scratch_;
    std::vector<ColorFade> fades_; // one per row, by row index
    QElapsedTimer elapsed_;
    QTimer fadeTick_;
};

// The physical-quantity list: the frame's header with the value column, the sensors' channels and values.
class PvListArea final : public TrendListArea {
public:
    explicit PvListArea(RawPvTab* tab)
        : TrendListArea(tab, 20, 20, QString())
        , tab_(tab)
    {
        value_ = new HeaderText(QStringLiteral("物理量"), 0, Qt::AlignRight, this);
        value_->stretch();
        headerLine()->addWidget(value_, 1);
        addStats();
        list_ = new PvPointList(
            tab->daq(), [tab](int i) { tab->pick(i); }, body());
        setFlat(list_);
        built_ = true;
    }

    void refresh() override
    {
        const RawDaqController* daq = tab_->daq();
        if (!daq || !built_)
            return;
        Shown s;
        s.empty = pointsOf(daq).empty();
        s.grouped = daq->pageView().pvGrouped();
        s.emptyText = tab_->listEmptyText();
        s.picks = tab_->activePicks();
        s.fontPx = daq->settings().wlFont;
        s.style = daq->settings().trendStyle;
        present(std::move(s));
    }

protected:
    std::vector<ChannelGroupRow> groupRows() override
    {
        const auto& points = pointsOf(tab_->daq());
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
        return rows;
    }

    void showFlat(std::vector<int> picks) override { list_->refresh(std::move(picks)); }
    // Keeps its room, so the columns before it stay in place.
    void headerShown(bool grouped) override { value_->setShown(!grouped); }

    // Refreshed again for the group colours of a new palette or place.
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        refresh();
    }
    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
            refresh();
    }

private:
    RawPvTab* tab_;
    HeaderText* value_;
    PvPointList* list_;
    std::vector<int> channels_;
    bool built_ = false;
};

} // namespace

RawPvTab::RawPvTab(RawDaqController* daq, std::function<void()> onPicks, std::function<void()> onPersist,
    SaveHooks saves, raw_mode_page::Clock clock, QWidget* parent)
    : RawTrendTab(daq, std::move(onPicks), std::move(onPersist), std::move(clock), parent)
{
    setUp({ QStringLiteral("pv"), QStringLiteral("物理量"), kStale,
              [](QWidget* parent) { return new HelpButton(QStringLiteral("physical"), true, parent); } },
        saves);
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

int RawPvTab::pointCount() const { return int(pointsOf(daq_).size()); }

const std::vector<int>& RawPvTab::storedPicks() const { return daq_->settings().pvPick; }

void RawPvTab::storePicks(const std::vector<int>& picks) { daq_->pageView().setPvPick(picks); }

void RawPvTab::flipGrouped() { daq_->pageView().setGrouped(!daq_->pageView().pvGrouped(), std::nullopt); }

QString RawPvTab::emptyShown() const
{
    const TrendListArea* area = listSlot()->content();
    return area ? area->emptyShown() : QString();
}

QString RawPvTab::listEmptyText()
{
    return emptyText(daq_->settings().pvEnabled, daq_->pvDocs().hasEnabledSensor, doc(), false);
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
            pv_pages::runAutoFlow(this, daq_, onPersist());
    });
}

RawTrendTab::Counts RawPvTab::counts()
{
    // The offer to configure is weighed with every refresh of the count line.
    considerAuto();
    const RawDaqController& d = *daq_;
    const auto& points = pointsOf(daq_);
    const qint64 at = d.liveData().pv ? d.liveData().pv->timeUs : 0;
    const QString waiting
        = points.empty() ? emptyText(d.settings().pvEnabled, d.pvDocs().hasEnabledSensor, doc(), true) : kWaiting;
    return { int(points.size()), at, d.counters().pvCount, waiting, d.counters().pvHz, d.counters().wlHz };
}

void RawPvTab::fillSeries(const std::vector<int>& picks, std::vector<std::vector<double>>& out)
{
    trendSeries(*daq_, pointsOf(daq_), picks, out);
}

TrendListArea* RawPvTab::buildList()
{
    auto* area = new PvListArea(this);
    area->refresh();
    return area;
}

} // namespace qx
