/*
 * Draws key figures in two widgets that size themselves from font metrics and elide what doesn't
 * fit. Setters change the stored text or spec, tell the layout only when needed, and ask for a
 * repaint. KpiCard limits a value change to the row valueRow computes, and paintEvent then skips
 * the frame and label where the dirty region allows. That row and the painted layout come from the
 * same sums, so the two must change together.
 */
#include "qx_mobile/widgets/kpi_card.h"

#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/rounded_box.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace qx {

namespace {

// A tenth is added to the font's height and the result rounded up, so a height of 20.5 gives 23.
int lineHeight(const QFont& f) { return int(std::ceil(QFontMetricsF(f).height() * 1.1)); }

} // namespace

// --- KpiValue

KpiValue::KpiValue(const QString& text, qreal size, std::optional<QColor> color, QFont::Weight weight, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , size_(size)
    , color_(color)
    , weight_(weight)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KpiValue::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QFont KpiValue::valueFont() const { return pixelFont(font(), size_, weight_); }

QColor KpiValue::effectiveColor() const { return color_ ? *color_ : QxColors::of(this).text; }

QSize KpiValue::sizeHint() const
{
    const QFont f = valueFont();
    return { int(std::ceil(QFontMetricsF(f).horizontalAdvance(text_))), lineHeight(f) };
}

// A minimum width of 0 lets a layout squeeze the line; paintEvent then elides the text.
QSize KpiValue::minimumSizeHint() const { return { 0, lineHeight(valueFont()) }; }

void KpiValue::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont f = valueFont();
    p.setFont(f);
    p.setPen(effectiveColor());
    const QFontMetrics fm(f);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text_, Qt::ElideRight, width()));
}

// --- KpiCard

KpiCard::KpiCard(Spec spec, QWidget* parent)
    : QWidget(parent)
    , spec_(std::move(spec))
{
    // The height stays at what sizeHint asks for; only the width follows the layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void KpiCard::setValueColor(std::optional<QColor> color)
{
    if (color == spec_.valueColor)
        return;
    spec_.valueColor = color;
    // The value's colour touches neither frame nor fill, so its row is enough.
    update(valueRow());
}

void KpiCard::setValue(const QString& value)
{
    if (value == spec_.value)
        return;
    // Taken before the value changes, as sizeHint measures the stored text.
    const QSize before = sizeHint();
    spec_.value = value;
    // Live counters change at every frame; the layout only needs to hear of a new size.
    if (sizeHint() != before)
        updateGeometry();
    update(valueRow());
}

void KpiCard::setStatus(std::optional<QxStatus> status)
{
    spec_.status = status;
    // The status can colour the frame, the fill and the value, so the whole card is repainted.
    update();
}

QFont KpiCard::labelFont() const { return pixelFont(font(), spec_.compact ? 11 : 12, QFont::Normal); }
QFont KpiCard::valueFont() const
{
    return pixelFont(font(), spec_.valueSize, spec_.compact ? QFont::Normal : QFont::Bold);
}
QFont KpiCard::unitFont() const { return pixelFont(font(), 12, QFont::Normal); }
QMargins KpiCard::padding() const { return spec_.compact ? QMargins(10, 6, 10, 6) : QMargins(14, 12, 14, 12); }

QColor KpiCard::frameColor() const
{
    const QxColors& k = QxColors::of(this);
    return spec_.status ? k.tone(*spec_.status).strong : k.border;
}

std::optional<QColor> KpiCard::fillColor() const
{
    if (!spec_.status)
        return std::nullopt;
    return QxColors::of(this).tone(*spec_.status).soft;
}

QColor KpiCard::valueColor() const
{
    // A colour set for the value wins over the status tone, which wins over the palette's text
    // colour.
    if (spec_.valueColor)
        return *spec_.valueColor;
    const QxColors& k = QxColors::of(this);
    return spec_.status ? k.tone(*spec_.status).strong : k.text;
}

QSize KpiCard::sizeHint() const
{
    const QMargins m = padding();
    const QFontMetricsF lf(labelFont()), vf(valueFont()), uf(unitFont());
    qreal row = vf.horizontalAdvance(spec_.value);
    if (spec_.unit)
        row += 4 + uf.horizontalAdvance(*spec_.unit);
    const qreal w = std::max(lf.horizontalAdvance(spec_.label), row);
    const int h = int(std::ceil(lf.height())) + gap() + std::max(lineHeight(valueFont()), int(std::ceil(uf.height())));
    // The extra 2 leaves a pixel on each side for the frame. With a label 50 wide, a value 40 and
    // a unit 12, the row is 40 + 4 + 12 = 56, and a normal card is 56 + 28 + 2 = 86 wide.
    return { int(std::ceil(w)) + m.left() + m.right() + 2, h + m.top() + m.bottom() + 2 };
}

QSize KpiCard::minimumSizeHint() const
{
    const QMargins m = padding();
    // Leaves 24 px between the paddings, so a narrow card cuts its label and value instead of
    // holding the layout open.
    return { m.left() + m.right() + 24, sizeHint().height() };
}

QRect KpiCard::valueRow() const
{
    const QRect inner = rect().marginsRemoved(padding());
    const QFontMetrics lm(labelFont()), um(unitFont());
    const int rowH = std::max(lineHeight(valueFont()), um.height());
    const int contentH = lm.height() + gap() + rowH;
    // Must give the same y as paintEvent has after its label, or a new value would be repainted in
    // the wrong strip and leave old pixels behind.
    const int y = inner.top() + std::max(0, (inner.height() - contentH) / 2) + lm.height() + gap();
    // Glyphs may reach a little past the line and the inner margin.
    return QRect(inner.left(), y, inner.width(), rowH).adjusted(-2, -2, 2, 2) & rect();
}

void KpiCard::paintEvent(QPaintEvent* e)
{
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (insideRoundedFill(rect(), kRadius, e->region())) {
        // A value's repaint inside the frame: only the fill, if any, lies under it.
        if (const auto fill = fillColor())
            for (const QRect& r : e->region())
                p.fillRect(r, *fill);
    } else {
        // Half a pixel inwards puts the 1 px pen on whole pixels and keeps it inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(frameColor(), 1));
        p.setBrush(fillColor() ? QBrush(*fillColor()) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(box, kRadius, kRadius);
    }

    const QMargins m = padding();
    const QRect inner = rect().marginsRemoved(m);
    const QFont lf = labelFont(), vf = valueFont(), uf = unitFont();
    const QFontMetrics lm(lf), vm(vf), um(uf);
    const int rowH = std::max(lineHeight(vf), um.height());
    const int contentH = lm.height() + gap() + rowH;
    int y = inner.top() + std::max(0, (inner.height() - contentH) / 2);

    const QRect labelRect(inner.left(), y, inner.width(), lm.height());
    // In a normal card the gap is 4 and both this area and valueRow reach 2 px into it, so they
    // just miss and a new value leaves the label alone. In a compact card the gap is 2, they
    // overlap, and the label is drawn again.
    if (e->region().intersects(labelRect.adjusted(-2, -2, 2, 2))) {
        p.setFont(lf);
        p.setPen(k.textSecondary);
        p.drawText(
            labelRect, Qt::AlignLeft | Qt::AlignVCenter, lm.elidedText(spec_.label, Qt::ElideRight, inner.width()));
    }
    y += lm.height() + gap();

    // Value and unit share one baseline.
    const int baseline = y + (rowH - vm.height()) / 2 + vm.ascent();
    int unitW = 0;
    if (spec_.unit)
        unitW = um.horizontalAdvance(*spec_.unit);
    // The unit keeps its full width and the value gives way: 100 px inside with a 20 px unit
    // leaves 76 for the value. The floor of 0 covers a unit wider than the card.
    const int valueW = std::max(0, inner.width() - (spec_.unit ? unitW + 4 : 0));
    const QString value = vm.elidedText(spec_.value, Qt::ElideRight, valueW);
    p.setFont(vf);
    p.setPen(valueColor());
    p.drawText(QPointF(inner.left(), baseline), value);
    if (spec_.unit) {
        p.setFont(uf);
        p.setPen(k.textMuted);
        // Measured from the elided value, so the unit stays 4 px behind what is really drawn.
        p.drawText(QPointF(inner.left() + vm.horizontalAdvance(value) + 4, baseline), *spec_.unit);
    }
}

} // namespace qx
