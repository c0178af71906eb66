/*
 * Paints a status label centred in a rounded pill whose border, fill and text take their colours
 * from the tone of the status. The size follows the label measured in badgeFont, so a new status
 * needs a new layout as well as a repaint.
 */
#include "qx_mobile/widgets/status_badge.h"

#include <QFontMetrics>
#include <QPainter>

namespace qx {

StatusBadge::StatusBadge(QxStatus status, QWidget* parent)
    : QWidget(parent)
    , status_(status)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::setStatus(QxStatus status)
{
    if (status == status_)
        return;
    status_ = status;
    updateGeometry();
    update();
}

QFont StatusBadge::badgeFont() const
{
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetrics fm(badgeFont());
    return { fm.horizontalAdvance(text()) + 24, fm.height() + 12 };
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    const QxTone tone = QxColors::of(this).tone(status_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor edge = tone.strong;
    edge.setAlphaF(0.4f);
    p.setPen(QPen(edge, 1));
    p.setBrush(tone.soft);
    // The half-pixel inset puts the one-pixel border on pixel centres, so it stays sharp and
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setFont(badgeFont());
    p.setPen(tone.text);
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace qx
