/*
 * Draws trend plots of several curves and the small widgets that go with them: number badges, a
 * line of counts and rates, and buttons for the plot's style and visibility. paintTrend finds one
 * range for all curves, reserves room for the axis texts, then layers grid, texts, an optional
 * glow and the lines. QxTrendChart keeps copies of the data and the buffers that painting reuses.
 * The setters compare new state with what they hold and return early when nothing changed, so they
 * can be called on every refresh.
 */
#include "qx_mobile/widgets/trend_chart.h"

#include "qx_mobile/utils/clock.h"
#include "qx_mobile/utils/rounding.h"
#include "qx_mobile/widgets/fast_stroke.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/pixel_font.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace qx {

namespace {

constexpr qreal kLabelPx = 10;

void drawGrid(QPainter& p, const QRectF& r, bool scope, const QxColors& k)
{
    QColor minor = scope ? QColor::fromRgba(trend_chart::kScopeMinor) : k.mono;
    QColor major = scope ? QColor::fromRgba(trend_chart::kScopeMajor) : k.mono;
    if (!scope) {
        // Scales the alpha the colour already has instead of replacing it; the scope colours are
        // used as given.
        minor.setAlphaF(0.28f * minor.alphaF());
        major.setAlphaF(0.55f * major.alphaF());
    }
    // Straight lines as one-pixel filled rectangles without antialiasing (the raster fast path);
    // minor and major lines differ by colour.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i <= 10; ++i) {
        const qreal x = r.left() + i * r.width() / 10;
        const bool isMajor = i % 5 == 0;
        p.fillRect(QRectF(std::floor(x), r.top(), 1, r.height()), isMajor ? major : minor);
    }
    for (int i = 0; i <= 8; ++i) {
        const qreal y = r.top() + i * r.height() / 8;
        const bool isMajor = i % 4 == 0;
        p.fillRect(QRectF(r.left(), std::floor(y), r.width(), 1), isMajor ? major : minor);
    }
    p.restore();
}

// The value texts left of the plot (top, middle, bottom) and the sample marks under it; a middle
// text equal to an end one is left out.
void drawAxisTexts(QPainter& p, const QRectF& canvas, const QRectF& plot, const std::array<QString, 3>& yTexts,
    const std::array<qint64, 3>& marks, const QFontMetricsF& fm)
{
    const qreal W = canvas.width(), H = canvas.height();
    const qreal textH = kLabelPx;
    for (int i = 0; i < 3; ++i) {
        if (i == 1 && (yTexts[1] == yTexts[0] || yTexts[1] == yTexts[2]))
            continue;
        const qreal tw = fm.horizontalAdvance(yTexts[std::size_t(i)]);
        // Centres each text on its height, then keeps it in the canvas: with the plot 4 below the
        // top, the first would start at 4 - 5 = -1 and moves to 0. The clamp needs H to be at
        // least textH, which holds because paintTrend gives up on plots of height 8 or less.
        qreal y = plot.top() + i * plot.height() / 2 - textH / 2;
        y = std::clamp(y, canvas.top(), canvas.top() + H - textH);
        const qreal x = std::max(canvas.left(), plot.left() - tw - 4);
        p.drawText(
            QRectF(x, y, tw + 1, textH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, yTexts[std::size_t(i)]);
    }
    for (int i = 0; i < 3; ++i) {
        if (i == 1 && (marks[1] == marks[0] || marks[1] == marks[2]))
            continue;
        const QString t = QString::number(marks[std::size_t(i)]);
        const qreal tw = fm.horizontalAdvance(t);
        // Centres each mark on its place, then keeps it in the canvas. In a canvas 400 wide with
        // the plot ending at 394, a last mark 18 wide would start at 385 and is moved to 382. The
        // inner max keeps the clamp's bounds in order when a text is wider than the canvas.
        const qreal x = std::clamp(plot.left() + i * plot.width() / 2 - tw / 2, canvas.left(),
            std::max(canvas.left(), canvas.left() + W - tw));
        const qreal y = std::min(plot.bottom() + 2, canvas.top() + H - textH);
        p.drawText(QRectF(x, y, tw + 1, textH), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, t);
    }
}

template <class ColorOf>
void drawGlow(QPainter& p, const QRectF& canvas, const QRectF& plot, const TrendPaintInput& in,
    const trend_chart::Range& range, const ColorOf& colorOf, QImage& glow, std::vector<QPointF>& scratch)
{
    // The glow: all curves' wide strokes into one layer at a third of the size, blurred once,
    // then laid under the lines. One [1 2 1] pass there and the smooth scaling back up give
    // about the blur of sigma 2.5 at full size, for a ninth of the pixels.
    constexpr qreal kScale = 3;
    // Rounded up so that the layer covers the whole canvas, and at least one pixel: a width of 400
    // gives 134.
    const QSize gs(
        std::max(1, int(std::ceil(canvas.width() / kScale))), std::max(1, int(std::ceil(canvas.height() / kScale))));
    if (glow.size() != gs)
        glow = QImage(gs, QImage::Format_ARGB32_Premultiplied);
    // The image still holds the last glow, or undefined pixels when just created, so it is cleared
    // each time.
    glow.fill(Qt::transparent);
    QPainter g(&glow);
    g.setRenderHint(QPainter::Antialiasing);
    // In the layer's own pixels, so its strokes stay on the fast path.
    const QRectF small((plot.left() - canvas.left()) / kScale, (plot.top() - canvas.top()) / kScale,
        plot.width() / kScale, plot.height() / kScale);
    for (std::size_t j = 0; j < in.curves.size(); ++j) {
        trend_chart::curvePoints(in.curves[j], range.longest, small, range.lo, range.hi, scratch);
        if (scratch.size() < 2)
            continue;
        // Opaque here; the layer's opacity comes when it is laid down (the blur is linear).
        fast_stroke::strokeWide(g, scratch, colorOf(j), 5 / kScale);
    }
    // The painter has to let go of the image before the blur changes its pixels.
    g.end();
    fast_stroke::binomialBlur(glow, 1);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(0.28);
    // The target is the layer's size times 3, not the canvas size: 134 goes back to 402, not 400.
    // That keeps the scale exact, so the glow stays centred on its curve; the caller's clip cuts
    // off the excess.
    p.drawImage(QRectF(canvas.topLeft(), QSizeF(gs.width() * kScale, gs.height() * kScale)), glow);
    p.restore();
}

} // namespace

// glow and scratch are only working storage: their contents on entry do not matter, and passing
// the same ones again saves allocations. The painter's font serves as the base for the label font.
void paintTrend(QPainter& p, const QRectF& canvas, const TrendPaintInput& in, const QxColors& k, QImage& glow,
    std::vector<QPointF>& scratch)
{
    const qreal W = canvas.width(), H = canvas.height();
    const auto range = trend_chart::scanCurves(in.curves);
    const QColor label = in.scope ? QColor::fromRgba(trend_chart::kScopeLabel) : k.textMuted;
    const QFont f = pixelFont(p.font(), kLabelPx);
    const QFontMetricsF fm(f);

    std::array<QString, 3> yTexts;
    qreal left = 8;
    if (range.hasData) {
        yTexts = trend_chart::trendAxisTexts(range.lo, range.hi);
        qreal widest = 0;
        for (const auto& t : yTexts)
            widest = std::max(widest, fm.horizontalAdvance(t));
        // With a widest text of 30 the plot starts at 38 and that text at 38 - 30 - 4 = 4, which
        // leaves 4 pixels on both sides of it.
        left = widest + 8;
    }
    const QRectF plot(
        canvas.left() + left, canvas.top() + 4, std::max<qreal>(0, W - left - 6), std::max<qreal>(0, H - 4 - 16));
    // Comes before save(), so this return needs no restore(); the return for missing data below
    // does.
    if (plot.width() <= 8 || plot.height() <= 8)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    drawGrid(p, plot, in.scope, k);
    if (!range.hasData) {
        p.restore();
        return;
    }
    p.setFont(f);
    p.setPen(label);
    drawAxisTexts(p, canvas, plot, yTexts, trend_chart::trendSampleMarks(range.longest), fm);

    // Set only now because the axis texts lie outside the plot and would be cut away.
    p.setClipRect(plot);
    // A curve without a label takes its position counted from 1: with labels {4, 7}, a third curve
    // gets number 3. Glow and line share this function, so their colours match.
    auto colorOf = [&](std::size_t j) {
        const int n = j < in.labels.size() ? in.labels[j] : int(j) + 1;
        return trend_chart::trendColor(k, n, in.scope);
    };
    // The glow goes under the lines, so it is drawn first. Both passes refill scratch for each
    // curve, so nothing in it may be relied on afterwards.
    if (in.scope)
        drawGlow(p, canvas, plot, in, range, colorOf, glow, scratch);
    for (std::size_t j = 0; j < in.curves.size(); ++j) {
        trend_chart::curvePoints(in.curves[j], range.longest, plot, range.lo, range.hi, scratch);
        if (scratch.size() < 2)
            continue;
        fast_stroke::strokeWide(p, scratch, colorOf(j), in.scope ? 1.3 : 1.6);
    }
    p.setClipping(false);
    p.restore();
}

// --- QxTrendChart

QxTrendChart::QxTrendChart(QWidget* parent)
    : QWidget(parent)
{
    // Painted whole, corners included, so nothing beneath is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height_);
}

// Copies the data and asks for a repaint only if curves, labels, style or colour set differ from
// the last call. The spans need to stay valid only during the call.
void QxTrendChart::setData(
    std::span<const std::vector<double>> curves, std::span<const int> labels, const QString& style)
{
    const bool scope = style == QLatin1String("scope");
    const QxColors* colors = &QxColors::of(this);
    // The sizes are compared first because std::equal is given no end for the stored range and
    // would read past a shorter one.
    bool same = scope == scope_ && colors == paintedColors_ && labels.size() == labels_.size()
        && std::equal(labels.begin(), labels.end(), labels_.begin()) && curves.size() == curves_.size();
    for (std::size_t j = 0; same && j < curves.size(); ++j) {
        const auto& a = curves[j];
        const auto& b = curves_[j];
        // NaN never equals itself, so a curve holding one is always drawn again.
        same = a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    if (same)
        return;
    paintedColors_ = colors;
    // True when the property's presence does not match the style: it exists only in scope style,
    // and setting an invalid QVariant removes it.
    if (scope != scope_ || !property(kBackdropProperty).isValid() != !scope)
        setProperty(kBackdropProperty, scope ? QVariant(QColor::fromRgba(trend_chart::kScopeBackground)) : QVariant());
    scope_ = scope;
    labels_.assign(labels.begin(), labels.end());
    // Resizing and assigning reuse the storage of the curves already held, so a steady stream of
    // similar data allocates little.
    curves_.resize(curves.size());
    for (std::size_t j = 0; j < curves.size(); ++j)
        curves_[j].assign(curves[j].begin(), curves[j].end());
    // Counts accepted data changes, not paint events; the update() in changeEvent is not included.
    ++repaintsAsked_;
    update();
}

void QxTrendChart::setHeightMode(int height, bool expand)
{
    if (height == height_ && expand == expand_)
        return;
    height_ = std::max(0, height);
    expand_ = expand;
    if (expand_) {
        // setFixedHeight pinned both the minimum and the maximum, so both have to be released
        // before the chart can grow.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(height_);
    }
    updateGeometry();
}

QSize QxTrendChart::sizeHint() const { return { 400, expand_ ? 240 : height_ }; }

void QxTrendChart::changeEvent(QEvent* e)
{
    // A palette switch restyles in place; the next data comparison sees a new colour set.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(e);
}

void QxTrendChart::paintEvent(QPaintEvent*)
{
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    // Has to come first and cover each pixel, since the widget is declared opaque and Qt clears
    // nothing beneath it.
    box_.draw(p, QPoint(0, 0), size(), 8, k.background,
        scope_ ? QColor::fromRgba(trend_chart::kScopeBackground) : k.surface,
        scope_ ? QColor::fromRgba(trend_chart::kScopeMajor) : k.border);
    paintTrend(p, QRectF(rect()), { curves_, labels_, scope_ }, k, glow_, scratch_);
}

// --- PickedIndex

PickedIndex::PickedIndex(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void PickedIndex::setState(int number, bool picked, const QColor& color, qreal fontSize)
{
    if (number == number_ && picked == picked_ && color == color_ && fontSize == fontSize_)
        return;
    // Taken before the fields are overwritten. Only the font size enters sizeHint, as the width is
    // constant, so a new number or colour needs no layout.
    const bool resized = fontSize != fontSize_;
    number_ = number;
    picked_ = picked;
    color_ = color;
    fontSize_ = fontSize;
    if (resized)
        updateGeometry();
    update();
}

// A font size of 12 gives ceil(14.4) + 4 = 19.
QSize PickedIndex::sizeHint() const { return { kWidth, int(std::ceil(fontSize_ * 1.2)) + 4 }; }

void PickedIndex::paintBadge(
    QPainter& p, const QRectF& box, int number, bool picked, const QColor& color, qreal fontSize, const QColor& muted)
{
    const QFont f = pixelFont(p.font(), fontSize);
    const QFontMetricsF fm(f);
    const QString t = QString::number(number);
    // The badge is as wide as its number plus 8, at most the box, and sits at the box's right
    // edge: a number 12 wide gives a badge of 20. Badges of different widths in a column therefore
    // end at the same place.
    const qreal w = std::min(box.width(), fm.horizontalAdvance(t) + 8);
    const qreal h = std::min(box.height(), fm.height() + 2);
    const QRectF r(box.right() - w, box.center().y() - h / 2, w, h);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (picked) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(r, 4, 4);
    }
    p.setFont(f);
    p.setPen(picked ? trend_chart::badgeTextColor(color) : muted);
    p.drawText(r, Qt::AlignCenter, t);
    p.restore();
}

void PickedIndex::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    paintBadge(p, QRectF(rect()), number_, picked_, color_, fontSize_, QxColors::of(this).textMuted);
}

// --- FrameCountRow

CountLine frameCountLine(int points, qint64 lastAtUs, qint64 count, const QString& waitingText, double rate,
    std::optional<double> extraRate, qint64 nowUs)
{
    using live_time::slot;
    CountLine line;
    line.waiting = waitingText;
    // Empty spans are the signal on which the text widget shows the waiting text instead.
    if (count == 0)
        return line;
    const auto muted = CountSpan::Tone::muted;
    line.spans.push_back({ slot(points, 4) + QStringLiteral("  "), false, muted });
    line.spans.push_back({ live_time::hms(lastAtUs) + QStringLiteral("  "), false, muted });
    // The count alone is bold, and it alone changes tone, by whether the last frame is still fresh
    // at nowUs.
    line.spans.push_back(
        { slot(count, 7), true, live_time::fresh(lastAtUs, nowUs) ? CountSpan::Tone::ok : CountSpan::Tone::muted });
    line.spans.push_back({ QStringLiteral("  ") + slot(roundHalfAwaySaturated(rate), 4), false, muted });
    if (extraRate)
        line.spans.push_back({ QStringLiteral("  ") + slot(roundHalfAwaySaturated(*extraRate), 4), false, muted });
    return line;
}

// Paints the line held by its row and keeps no state, so the row has to call update() on it after
// changing line_.
class FrameCountRow::Text : public QWidget {
public:
    explicit Text(FrameCountRow* row)
        : QWidget(row)
        , row_(row)
    {
        // Ignored makes the layout disregard the text's width, so a long line is shortened instead
        // of widening the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QxColors& k = QxColors::of(this);
        const CountLine& line = row_->line_;
        QPainter p(this);
        if (line.spans.empty()) {
            const QFont f = pixelFont(font(), 12);
            p.setFont(f);
            p.setPen(k.textMuted);
            p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(f).elidedText(line.waiting, Qt::ElideRight, width()));
            return;
        }
        const QFont mono = monoFont(font(), 12);
        const QFont bold = monoFont(font(), 12, QFont::Bold);
        qreal x = 0;
        for (const CountSpan& s : line.spans) {
            const QFont& f = s.bold ? bold : mono;
            const QFontMetricsF fm(f);
            const qreal w = fm.horizontalAdvance(s.text);
            p.setFont(f);
            p.setPen(s.tone == CountSpan::Tone::ok ? k.ok : k.textMuted);
            // The first span that does not fit is shortened to the space left and the rest are
            // dropped: at x = 180 in a width of 200, a span 35 wide gets 20.
            if (x + w > width()) {
                p.drawText(QRectF(x, 0, std::max<qreal>(0, width() - x), height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(s.text, Qt::ElideRight, int(width() - x)));
                break;
            }
            // The spare pixel keeps a fractional width from cutting the last character.
            p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, s.text);
            x += w;
        }
    }

private:
    FrameCountRow* row_;
};

FrameCountRow::FrameCountRow(Clock clock, QWidget* parent)
    : QWidget(parent)
    , clock_(std::move(clock))
    , text_(new Text(this))
    , row_(new QHBoxLayout(this))
{
    // 28 high content plus 6 above and below.
    row_->setContentsMargins(12, 6, 4, 6);
    row_->setSpacing(0);
    row_->addWidget(text_, 1, Qt::AlignVCenter);
    setFixedHeight(40);
}

void FrameCountRow::setState(
    int points, qint64 lastAtUs, qint64 count, const QString& waitingText, double rate, std::optional<double> extraRate)
{
    // Without a clock the system time is used. Freshness is judged only here, so the count keeps
    // its tone until the next call, even if the data has stopped.
    const qint64 now = clock_ ? clock_() : nowEpochMicros();
    CountLine line = frameCountLine(points, lastAtUs, count, waitingText, rate, extraRate, now);
    // Compares the finished texts, so a change in the rate that formatting hides costs no repaint.
    if (line.spans == line_.spans && line.waiting == line_.waiting)
        return;
    line_ = std::move(line);
    text_->update();
}

// Actions line up to the right of the text in the order added; with stretch 0 they leave the spare
// width to it. The layout makes the row their parent.
void FrameCountRow::addAction(QWidget* action) { row_->addWidget(action, 0, Qt::AlignVCenter); }

// --- PlotStyleSwitch

PlotStyleSwitch::PlotStyleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(28);
    // The text is still empty here, so this call passes the early return in setScope and fills in
    // label and tip.
    setScope(false);
}

QString PlotStyleSwitch::label() const { return scope_ ? QStringLiteral("当前") : QStringLiteral("示波器"); }

void PlotStyleSwitch::setScope(bool on)
{
    // Called on every refresh of its tab: only a change costs a layout.
    if (on == scope_ && !text().isEmpty())
        return;
    scope_ = on;
    // Label and tip describe what a click leads to, not the style now shown.
    const QString tip = on ? QStringLiteral("改回和程序一样的风格") : QStringLiteral("改成示波器样式");
    setToolTip(tip);
    setAccessibleName(tip);
    setText(label());
    updateGeometry();
    update();
}

QSize PlotStyleSwitch::sizeHint() const
{
    const QFontMetrics fm(pixelFont(font(), 12));
    // The 12 is the 6 pixels that paintEvent leaves free on each side. The width depends on the
    // label, hence updateGeometry() in setScope.
    return { fm.horizontalAdvance(label()) + 12, 28 };
}

void PlotStyleSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(pixelFont(font(), 12));
    p.setPen(scope_ ? QColor::fromRgba(trend_chart::kScopeCurrent) : QxColors::of(this).textSecondary);
    p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter, label());
}

// --- TrendToggle

TrendToggle::TrendToggle(QWidget* parent)
    : IconButton(QxIcon::eyeOff, 28, 20, {}, {}, parent)
{
    setShown(true);
}

void TrendToggle::setShown(bool shown)
{
    // An empty tooltip means no look has been set yet, which lets the constructor's call through
    // whatever shown_ starts as.
    if (shown == shown_ && !toolTip().isEmpty())
        return;
    shown_ = shown;
    // Passed as a function of the colour set, so no colour of the current palette is fixed here.
    auto muted = [](const QxColors& k) { return k.textMuted; };
    // Icon and tip stand for the action: while the trend is shown, the button offers to hide it.
    if (shown)
        setLook(QxIcon::eyeOff, muted, QStringLiteral("隐藏趋势"));
    else
        setLook(QxIcon::lineChart, muted, QStringLiteral("显示趋势"));
}

} // namespace qx
