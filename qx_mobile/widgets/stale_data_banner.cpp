/*
 * Paints a one-line band: a clock icon, then a text that ends in an ellipsis when the band is too
 * narrow. sizeHint and paintEvent both take their font from textFont and add up the same margins,
 * so a change to one belongs in the other too.
 */
#include "qx_mobile/widgets/stale_data_banner.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/pixel_font.h"
#include "qx_mobile/widgets/qx_icons.h"

#include <QFontMetrics>
#include <QPainter>

namespace qx {

namespace {
QFont textFont(const QFont& base) { return pixelFont(base, 12); }
} // namespace

StaleDataBanner::StaleDataBanner(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StaleDataBanner::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    // The text's width is part of sizeHint, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize StaleDataBanner::sizeHint() const
{
    const QFontMetrics fm(textFont(font()));
    // Margin, icon, gap, text, margin: a text 100 wide gives 146.
    return { 12 + 16 + 6 + fm.horizontalAdvance(text_) + 12, std::max(16, fm.height()) + 12 };
}

void StaleDataBanner::paintEvent(QPaintEvent*)
{
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    p.fillRect(rect(), k.warnSoft);
    const QRectF icon(12, (height() - 16) / 2.0, 16, 16);
    qx_icons::paint(p, QxIcon::clock, icon, k.warn);
    const QFont f = textFont(font());
    p.setFont(f);
    p.setPen(k.warnText);
    const QRect text(12 + 16 + 6, 6, std::max(0, width() - 12 - 16 - 6 - 12), height() - 12);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(text_, Qt::ElideRight, text.width()));
}

} // namespace qx
