/*
 * Lays out, paints and scrolls rows of value cells labelled by channel, and turns a tap on a cell
 * into a pick. setRows stores the inputs and, when rows or font size change, refreshes the cell
 * positions in geom_ and the limits in scroll_. Painting and hit testing both go through cellRect,
 * so a tap lands on what is drawn. Drags, the wheel and a timer-driven fling all move the one
 * scroll_ state. A left press starts as pending and ends as a tap, a sideways drag that may go on
 * as a fling, or a vertical drag.
 */
#include "qx_mobile/widgets/channel_group.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/trend_chart.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <chrono>
#include <cmath>

namespace qx {

namespace {
constexpr double kBadgeGap = 4;
constexpr double kCellGap = 8;
constexpr double kTail = 12;
// A press may wander less than this many pixels on both axes and still count as a tap.
constexpr double kDragSlop = 4;

} // namespace

ChannelGroupBoard::ChannelGroupBoard(Clock clock, QWidget* parent)
    : QWidget(parent)
    , clock_(std::move(clock))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ticker_.setInterval(16);
    connect(&ticker_, &QTimer::timeout, this, &ChannelGroupBoard::advanceFling);
}

qint64 ChannelGroupBoard::now() const
{
    // Drag speed and the fling both read this clock, so an injected one must count microseconds
    // too. The steady clock does not jump when the system time is set.
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Font sizes up to 18 give 28, size 20 gives 30. Painting, hit testing and the vertical extent
// must all use this same height.
int ChannelGroupBoard::rowHeight(qreal fontSize) { return std::max(28, int(std::lround(fontSize + 10))); }

QColor ChannelGroupBoard::channelColor(int channel) const
{
    const QxColors& k = QxColors::of(this);
    return channel > 0 ? k.seriesColor(channel) : k.textMuted;
}

void ChannelGroupBoard::setRows(
    std::vector<ChannelGroupRow> rows, std::vector<int> picks, qreal fontSize, const QString& style)
{
    const bool scope = style == QLatin1String("scope");
    if (rows == rows_ && picks == picks_ && fontSize == fontSize_ && scope == scope_)
        return;
    // New picks or another style leave the cells where they are and only need a repaint; other
    // rows or another font size also need new geometry. This is worked out before the members it
    // compares are overwritten.
    const bool shape = fontSize != fontSize_ || rows.size() != rows_.size() || !(rows == rows_);
    rows_ = std::move(rows);
    picks_ = std::move(picks);
    fontSize_ = fontSize;
    scope_ = scope;
    if (shape) {
        std::vector<int> channels;
        channels.reserve(rows_.size());
        for (const auto& r : rows_)
            channels.push_back(r.channel);
        // The channels are handed over first, then measure reports a content width for each of
        // them.
        scroll_.keepChannels(channels);
        measure();
        updateExtent();
    }
    update();
}

void ChannelGroupBoard::measure()
{
    const QFontMetricsF fm(pixelFont(font(), fontSize_));
    geom_.resize(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        auto& g = geom_[r];
        g.clear();
        double x = 0;
        for (const auto& cell : rows_[r].cells) {
            // Rounded up to whole pixels: a text 30.2 wide counts as 31, so the next cell starts
            // kWidth + 4 + 31 + 8 further right.
            const double tw = std::ceil(fm.horizontalAdvance(cell.text));
            g.push_back({ x, tw });
            x += PickedIndex::kWidth + kBadgeGap + tw + kCellGap;
        }
        scroll_.noteWidth(rows_[r].channel, x + kTail);
    }
}

void ChannelGroupBoard::updateExtent()
{
    // Ten rows at font size 12 make 6 + 280 + 24 = 310, so a widget 200 high passes an extent of
    // 110. The value is negative when the rows fit with room to spare.
    const double content = kTopSpace + double(rows_.size()) * rowHeight(fontSize_) + kBottomSpace;
    scroll_.setExtent(content - height());
}

void ChannelGroupBoard::resizeEvent(QResizeEvent*)
{
    scroll_.setViewWidth(std::max(0, width() - kLabelWidth));
    updateExtent();
}

QRectF ChannelGroupBoard::cellRect(int row, int cell) const
{
    if (row < 0 || std::size_t(row) >= geom_.size() || cell < 0 || std::size_t(cell) >= geom_[std::size_t(row)].size())
        return {};
    const int h = rowHeight(fontSize_);
    const auto& g = geom_[std::size_t(row)][std::size_t(cell)];
    const double top = kTopSpace + row * h - scroll_.y(GroupScroll::Column::rows);
    // The width includes the trailing gap, so neighbouring cells touch and a tap between two texts
    // picks the left one.
    return { kLabelWidth + g.x - scroll_.offset(), top, PickedIndex::kWidth + kBadgeGap + g.textWidth + kCellGap,
        double(h) };
}

std::optional<std::pair<int, int>> ChannelGroupBoard::cellAt(const QPointF& pos) const
{
    if (pos.x() < kLabelWidth)
        return std::nullopt;
    const int h = rowHeight(fontSize_);
    const double yIn = pos.y() - kTopSpace + scroll_.y(GroupScroll::Column::rows);
    // int() cuts towards zero, so without this test a tap just above the first row would count as
    // row 0.
    if (yIn < 0)
        return std::nullopt;
    const int r = int(yIn / h);
    if (std::size_t(r) >= geom_.size())
        return std::nullopt;
    for (std::size_t c = 0; c < geom_[std::size_t(r)].size(); ++c)
        if (cellRect(r, int(c)).contains(pos))
            return std::pair { r, int(c) };
    return std::nullopt;
}

void ChannelGroupBoard::paintEvent(QPaintEvent*)
{
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    const QFont f = pixelFont(font(), fontSize_);
    p.setFont(f);
    const int h = rowHeight(fontSize_);
    const double labelY = scroll_.y(GroupScroll::Column::labels);
    const double rowY = scroll_.y(GroupScroll::Column::rows);
    // The two columns have separate vertical positions, so the range covers rows visible in
    // either. With labelY 100, rowY 40 and h 28, first is int(34 / 28) = 1, taken from the column
    // scrolled less.
    const int first = std::max(0, int((std::min(labelY, rowY) - kTopSpace) / h));
    const int last = std::min(int(rows_.size()) - 1, int((std::max(labelY, rowY) + height() - kTopSpace) / h));
    const QRectF rowArea(kLabelWidth, 0, std::max(0, width() - kLabelWidth), height());
    for (int r = first; r <= last; ++r) {
        const ChannelGroupRow& row = rows_[std::size_t(r)];
        const QColor fill = row.rowColor.value_or(k.surface);
        // The channel column.
        const QRectF label(0, kTopSpace + r * h - labelY, kLabelWidth, h);
        p.fillRect(label, fill);
        p.setPen(channelColor(row.channel));
        p.drawText(label, Qt::AlignCenter, QString::number(row.channel));
        // The row, shifted by the shared offset and clipped to the row column.
        const QRectF line(kLabelWidth, kTopSpace + r * h - rowY, rowArea.width(), h);
        p.fillRect(line, fill);
        p.save();
        p.setClipRect(line.intersected(rowArea));
        const auto& g = geom_[std::size_t(r)];
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            const QRectF cell = cellRect(r, int(c));
            if (cell.right() < kLabelWidth || cell.left() > width())
                continue;
            const GroupedPoint& pt = row.cells[c];
            const bool picked = std::find(picks_.begin(), picks_.end(), pt.index) != picks_.end();
            // pt.index counts from 0, while the badge number and its trend colour count from 1.
            PickedIndex::paintBadge(p, QRectF(cell.left(), cell.top(), PickedIndex::kWidth, h), pt.index + 1, picked,
                trend_chart::trendColor(k, pt.index + 1, scope_), fontSize_, k.textMuted);
            // Set again for each cell, so the text does not depend on the font paintBadge leaves
            // in the painter.
            p.setFont(f);
            p.setPen(k.text);
            p.drawText(QRectF(cell.left() + PickedIndex::kWidth + kBadgeGap, cell.top(), g[c].textWidth + 1, h),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, pt.text);
        }
        p.restore();
    }
}

void ChannelGroupBoard::advanceFling()
{
    const double before = scroll_.offset();
    const bool running = scroll_.tick(now());
    if (scroll_.offset() != before)
        update();
    if (!running)
        ticker_.stop();
}

void ChannelGroupBoard::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    ticker_.stop();
    scroll_.stopFling();
    drag_ = Drag::pending;
    pressAt_ = lastAt_ = e->position();
    // The column is fixed at the press; crossing the divider later in the drag does not change it.
    dragColumn_ = e->position().x() < kLabelWidth ? GroupScroll::Column::labels : GroupScroll::Column::rows;
    lastMoveUs_ = now();
    velocityX_ = 0;
    e->accept();
}

void ChannelGroupBoard::mouseMoveEvent(QMouseEvent* e)
{
    if (drag_ == Drag::none)
        return;
    const QPointF pos = e->position();
    // lastAt_ and lastMoveUs_ still hold the press here, so the first move past the slop also
    // applies the distance held back: pressed at x 100 and first seen past it at 94, the sheet
    // moves by the full 6.
    if (drag_ == Drag::pending) {
        const QPointF d = pos - pressAt_;
        if (std::max(std::fabs(d.x()), std::fabs(d.y())) < kDragSlop)
            return;
        // Sideways drags move the sheet only over the rows; the channel column only scrolls.
        drag_ = std::fabs(d.x()) > std::fabs(d.y()) && dragColumn_ == GroupScroll::Column::rows ? Drag::horizontal
                                                                                                : Drag::vertical;
    }
    const qint64 t = now();
    const QPointF d = pos - lastAt_;
    if (drag_ == Drag::horizontal) {
        const double dt = double(t - lastMoveUs_) / 1000000.0;
        // Pixels per second: 5 pixels in 10 ms give 500. Two moves with the same time stamp keep
        // the former speed instead of dividing by zero.
        if (dt > 0)
            velocityX_ = d.x() / dt;
        if (scroll_.dragBy(d.x()))
            update();
    } else {
        // Subtracted because content follows the pointer: dragging up by 10 raises the scroll
        // position by 10.
        scroll_.scrollTo(dragColumn_, scroll_.y(dragColumn_) - d.y());
        update();
    }
    lastAt_ = pos;
    lastMoveUs_ = t;
}

void ChannelGroupBoard::mouseReleaseEvent(QMouseEvent* e)
{
    const Drag was = drag_;
    drag_ = Drag::none;
    // Still pending means the slop was never passed, so this is a tap. The callback gets the
    // point's index in the unfolded list, not its place in the row.
    if (was == Drag::pending) {
        if (auto hit = cellAt(e->position()); hit && onPick_)
            onPick_(rows_[std::size_t(hit->first)].cells[std::size_t(hit->second)].index);
        return;
    }
    if (was == Drag::horizontal) {
        // A pointer that rested before letting go does not throw the sheet.
        const double v = now() - lastMoveUs_ > 100000 ? 0.0 : velocityX_;
        scroll_.release(v, now());
        // Started even for speed 0; advanceFling stops the ticker at the first tick that reports
        // nothing running.
        ticker_.start();
    }
}

void ChannelGroupBoard::wheelEvent(QWheelEvent* e)
{
    // Pixel deltas from trackpads, else three rows per wheel notch; positive moves content up or left.
    QPointF d = -QPointF(e->pixelDelta());
    if (d.isNull())
        d = -QPointF(e->angleDelta()) / 120.0 * 3 * rowHeight(fontSize_);
    // Shift turns a purely vertical wheel into a sideways one. One notch of -120 at row height 28
    // gives 84, applied to x instead of y.
    if (e->modifiers() & Qt::ShiftModifier && d.x() == 0)
        d = QPointF(d.y(), 0);
    if (std::fabs(d.x()) > std::fabs(d.y())) {
        // A mainly sideways wheel ends the fling's frames, which would otherwise go on moving the
        // same offset; a vertical one lets them run.
        ticker_.stop();
    }
    if (scroll_.wheel(d.x(), d.y()))
        update();
    // Handled here alone, so no scrolling parent also acts on it.
    e->accept();
}

// --- GroupMergeButton

GroupMergeButton::GroupMergeButton(QWidget* parent)
    : IconButton(QxIcon::merge, 28, 20, {}, {}, parent)
{
    setGrouped(false);
}

void GroupMergeButton::setGrouped(bool grouped)
{
    // The tooltip test lets the constructor's first call through: grouped_ is already false then,
    // but no look has been set.
    if (grouped == grouped_ && !toolTip().isEmpty())
        return;
    grouped_ = grouped;
    auto text = [](const QxColors& k) { return k.text; };
    // Icon and tooltip show what a press would do, not the present state.
    if (grouped)
        setLook(QxIcon::split, text, QStringLiteral("取消分组"));
    else
        setLook(QxIcon::merge, text, QStringLiteral("按通道分组"));
}

} // namespace qx
