/*
 * Draws the newest spectrum of each chosen channel and handles panning, zooming and periodic
 * refreshing. The widget's rebuild gathers frames, window, colours and time into a fresh
 * SpectrumPainter, which paintEvent then draws. A timer runs while the chart is shown and rebuilds
 * when the store's version, the gesture count or the number of stale frames differs from what the
 * last build saw. The curves are kept in an image layer and drawn anew only when something they
 * depend on changes, while grid and labels are painted every time.
 */
#include "qx_mobile/widgets/spectrum_chart.h"

#include "qx_mobile/services/spectrum/spectrum_store.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/utils/clock.h"
#include "qx_mobile/widgets/fast_stroke.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/trend_math.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace qx {

const QString SpectrumPainter::kStaleNote = QStringLiteral("数据过期（>10s 无新帧）");
const QString SpectrumPainter::kAxisTitle = QStringLiteral("波长 (nm)");

namespace {

constexpr QRgb kScopeBackground = 0xFF050A07;
constexpr QRgb kScopeGrid = 0xFF1A3D28;
constexpr QRgb kScopeOutline = 0xFF3D8F5A;
constexpr QRgb kScopeLabel = 0xFF9DDCB4;
constexpr qreal kStaleOpacity = 0.35;
// Mostly steep min-max segments: the one-pixel strokes are spread diagonally.
const QPointF kSteepSpread(M_SQRT1_2, M_SQRT1_2);
// The glow is drawn at a third of the size and blurred once there: about sigma 2.5 at full size.
// Each of its columns gathers three whole columns of the curves.
constexpr int kGlowScale = 3;
constexpr qreal kGlowOpacity = 0.28;
constexpr qreal kGlowWidth = 5.0;

// Older than 10 s counted in whole seconds.
bool staleAt(const SpectrumFrame& f, qint64 nowUs) { return f.isStale(nowUs); }

// A span in units as the device pixels it covers, dpr of them to a unit.
void scaleSpans(std::vector<QRect>& spans, qreal dpr)
{
    if (dpr == 1)
        return;
    // right() and bottom() are inclusive, hence the +1 before scaling and the -1 after. Rounding
    // outwards leaves no gap between neighbours: at dpr 1.5 the one-unit span at 3 covers pixels 4
    // to 5 (4.5 rounded down, 6 less 1).
    for (QRect& r : spans)
        r = QRect(QPoint(int(std::floor(r.left() * dpr)), int(std::floor(r.top() * dpr))),
            QPoint(int(std::ceil((r.right() + 1) * dpr)) - 1, int(std::ceil((r.bottom() + 1) * dpr)) - 1));
}

// A per-column path is written into the layer as one-pixel-column spans without antialiasing (a
// fraction of the cost of stroking its steep segments); a polyline is stroked smoothly on it.
void drawPath(fast_stroke::SpanLayer& layer, qreal dpr, const std::vector<QPointF>& points, std::vector<QRect>& spans,
    bool columns, const QColor& color, qreal width, QPointF spread)
{
    // Spans have whole widths, so 1.3 becomes 1 and 1.6 becomes 2. They are filled in device
    // pixels, while the painter below works in units through the image's device pixel ratio.
    if (columns) {
        spectrum_chart::columnSpans(points, std::max(1, int(std::lround(width))), spans);
        scaleSpans(spans, dpr);
        layer.fill(spans, color);
        return;
    }
    {
        QPainter g(&layer.image());
        g.setRenderHint(QPainter::Antialiasing);
        fast_stroke::strokeWide(g, points, color, width, spread);
    }
    layer.touch(fast_stroke::inkBounds(points, width, dpr));
}

qint64 systemNow() { return nowEpochMicros(); }

} // namespace

// ---- SpectrumPainter

SpectrumPainter::SpectrumPainter(Input in)
    : in_(std::move(in))
{
    if (!in_.frames)
        in_.frames = std::make_shared<const SpectrumFrames>();
}

bool SpectrumPainter::allStale() const
{
    const auto& frames = *in_.frames;
    // all_of is true for an empty list, which would put the note on an empty chart. A null frame
    // counts as not stale, so a single one keeps the note away.
    if (frames.empty())
        return false;
    return std::all_of(
        frames.begin(), frames.end(), [&](const SpectrumFramePtr& f) { return f && staleAt(*f, in_.nowUs); });
}

bool SpectrumPainter::shouldRepaint(const SpectrumPainter& old) const
{
    // Frames are compared by the list's address, not by content. The time is left out, yet a frame
    // turning stale still repaints, because SpectrumChart::rebuild makes a new list at a new
    // address while the old painter holds its own.
    return in_.frames != old.in_.frames || !(in_.viewport == old.in_.viewport) || in_.colors != old.in_.colors
        || in_.fontSize != old.in_.fontSize || in_.plotStyle != old.in_.plotStyle;
}

QColor SpectrumPainter::curveColor(int channel) const
{
    // The double remainder keeps the index in 0 to 7 for zero and negative channels too: channels
    // 1 and 9 both give 0, and channel 0 gives 7.
    if (scope())
        return trend_chart::scopePalette()[std::size_t((((channel - 1) % 8) + 8) % 8)];
    return in_.colors->seriesColor(channel);
}

void SpectrumPainter::paint(QPainter& p, QSizeF size) const
{
    Scratch s;
    paint(p, size, s);
}

void SpectrumPainter::paint(QPainter& p, QSizeF size, Scratch& scratch) const
{
    const WlViewport& v = in_.viewport;
    if (!in_.colors || !(size.width() > 0) || !(size.height() > 0) || !(v.max > v.min))
        return;
    const QRectF plot = spectrum_chart::plotRect(size.width(), size.height(), in_.fontSize);
    if (plot.isEmpty())
        return;
    // Taken over whole frames rather than the visible window, so panning and zooming leave the
    // vertical scale alone. A highest value of 1000 gives 1080.
    const double yMax = spectrum_chart::computeYMax(*in_.frames);
    p.save();
    if (scope())
        p.fillRect(plot, QColor::fromRgba(kScopeBackground));
    drawGrid(p, plot);
    drawCurves(p, size, plot, yMax, scratch);
    drawAxisLabels(p, plot, yMax);
    if (allStale())
        drawStaleMark(p, plot);
    p.restore();
}

void SpectrumPainter::drawGrid(QPainter& p, const QRectF& plot) const
{
    const QxColors& k = *in_.colors;
    QColor grid = QColor::fromRgba(kScopeGrid);
    if (!scope()) {
        grid = k.mono;
        grid.setAlphaF(0.28f * grid.alphaF());
    }
    const WlViewport& v = in_.viewport;
    // One-pixel filled rectangles without antialiasing: the raster engine's fast path.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // The window maps linearly onto the plot: with 1540000 to 1560000 pm over 400 units, the tick
    // at 1544000 stands 80 units from the left edge. drawAxisLabels uses the same ticks and
    // formula, so labels stay under their lines.
    for (double tick : spectrum_chart::niceTicks(v.min, v.max)) {
        const qreal x = plot.left() + (tick - v.min) / v.span() * plot.width();
        p.fillRect(QRectF(std::floor(x), plot.top(), 1, plot.height()), grid);
    }
    for (int j = 0; j <= 4; ++j) {
        const qreal y = plot.top() + j / 4.0 * plot.height();
        p.fillRect(QRectF(plot.left(), std::floor(y), plot.width(), 1), grid);
    }
    p.setPen(QPen(scope() ? QColor::fromRgba(kScopeOutline) : k.border, 0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
    p.restore();
}

void SpectrumPainter::drawCurves(QPainter& p, QSizeF size, const QRectF& plot, double yMax, Scratch& s) const
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1;
    // The key holds each frame's staleness instead of the time, so time passing alone does not
    // redraw the curves. yMax follows from the frames and the font size acts through the plot
    // rectangle, so neither needs a field.
    Scratch::Drawn key { in_.frames, in_.viewport, plot,
        QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))), in_.colors, scope(), {} };
    key.stale.reserve(in_.frames->size());
    for (const auto& f : *in_.frames)
        key.stale.push_back(f && staleAt(*f, in_.nowUs));
    if (!s.drawn || !(*s.drawn == key)) {
        drawCurveLayers(size, dpr, plot, yMax, s);
        s.drawn = std::move(key);
        ++s.curveDraws;
    }
    s.curves.draw(p);
}

void SpectrumPainter::drawCurveLayers(QSizeF size, qreal dpr, const QRectF& plot, double yMax, Scratch& s) const
{
    const QSize pixels(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr)));
    s.curves.reset(pixels);
    s.curves.image().setDevicePixelRatio(dpr);
    // The glow layer is sized in units, not device pixels: 300 units at dpr 2 give 600 pixels for
    // the curves but 100 for the glow, which is therefore enlarged by kGlowScale * dpr, here 6.
    if (scope())
        s.glow.reset(QSize(std::max(1, int(std::ceil(size.width() / kGlowScale))),
            std::max(1, int(std::ceil(size.height() / kGlowScale)))));
    else
        s.glow.clear();
    // Fills both the paths and the glow layer, so it has to come before the blur and the curve
    // loop.
    buildPaths(plot, yMax, s);
    if (!s.glow.dirty().isEmpty()) {
        fast_stroke::binomialBlur(s.glow.image(), 1);
        s.glow.touch(s.glow.dirty().adjusted(-1, -1, 1, 1));
        // With a margin, so the smooth scaling meets transparent pixels.
        const QRect g = s.glow.dirty().adjusted(-2, -2, 2, 2) & s.glow.image().rect();
        // Opaque until here; its opacity comes as it is laid down (the blur is linear).
        s.curves.drawScaled(s.glow.image(), g, kGlowScale * dpr, kGlowOpacity);
    }
    const auto& frames = *in_.frames;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const auto& f = frames[k];
        if (!f || s.paths[k].size() < 2)
            continue;
        QColor c = curveColor(f->channel);
        if (staleAt(*f, in_.nowUs))
            c.setAlphaF(kStaleOpacity * c.alphaF());
        drawPath(s.curves, dpr, s.paths[k], s.spans, s.columnPaths[k], c, scope() ? 1.3 : 1.6, kSteepSpread);
    }
}

void SpectrumPainter::buildPaths(const QRectF& plot, double yMax, Scratch& s) const
{
    const QRectF small(
        plot.left() / kGlowScale, plot.top() / kGlowScale, plot.width() / kGlowScale, plot.height() / kGlowScale);
    const auto& frames = *in_.frames;
    // resize keeps inner vectors from the last paint, so each path is cleared before the checks
    // that may skip its frame; otherwise an old curve would stay in it.
    s.paths.resize(frames.size());
    s.columnPaths.assign(frames.size(), false);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        auto& path = s.paths[k];
        path.clear();
        const auto& f = frames[k];
        if (!f || f->wavelengths.empty())
            continue;
        const bool columns = spectrum_chart::framePath(*f, in_.viewport, plot, yMax, path);
        s.columnPaths[k] = columns;
        if (!scope() || staleAt(*f, in_.nowUs))
            continue;
        // The glow's columns gather the curve's rather than going through the frame again.
        const bool glowColumns = columns || spectrum_chart::framePath(*f, in_.viewport, small, yMax, s.points);
        // For a per-column curve the framePath call above was skipped, so s.points is filled only
        // here. Otherwise the small plot decides by its own width: 400 points on a plot 300 wide
        // are a polyline, while the glow, 100 wide, takes them as columns.
        if (columns)
            spectrum_chart::shrinkColumnPath(path, plot, small, kGlowScale, s.points);
        if (s.points.size() < 2)
            continue;
        if (glowColumns)
            fast_stroke::fillColumnGlow(s.glow, s.points, s.spans, curveColor(f->channel), kGlowWidth / kGlowScale);
        else
            drawPath(
                s.glow, 1, s.points, s.spans, false, curveColor(f->channel), kGlowWidth / kGlowScale, kSteepSpread);
    }
}

void SpectrumPainter::drawAxisLabels(QPainter& p, const QRectF& plot, double yMax) const
{
    const WlViewport& v = in_.viewport;
    const QFont f = pixelFont(p.font(), in_.fontSize);
    const QFontMetricsF fm(f);
    const qreal th = fm.height();
    p.setFont(f);
    p.setPen(scope() ? QColor::fromRgba(kScopeLabel) : in_.colors->textMuted);
    const qreal labelTop = plot.bottom() + 5;
    const qreal titleWidth = fm.horizontalAdvance(kAxisTitle);
    for (double tick : spectrum_chart::niceTicks(v.min, v.max)) {
        const QString t = spectrum_chart::tickLabel(tick);
        const qreal tw = fm.horizontalAdvance(t);
        const qreal x = plot.left() + (tick - v.min) / v.span() * plot.width();
        // A tick label running into the axis title would make both unreadable.
        if (x + tw / 2 > plot.right() - titleWidth - 4)
            continue;
        p.drawText(QRectF(x - tw / 2, labelTop, tw + 1, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t);
    }
    // Runs from the top down along drawGrid's lines: with yMax 1080 the labels stand for 1080,
    // 810, 540, 270 and 0.
    for (int j = 0; j <= 4; ++j) {
        const QString t = spectrum_chart::intensityLabel((1 - j / 4.0) * yMax);
        const qreal tw = fm.horizontalAdvance(t);
        const qreal y = plot.top() + j / 4.0 * plot.height();
        const qreal x = std::max<qreal>(0, plot.left() - tw - 3);
        p.drawText(QRectF(x, y - th / 2, tw + 1, th), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, t);
    }
    p.drawText(QRectF(plot.right() - titleWidth, labelTop, titleWidth + 1, th),
        Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, kAxisTitle);
}

void SpectrumPainter::drawStaleMark(QPainter& p, const QRectF& plot) const
{
    const QFont f = pixelFont(p.font(), 13);
    const QFontMetricsF fm(f);
    p.setFont(f);
    p.setPen(in_.colors->warn);
    const qreal tw = fm.horizontalAdvance(kStaleNote);
    p.drawText(QRectF(plot.center().x() - tw / 2, plot.top() + 8, tw + 1, fm.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, kStaleNote);
}

// ---- SpectrumChart

SpectrumChart::SpectrumChart(Args args, QWidget* parent)
    : QWidget(parent)
    , store_(args.store)
    , channels_(std::move(args.channels))
    , refreshMs_(args.refreshMs)
    , loadWlConfig_(std::move(args.loadWlConfig))
    , fontSize_(args.fontSize)
    , plotStyle_(std::move(args.plotStyle))
    , clock_(std::move(args.clock))
    , painter_(SpectrumPainter::Input {})
{
    setMouseTracking(false);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // An interval of 0 would fire on every pass of the event loop; 16 ms caps the checks at about
    // 60 a second. showEvent starts the timer.
    timer_.setInterval(std::max(16, refreshMs_));
    connect(&timer_, &QTimer::timeout, this, &SpectrumChart::tick);
    rebuild();
    loadViewport();
}

qint64 SpectrumChart::now() const { return clock_ ? clock_() : systemNow(); }

void SpectrumChart::setRefreshMs(int ms)
{
    if (ms == refreshMs_)
        return;
    refreshMs_ = ms;
    const bool running = timer_.isActive();
    timer_.stop();
    timer_.setInterval(std::max(16, ms));
    if (running)
        timer_.start();
}

void SpectrumChart::setChannels(Channels channels)
{
    // Compares the shared pointers, so a new list with equal channels still rebuilds.
    if (channels == channels_)
        return;
    channels_ = std::move(channels);
    if (!user_)
        loadViewport();
    rebuild();
}

void SpectrumChart::setFontSize(double size)
{
    if (size == fontSize_)
        return;
    fontSize_ = size;
    rebuild();
}

void SpectrumChart::setPlotStyle(const QString& style)
{
    if (style == plotStyle_)
        return;
    plotStyle_ = style;
    rebuild();
}

void SpectrumChart::resetViewport()
{
    // Cleared first, since loadViewport's answer is dropped while user_ is set. Without a loader,
    // or until it answers, the window follows the data again.
    user_.reset();
    loadViewport();
    markGesture();
}

void SpectrumChart::loadViewport()
{
    if (!loadWlConfig_)
        return;
    const quint64 ticket = ++loadTicket_;
    // The answer may come after the chart is gone, hence the QPointer. With two requests under
    // way, the first carries ticket 1, finds loadTicket_ at 2 and is dropped. An accepted device
    // window lands in user_, so the chart stops following the data.
    loadWlConfig_([self = QPointer<SpectrumChart>(this), ticket](std::optional<WavelengthConfig> cfg) {
        // A gesture or a newer request since then wins.
        if (!self || ticket != self->loadTicket_ || self->user_ || !cfg || !cfg->minWavelength || !cfg->maxWavelength)
            return;
        self->user_ = WlViewport { double(*cfg->minWavelength), double(*cfg->maxWavelength) };
        self->rebuild();
    });
}

int SpectrumChart::staleCount() const
{
    const qint64 t = now();
    int n = 0;
    for (const auto& f : *painter_.input().frames)
        n += f && staleAt(*f, t) ? 1 : 0;
    return n;
}

void SpectrumChart::tick()
{
    if (!isVisible())
        return;
    // A destroyed store reads as null through the QPointer, so the version turns to -1 and the
    // next check rebuilds without its curves.
    const qint64 version = store_ ? qint64(store_->version()) : -1;
    // Frames turning stale change the drawing without any store change.
    if (version != seenVersion_ || gestureSeq_ != seenGesture_ || staleCount() != seenStale_)
        rebuild();
}

void SpectrumChart::rebuild()
{
    ++builds_;
    seenVersion_ = store_ ? qint64(store_->version()) : -1;
    seenGesture_ = gestureSeq_;
    // A new list every time: the old painter and the scratch key may still hold the last one,
    // which must not change under them. Channels without a frame are left out, and the rest keep
    // their order.
    auto frames = std::make_shared<SpectrumFrames>();
    if (store_ && channels_) {
        const auto& latest = store_->latest();
        frames->reserve(channels_->size());
        for (int c : *channels_) {
            const auto it = latest.find(c);
            if (it != latest.end() && it->second)
                frames->push_back(it->second);
        }
    }
    // Worked out before frames is moved into the painter below. The automatic window adds 2% on
    // each side: data from 1530 to 1570 nm gives 1529.2 to 1570.8 nm.
    const WlViewport v = user_ ? *user_ : spectrum_chart::viewportCovering(*frames);
    SpectrumPainter next({ std::move(frames), v, &QxColors::of(this), fontSize_, plotStyle_, now() });
    const bool repaint = next.shouldRepaint(painter_);
    painter_ = std::move(next);
    // Counted at the build's own time, so that tick notices a frame that turns stale after it.
    seenStale_ = 0;
    for (const auto& f : *painter_.input().frames)
        seenStale_ += f && staleAt(*f, painter_.input().nowUs) ? 1 : 0;
    if (repaint) {
        ++repaintsAsked_;
        update();
    }
}

// Returns the stored window itself, so callers change it in place and follow with markGesture to
// have it drawn; resetting user_ ends the reference.
WlViewport& SpectrumChart::effectiveViewport()
{
    // The first gesture freezes the automatic window; the chart stops following the data.
    if (!user_)
        user_ = spectrum_chart::viewportCovering(*painter_.input().frames);
    return *user_;
}

void SpectrumChart::markGesture()
{
    ++gestureSeq_;
    rebuild();
}

void SpectrumChart::zoomAt(double ratio, double x)
{
    // Skips changes of 0.1% or less, and NaN, before effectiveViewport can freeze the automatic
    // window.
    if (!(std::abs(ratio - 1) > 0.001))
        return;
    WlViewport& v = effectiveViewport();
    v.zoom(ratio, spectrum_chart::pmAt(v, width(), x));
    markGesture();
}

void SpectrumChart::paintEvent(QPaintEvent*)
{
    // A theme switch gives another colour set; build for it before painting.
    if (painter_.input().colors != &QxColors::of(this))
        rebuild();
    QPainter p(this);
    painter_.paint(p, size(), scratch_);
}

void SpectrumChart::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        lastFocal_ = e->position();
    e->accept();
}

void SpectrumChart::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton) || !lastFocal_)
        return;
    const double dx = e->position().x() - lastFocal_->x();
    if (dx != 0 && width() > 0) {
        WlViewport& v = effectiveViewport();
        // Dragging to the right shows shorter wavelengths.
        v.pan(-dx * v.span() / width());
    }
    lastFocal_ = e->position();
    markGesture();
}

void SpectrumChart::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        lastFocal_.reset();
}

void SpectrumChart::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends the second press here instead of to mousePressEvent, so lastFocal_ stays unset and
    // moving before the release does not pan.
    if (e->button() == Qt::LeftButton)
        resetViewport();
}

void SpectrumChart::wheelEvent(QWheelEvent* e)
{
    const int delta = e->angleDelta().y();
    if (delta == 0) {
        e->ignore();
        return;
    }
    // A notch (120) zooms by 2^(1/4); rolling away from the user narrows the window.
    zoomAt(std::pow(2.0, delta / 480.0), e->position().x());
    e->accept();
}

bool SpectrumChart::event(QEvent* e)
{
    // QWidget has no separate handler for native gestures, so they are caught here. A value of
    // 0.05 gives a ratio of 1.05; other gestures go on to QWidget.
    if (e->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The trackpad's pinch: the value is the change of scale since the last event.
            zoomAt(1 + g->value(), g->position().x());
            return true;
        }
    }
    return QWidget::event(e);
}

void SpectrumChart::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    timer_.start();
    // Catches up at once with what changed while hidden, instead of after a full interval.
    tick();
}

void SpectrumChart::hideEvent(QHideEvent* e)
{
    timer_.stop();
    QWidget::hideEvent(e);
}

void SpectrumChart::changeEvent(QEvent* e)
{
    // Only asks for a paint; paintEvent compares the colour set and rebuilds if it changed.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        update();
    QWidget::changeEvent(e);
}

} // namespace qx
