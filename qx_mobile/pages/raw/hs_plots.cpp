/*
 * Turns the capture's kept samples and averaged spectrum into point paths, strokes them in one of
 * two looks, and provides a dropdown with its popup menu. On a paint, a view reads the capture
 * afresh, draws its frame and hands the data to a short-lived painter struct, together with path
 * buffers and layers that the view keeps for reuse. Paths are relative to the plot's top left
 * corner; the plot's position is added when they are stroked or laid down. The oscilloscope look
 * needs a fixed order: begin, then glow and trace per path, then lay. In the dropdown, a menu pick
 * travels back as an index, becomes an option value and goes to the callbacks; the displayed text
 * changes only through setState.
 */
#include "qx_mobile/pages/raw/hs_plots.h"

#include "qx_mobile/services/rawdaq/hs/hs_capture.h"
#include "qx_mobile/services/rawdaq/hs/hs_spectrum.h"
#include "qx_mobile/utils/number_text.h"
#include "qx_mobile/widgets/fast_stroke.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qx {

namespace hs_page {

QString hzText_(double x)
{
    if (x < 10000)
        return num::fixed(std::round(x), 0) + QStringLiteral(" Hz");
    const double k = x / 1000;
    // Under 0.05 away from a whole number the single decimal would print as 0, so it is dropped.
    // 10060 gives 10.06, which is 0.06 away, and prints as "10.1 kHz".
    const int digits = std::abs(k - std::round(k)) >= 0.05 ? 1 : 0;
    return num::fixed(k, digits) + QStringLiteral(" kHz");
}

} // namespace hs_page

namespace hs_plots {

// Colours repeat once the palette is used up: in the oscilloscope look channel 8 has the colour of
// channel 0. The theme's series list must not be empty, because its size is the divisor.
QColor traceColor(const QxColors& k, std::size_t i, bool scope)
{
    if (scope)
        return QColor::fromRgba(kScopeTraces[i % 8]);
    return k.series[i % k.series.size()];
}

// The minima serve only to find the scale; the path itself runs through the maxima. Every series
// is scaled on its own, so heights of different channels cannot be compared in the plot.
void wavePoints(std::span<const double> series, double W, double H, std::vector<QPointF>& out)
{
    out.clear();
    if (series.empty())
        return;
    // At least two columns, since the x step below divides by columns - 1.
    const int columns = std::max(2, int(W));
    const auto env = hs_spectrum::hsEnvelope(series, columns);
    double lo = env.minima[0], hi = env.maxima[0];
    for (int c = 1; c < columns; ++c) {
        lo = std::min(lo, env.minima[std::size_t(c)]);
        hi = std::max(hi, env.maxima[std::size_t(c)]);
    }
    // A flat series would divide by zero. With a range of 1 its offset from lo is 0, which puts it
    // at y = H.
    const double range = hi - lo == 0 ? 1 : hi - lo;
    out.reserve(std::size_t(columns));
    // Spreads the columns so that the first lies at x = 0 and the last exactly at W: with W = 300,
    // column 299 gives 299 * 300 / 299 = 300. The y axis points down, hence the 1 - ….
    for (int c = 0; c < columns; ++c)
        out.emplace_back(c * W / (columns - 1), (1 - (env.maxima[std::size_t(c)] - lo) / range) * H);
}

void specPoints(std::span<const double> spectrum, double W, double H, std::vector<QPointF>& out)
{
    out.clear();
    const std::size_t n = spectrum.size();
    // Three bins are the least that work: bin 0 is dropped and the x step divides by n - 2.
    if (n < 3)
        return;
    // Bin 0 is the mean: neither drawn nor counted.
    const auto [lo, hi] = std::minmax_element(spectrum.begin() + 1, spectrum.end());
    const double range = *hi - *lo == 0 ? 1 : *hi - *lo;
    out.reserve(n - 1);
    // Bin 1 lands at x = 0 and bin n - 1 at W. With n = 5 and W = 300, bins 1 to 4 lie at 0, 100,
    // 200 and 300. hoverBin inverts this mapping, so the two must change together.
    for (std::size_t i = 1; i < n; ++i)
        out.emplace_back(double(i - 1) * W / double(n - 2), (1 - (spectrum[i] - *lo) / range) * H);
}

double specPlotHeight(double painted) { return std::max(1.0, painted - kAxisStrip); }

// Finds the bin whose drawn point is nearest to x. With n = 5, W = 300 and x = 140, 140 / 300 * 3
// is 1.4, which rounds to 1, and adding the skipped bin 0 gives bin 2, drawn at x = 100. W must
// not be zero; positions beyond the plot give the first or last bin.
int hoverBin(double x, double W, int n)
{
    const double at = std::clamp(x / W, 0.0, 1.0);
    return std::clamp(int(std::lround(at * (n - 2))) + 1, 1, n - 1);
}

QString hoverText(std::span<const double> spectrum, int bin, int sampleHz, int block, bool db)
{
    // The conversion to double comes before the division to keep the fraction: bin 1 of a 1024
    // block at 20000 Hz is 19.53 Hz and reads "20 Hz", where integer division would give 19.
    QString text = hs_page::hzText_(double(sampleHz) * bin / block) + QStringLiteral("  ")
        + num::fixed(spectrum[std::size_t(bin)], 1);
    if (db)
        text += QStringLiteral(" dB");
    return text;
}

double labelLeft(Align align, double x, double w, double W)
{
    const double left = align == Align::left ? x : align == Align::centre ? x - w / 2 : x - w;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a label wider than the plot then starts at 0. A right-aligned label 40 wide at x
    // = 296 starts at 256.
    return std::clamp(left, 0.0, std::max(0.0, W - w));
}

} // namespace hs_plots

namespace {

constexpr qreal kGlowScale = 3;

// Seven horizontal and nine vertical lines divide the plot into 8 by 10 fields; the outer edges
// are left to the frame. H is passed separately because the spectrum's grid must stop above its
// axis strip.
void graticule(QPainter& p, const QRectF& area, double H)
{
    p.save();
    p.setPen(QPen(QColor::fromRgba(hs_plots::kScopeGraticule), 0.8));
    const double W = area.width();
    for (int k = 1; k <= 7; ++k)
        p.drawLine(QPointF(area.left(), area.top() + k * H / 8), QPointF(area.right(), area.top() + k * H / 8));
    for (int k = 1; k <= 9; ++k)
        p.drawLine(QPointF(area.left() + k * W / 10, area.top()), QPointF(area.left() + k * W / 10, area.top() + H));
    p.restore();
}

// Moves the painter to the plot's corner, because the points are relative to it.
void stroke(QPainter& p, const QRectF& area, std::vector<QPointF>& points, const QColor& color)
{
    p.save();
    p.translate(area.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    fast_stroke::strokeWide(p, points, color, 1.3);
    p.restore();
}

} // namespace

// Must run before the first glow or trace of a paint. The trace layer has device pixels and
// carries the ratio, so painting on it uses logical coordinates; the glow layer ignores the ratio.
// A 300 × 200 plot at ratio 2 gets a 600 × 400 trace layer and a 100 × 67 glow layer. Rounding up
// keeps a fractional last row or column.
void TraceLayers::begin(QSizeF size, qreal dpr)
{
    dpr_ = dpr;
    traces_.reset(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))));
    traces_.image().setDevicePixelRatio(dpr);
    glow_.reset(QSize(std::max(1, int(std::ceil(size.width() / kGlowScale))),
        std::max(1, int(std::ceil(size.height() / kGlowScale)))));
}

// The wide stroke at a third of the size, blurred once there (about sigma 2.5 at full size), laid down
// at 0.28 opacity; a normal blur of sigma 2.5 over the full size would cost many times more.
void TraceLayers::glow(const std::vector<QPointF>& points, const QColor& color)
{
    if (points.size() < 2)
        return;
    // The glow layer is shared by all channels of a paint. Without clearing it, the previous
    // channel's glow would be laid down a second time.
    glow_.clear();
    // Each small column's extremes as spans: the glow is blurred, so it needs no smooth stroke.
    fast_stroke::columnEnvelope(points, 1 / kGlowScale, small_);
    if (small_.size() < 2)
        return;
    // The width is given in glow pixels: 5 at full size is about 1.67 here.
    fast_stroke::fillColumnGlow(glow_, small_, spans_, color, 5.0 / kGlowScale);
    fast_stroke::binomialBlur(glow_.image(), 1);
    // The blur carries ink one pixel beyond the filled spans, so the recorded area has to grow by
    // one on each side. The layer is then enlarged by kGlowScale * dpr_, as one glow pixel covers
    // three logical pixels, or six device pixels at ratio 2.
    glow_.touch(glow_.dirty().adjusted(-1, -1, 1, 1));
    // With a margin, so that the smooth scaling meets transparent pixels.
    traces_.drawScaled(
        glow_.image(), glow_.dirty().adjusted(-2, -2, 2, 2) & glow_.image().rect(), kGlowScale * dpr_, 0.28);
}

void TraceLayers::trace(const std::vector<QPointF>& points, const QColor& color)
{
    if (points.size() < 2)
        return;
    {
        // The inner block ends this painter before the layer's record of inked area is updated
        // below.
        QPainter t(&traces_.image());
        t.setRenderHint(QPainter::Antialiasing);
        fast_stroke::strokeWide(t, points, color, 1.3);
    }
    traces_.touch(fast_stroke::inkBounds(points, 1.3, dpr_));
}

void TraceLayers::lay(QPainter& p, QPointF at) const
{
    p.save();
    p.translate(at);
    traces_.draw(p);
    p.restore();
}

// The grid is drawn before the checks for missing data, so an empty plot in the oscilloscope look
// still shows it.
void WavePainter_::paint(QPainter& p, const QRectF& area, const QxColors& k, TraceLayers& layers,
    std::vector<std::vector<QPointF>>& paths) const
{
    const double W = area.width(), H = area.height();
    if (scope)
        graticule(p, area, H);
    // Only the first series is tested here. A later empty one yields an empty path, which glow,
    // trace and the size check in the plain branch all skip.
    if (series.empty() || series[0].empty() || W <= 0 || H <= 0)
        return;
    paths.resize(series.size());
    for (std::size_t i = 0; i < series.size(); ++i)
        hs_plots::wavePoints(series[i], W, H, paths[i]);
    if (scope) {
        // Each channel's glow right under its own trace.
        layers.begin(area.size(), p.device() ? p.device()->devicePixelRatio() : 1);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const QColor c = hs_plots::traceColor(k, i, true);
            layers.glow(paths[i], c);
            layers.trace(paths[i], c);
        }
        layers.lay(p, area.topLeft());
        return;
    }
    p.save();
    // Strokes have width, so a line along the plot's edge would otherwise reach onto the frame.
    // The oscilloscope branch needs no clip, as its layer is only as large as the plot.
    p.setClipRect(area);
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (paths[i].size() >= 2)
            stroke(p, area, paths[i], hs_plots::traceColor(k, i, false));
    p.restore();
}

// With above set, the text is a readout inside the plot, placed at y itself; otherwise it is an
// axis label one pixel below y. The flag also picks the colour in the plain look.
void SpecPainter_::axisText(QPainter& p, const QRectF& area, const QxColors& k, bool scope, const QString& text,
    hs_plots::Align align, double x, double y, bool above)
{
    const QColor color = scope ? QColor::fromRgba(hs_plots::kScopeText) : above ? k.text : k.textSecondary;
    const QFont f = pixelFont(p.font(), 11);
    const QFontMetricsF fm(f);
    const double W = area.width();
    // Shortening comes before measuring, so that the position is worked out from the text really
    // drawn.
    const QString shown = fm.elidedText(text, Qt::ElideRight, W);
    const double w = fm.horizontalAdvance(shown);
    const double left = hs_plots::labelLeft(align, x, w, W);
    const double top = above ? y : y + 1;
    p.save();
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(area.left() + left, area.top() + top, w + 1, fm.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, shown);
    p.restore();
}

void SpecPainter_::paint(
    QPainter& p, const QRectF& area, const QxColors& k, TraceLayers& layers, std::vector<QPointF>& path) const
{
    const double W = area.width();
    const double H = hs_plots::specPlotHeight(area.height());
    if (scope)
        graticule(p, area, H);
    // A missing spectrum counts as zero bins: the curve and the readout are left out, but the axis
    // labels are still drawn.
    const std::size_t n = spectrum ? spectrum->size() : 0;
    if (n >= 3 && W > 0) {
        hs_plots::specPoints(*spectrum, W, H, path);
        // Long spectra have several bins to a pixel column; the column's extremes draw the same line.
        if (double(path.size()) > 2 * W) {
            // Swapping instead of copying lets both buffers keep their grown memory. After it,
            // positions in path no longer correspond to bins, which is why the readout below takes
            // its value from the spectrum.
            thread_local std::vector<QPointF> reduced;
            fast_stroke::columnEnvelope(path, 1, reduced);
            path.swap(reduced);
        }
        if (scope) {
            const QColor c = QColor::fromRgba(hs_plots::kScopeSpectrum);
            layers.begin(QSizeF(W, H), p.device() ? p.device()->devicePixelRatio() : 1);
            layers.glow(path, c);
            layers.trace(path, c);
            layers.lay(p, area.topLeft());
        } else {
            p.save();
            p.setClipRect(QRectF(area.left(), area.top(), W, H));
            stroke(p, area, path, k.primary);
            p.restore();
        }
    }
    using hs_plots::Align;
    axisText(p, area, k, scope, QStringLiteral("0"), Align::left, 4, H);
    // The axis ends at half the sample rate, so its middle is a quarter of it: 20000 Hz gives
    // "5000 Hz" here and "10 kHz" at the right.
    axisText(p, area, k, scope, hs_page::hzText_(sampleHz / 4.0), Align::centre, W / 2, H);
    axisText(p, area, k, scope, hs_page::hzText_(sampleHz / 2.0), Align::right, W - 4, H);

    // These checks protect hoverBin's division by W and its need for three bins, and n ≥ 3 also
    // implies that the spectrum pointer is set.
    if (!hover || n < 3 || W <= 1)
        return;
    const int bin = hs_plots::hoverBin(hover->x(), W, int(n));
    // The line follows the pointer, held within the plot, while the text describes the nearest
    // bin; on a short spectrum the two can lie visibly apart.
    const double x = std::clamp(hover->x(), 0.0, W);
    p.save();
    p.setPen(QPen(scope ? QColor::fromRgba(hs_plots::kScopeHover) : k.textMuted, 1));
    p.drawLine(QPointF(area.left() + x, area.top()), QPointF(area.left() + x, area.top() + H));
    p.restore();
    axisText(p, area, k, scope, hs_plots::hoverText(*spectrum, bin, sampleHz, block, db), Align::left, 6, 2, true);
}

// --- the framed views

namespace {

// The plot inside the 1 px frame.
QRectF inner(const QWidget* w) { return QRectF(w->rect()).adjusted(1, 1, -1, -1); }

void frame(BoxCache& box, QPainter& p, const QWidget* w, const QxColors& k, bool scope)
{
    box.draw(p, QPoint(0, 0), w->size(), 8, k.background,
        scope ? QColor::fromRgba(hs_plots::kScopeBackground) : k.surface,
        scope ? QColor::fromRgba(hs_plots::kScopeFrame) : k.border);
}

} // namespace

// The capture is borrowed and read at every paint without a null check, so it must outlive the
// view.
HsWaveView::HsWaveView(const HsCapture* capture, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
{
    // Qt no longer clears the widget before a paint, so paintEvent has to cover all of it; the
    // frame is therefore drawn over the full size first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(120, 80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void HsWaveView::setScope(bool scope)
{
    if (scope == scope_)
        return;
    scope_ = scope;
    update();
}

void HsWaveView::paintEvent(QPaintEvent*)
{
    ++paints_;
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    frame(box_, p, this, k, scope_);
    // The rings unrolled oldest first into buffers kept between paints.
    const auto& rings = capture_->rings();
    series_.resize(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const auto& r = rings[i];
        auto& out = series_[i];
        out.clear();
        // Until the ring is full, its oldest value is at index 0 and only count values are valid.
        // Once full, head marks the oldest: with capacity 5 and head 2 the order is 2, 3, 4, 0, 1.
        if (r.count < r.capacity) {
            out.insert(out.end(), r.values.begin(), r.values.begin() + r.count);
        } else {
            out.insert(out.end(), r.values.begin() + r.head, r.values.end());
            out.insert(out.end(), r.values.begin(), r.values.begin() + r.head);
        }
    }
    WavePainter_ { series_, scope_ }.paint(p, inner(this), k, layers_, paths_);
}

SpecView_::SpecView_(const HsCapture* capture, QWidget* parent)
    : QWidget(parent)
    , capture_(capture)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would arrive only while a mouse button is held, and the
    // readout would not follow the pointer.
    setMouseTracking(true);
    setMinimumSize(120, 80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SpecView_::setScope(bool scope)
{
    if (scope == scope_)
        return;
    scope_ = scope;
    update();
}

void SpecView_::setHover(std::optional<QPointF> at)
{
    if (at == hover_)
        return;
    hover_ = at;
    update();
}

void SpecView_::mouseMoveEvent(QMouseEvent* e)
{
    // The painter expects the position relative to the plot, so the frame's 1 px is taken off.
    // Points on the frame may become slightly negative; they are clamped when painting.
    setHover(e->position() - inner(this).topLeft());
    QWidget::mouseMoveEvent(e);
}

void SpecView_::leaveEvent(QEvent* e)
{
    setHover(std::nullopt);
    QWidget::leaveEvent(e);
}

void SpecView_::paintEvent(QPaintEvent*)
{
    ++paints_;
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    frame(box_, p, this, k, scope_);
    // The painter borrows the spectrum's address just for this paint; it is fetched anew each
    // time, so no pointer is kept across changes in the capture.
    SpecPainter_ painter;
    painter.spectrum = capture_->spectrum();
    painter.db = capture_->db();
    painter.sampleHz = capture_->sampleHz();
    painter.block = capture_->block();
    painter.hover = hover_;
    painter.scope = scope_;
    painter.paint(p, inner(this), k, layers_, path_);
}

// --- Choice_

Choice_::Choice_(const QString& label, std::function<void(int)> onPick, std::function<void()> after, QWidget* parent)
    : QAbstractButton(parent)
    , label_(label)
    , onPick_(std::move(onPick))
    , after_(std::move(after))
{
    setToolTip(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &Choice_::openMenu);
}

void Choice_::setState(const QString& current, Options options, bool enabled)
{
    // The label never changes after construction, so only a new current text can alter the width.
    // The layout must then be told, because the size policy is fixed to sizeHint.
    const bool resized = current != current_;
    current_ = current;
    options_ = std::move(options);
    setEnabled(enabled);
    if (resized)
        updateGeometry();
    update();
}

// Matches by text, not by value, so the current text must be spelt exactly like its option.
// Otherwise the result is -1 and the menu opens with no mark.
int Choice_::markedIndex() const
{
    for (std::size_t i = 0; i < options_.size(); ++i)
        if (options_[i].second == current_)
            return int(i);
    return -1;
}

void Choice_::choose(int index)
{
    if (index < 0 || index >= int(options_.size()))
        return;
    // The value is copied before the callback runs, since onPick_ may call setState and replace
    // the options. The callback must leave this object alive, because after_ is read from it
    // afterwards.
    const int value = options_[std::size_t(index)].first;
    if (onPick_)
        onPick_(value);
    if (after_)
        after_();
}

void Choice_::openMenu()
{
    if (!isEnabled())
        return;
    if (menu_)
        menu_->close();
    std::vector<QString> texts;
    texts.reserve(options_.size());
    for (const auto& o : options_)
        texts.push_back(o.second);
    // The menu gets its own copies of the texts and reports just an index. The guarded pointer
    // drops a pick that arrives after the dropdown is gone.
    menu_ = new ChoiceMenu_(
        std::move(texts), markedIndex(),
        [self = QPointer<Choice_>(this)](int i) {
            if (self)
                self->choose(i);
        },
        this);
    // At least as wide as the dropdown; the height of 0 leaves the menu's own height in force.
    const QSize size = menu_->sizeHint().expandedTo(QSize(width(), 0));
    menu_->resize(size);
    // A popup is a window of its own, so its place must be given in screen coordinates.
    menu_->move(mapToGlobal(QPoint(0, height())));
    menu_->show();
    menu_->setFocus();
}

// --- ChoiceMenu_

namespace {

constexpr int kMenuTextPx = 13;
constexpr int kMenuCheckPx = 18;
constexpr int kMenuCheckGap = 20;
constexpr int kMenuSide = 12; // text and mark from the sides

} // namespace

// The highlight starts on the marked entry, so the arrow keys move on from the present choice; -1
// means no entry is highlighted.
ChoiceMenu_::ChoiceMenu_(std::vector<QString> texts, int marked, std::function<void(int)> pick, QWidget* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint)
    , owner_(owner)
    , texts_(std::move(texts))
    , marked_(marked)
    , active_(marked)
    , pick_(std::move(pick))
{
    // The menu deletes itself once closed, so openMenu builds a new one each time and the dropdown
    // holds it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    if (owner)
        setFont(owner->font());
}

// Skips the 1 px frame and the padding; entries touch one another. Entry 0 starts at y = 5 and
// entry 2 at 85. Painting and hit testing both use this rectangle.
QRect ChoiceMenu_::entryRect(int index) const
{
    return { 1, 1 + kPad + index * kEntryHeight, width() - 2, kEntryHeight };
}

QRect ChoiceMenu_::checkRect(int index) const
{
    const QRect e = entryRect(index);
    // QRect::right() is the last pixel inside, hence the + 1. In a menu 200 wide the entry ends
    // before x = 199, and the mark starts at 199 - 12 - 18 = 169.
    return { e.right() + 1 - kMenuSide - kMenuCheckPx, e.top() + (kEntryHeight - kMenuCheckPx) / 2, kMenuCheckPx,
        kMenuCheckPx };
}

QSize ChoiceMenu_::sizeHint() const
{
    const QFontMetricsF fm(pixelFont(font(), kMenuTextPx));
    double text = 0;
    for (const QString& t : texts_)
        text = std::max(text, fm.horizontalAdvance(t));
    // Must add up the same parts as entryRect and checkRect. A longest text of 60 gives 2 + 24 +
    // 60 + 20 + 18 = 124 wide, and three entries give 2 + 8 + 120 = 130 high.
    return { int(std::ceil(2 + 2 * kMenuSide + text + kMenuCheckGap + kMenuCheckPx)),
        2 + 2 * kPad + count() * kEntryHeight };
}

int ChoiceMenu_::entryAt(QPoint at) const
{
    for (int i = 0; i < count(); ++i)
        if (entryRect(i).contains(at))
            return i;
    return -1;
}

void ChoiceMenu_::setActive(int index)
{
    if (index == active_)
        return;
    active_ = index;
    update();
}

void ChoiceMenu_::pick(int index)
{
    // Closed first: the pick may rebuild the dropdown that owns this menu.
    auto pick = pick_;
    // Deletion on close is deferred to the event loop, so count() can still be read below. The
    // local copy keeps the function alive even if the menu is destroyed while it runs.
    close();
    if (pick && index >= 0 && index < count())
        pick(index);
}

void ChoiceMenu_::mouseMoveEvent(QMouseEvent* e) { setActive(entryAt(e->position().toPoint())); }

void ChoiceMenu_::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A release on the frame or padding hits no entry and leaves the menu open.
    const int i = entryAt(e->position().toPoint());
    if (i >= 0)
        pick(i);
}

void ChoiceMenu_::leaveEvent(QEvent* e)
{
    setActive(-1);
    QWidget::leaveEvent(e);
}

void ChoiceMenu_::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    // Both directions wrap round. With nothing highlighted, Down goes to the first entry (-1 + 1 =
    // 0) and Up to the last. The test for an empty menu avoids a remainder by zero.
    case Qt::Key_Down: setActive(count() == 0 ? -1 : (active_ + 1) % count()); break;
    case Qt::Key_Up: setActive(count() == 0 ? -1 : (active_ <= 0 ? count() - 1 : active_ - 1)); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (active_ >= 0)
            pick(active_);
        break;
    case Qt::Key_Escape: close(); break;
    // Returns before accept(), so that the base class decides what happens to keys not handled
    // here.
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void ChoiceMenu_::paintEvent(QPaintEvent*)
{
    // Falls back to the menu's own colours if the owner has been destroyed.
    const QxColors& k = QxColors::of(owner_ ? owner_.data() : this);
    QPainter p(this);
    p.fillRect(rect(), k.surface);
    p.setPen(QPen(k.border, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the centre of the 1 px pen on pixel centres, so the frame stays
    // inside the widget.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setRenderHint(QPainter::Antialiasing);
    const QFont f = pixelFont(font(), kMenuTextPx);
    p.setFont(f);
    for (int i = 0; i < count(); ++i) {
        const QRect e = entryRect(i);
        if (i == active_) {
            p.setPen(Qt::NoPen);
            p.setBrush(k.primarySoft);
            p.drawRoundedRect(QRectF(e).adjusted(3, 1, -3, -1), 4, 4);
        }
        // Set again for every entry, because the highlight above switches the pen off.
        p.setPen(i == active_ ? k.primaryText : k.text);
        p.drawText(e.adjusted(kMenuSide, 0, -kMenuSide, 0), Qt::AlignLeft | Qt::AlignVCenter, texts_[std::size_t(i)]);
        if (i == marked_)
            qx_icons::paint(p, QxIcon::check, checkRect(i), k.primary);
    }
}

QSize Choice_::sizeHint() const
{
    const QFontMetricsF small(pixelFont(font(), 12));
    const QFontMetricsF big(pixelFont(font(), 13, QFont::Medium));
    // The same widths that paintEvent steps through, so the two must change together: left margin
    // 10, label, gap 6, value, gap 2, arrow 20, right margin 6. A label of 24 and a value of 46
    // give 114.
    return { int(std::ceil(10 + small.horizontalAdvance(label_) + 6 + big.horizontalAdvance(current_) + 2 + 20 + 6)),
        36 };
}

void Choice_::paintEvent(QPaintEvent*)
{
    const QxColors& k = QxColors::of(this);
    const bool on = isEnabled();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = k.border;
    // Halves the border's own opacity, so a theme colour that is already translucent becomes
    // fainter still.
    if (!on)
        border.setAlphaF(0.5f * border.alphaF());
    p.setPen(QPen(border, 1));
    p.setBrush(k.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    double x = 10;
    const QFont small = pixelFont(font(), 12);
    const QFont big = pixelFont(font(), 13, QFont::Medium);
    p.setFont(small);
    p.setPen(k.textMuted);
    const double lw = QFontMetricsF(small).horizontalAdvance(label_);
    p.drawText(QRectF(x, 0, lw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
    x += lw + 6;
    p.setFont(big);
    p.setPen(on ? k.text : k.textMuted);
    const double cw = QFontMetricsF(big).horizontalAdvance(current_);
    p.drawText(QRectF(x, 0, cw + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, current_);
    x += cw + 2;
    // The drop-down arrow, 20 px.
    const QColor arrow = on ? k.textMuted : k.border;
    // The middle of the 20 px arrow field. At height 36 the triangle reaches from y = 15.5 down to
    // 20.5.
    const double cx = x + 10, cy = height() / 2.0;
    const QPointF tri[3] = { { cx - 5, cy - 2.5 }, { cx + 5, cy - 2.5 }, { cx, cy + 2.5 } };
    p.setPen(Qt::NoPen);
    p.setBrush(arrow);
    p.drawPolygon(tri, 3);
}

} // namespace qx
