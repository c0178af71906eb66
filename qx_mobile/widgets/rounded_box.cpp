#include "qx_mobile/widgets/rounded_box.h"

#include <QPainter>

namespace qx {

RoundedBox::RoundedBox(Role fill, Role border, qreal radius, QMargins outer, QWidget* parent)
    : QWidget(parent)
    , fill_(std::move(fill))
    , border_(std::move(border))
    , radius_(radius)
    , outer_(outer)
{ }

void RoundedBox::setOuterMargins(const QMargins& m)
{
    outer_ = m;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

} // namespace qx
