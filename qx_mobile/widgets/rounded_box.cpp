/*
 * Paints a framed, rounded box in colours fetched at each paint, and skips the antialiased outline
 * when the exposed region touches only the fill.
 */
#include "qx_mobile/widgets/rounded_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace qx {

bool insideRoundedFill(const QRect& box, qreal radius, const QRegion& exposed)
{
    if (exposed.isEmpty())
        return false;
    const QRect inner = box.adjusted(1, 1, -1, -1);
    // One pixel more than the rounded-up radius: 12 gives corner squares of 13, so a box 100 wide
    // at x 0 has them at 0 to 12 and 87 to 99.
    const int c = int(std::ceil(std::max<qreal>(0, radius))) + 1;
    const QRect corners[] = {
        QRect(box.left(), box.top(), c, c),
        QRect(box.right() - c + 1, box.top(), c, c),
        QRect(box.left(), box.bottom() - c + 1, c, c),
        QRect(box.right() - c + 1, box.bottom() - c + 1, c, c),
    };
    for (const QRect& r : exposed) {
        if (!inner.contains(r))
            return false;
        for (const QRect& k : corners)
            if (k.intersects(r))
                return false;
    }
    return true;
}

RoundedBox::RoundedBox(Role fill, Role border, qreal radius, QMargins outer, QWidget* parent)
    : QWidget(parent)
    , fill_(std::move(fill))
    , border_(std::move(border))
    , radius_(radius)
    , outer_(outer)
{ }

void RoundedBox::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    if (insideRoundedFill(boxRect(), radius_, e->region())) {
        // Behind a child's small repaint the box is only its fill.
        const QColor fill = fillColor();
        for (const QRect& r : e->region())
            p.fillRect(r, fill);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(fillColor());
    // Half a pixel in, the 1 wide pen covers whole pixels and stays inside the box.
    p.drawRoundedRect(QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

} // namespace qx
