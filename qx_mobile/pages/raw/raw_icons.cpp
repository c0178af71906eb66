/*
 * Draws the four line icons with QPainter and wraps them in a square button of fixed size. The
 * button centres an icon area inside itself and hands it to the shared paint function. Its colour
 * comes from a callback that is given the current palette on each paint, so no colour is stored.
 */
#include "qx_mobile/pages/raw/raw_icons.h"

#include <QPainter>

namespace qx {

namespace raw_icons {

void paint(QPainter& p, RawIcon icon, const QRectF& box, const QColor& color)
{
    const qreal side = std::min(box.width(), box.height());
    // Returning before save() keeps save and restore paired.
    if (side <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 24 × 24 design box.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // From here on one unit is side / 24 pixels: in a 48 px box the scale is 2 and the 2.0 pen
    // comes out 4 px wide.
    p.scale(side / 24.0, side / 24.0);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case RawIcon::chart:
        p.drawPolyline(QPolygonF({ { 3, 20 }, { 21, 20 } }));
        p.drawPolyline(QPolygonF({ { 4, 16 }, { 8, 9 }, { 12, 13 }, { 16, 5 }, { 20, 11 } }));
        break;
    case RawIcon::lineScale:
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        for (const qreal x : { 5.0, 9.5, 14.5, 19.0 })
            p.drawLine(QPointF(x, 8), QPointF(x, 16));
        break;
    case RawIcon::sweep:
        p.drawLine(QPointF(17, 3), QPointF(11, 12));
        p.drawPolygon(QPolygonF({ { 8, 11 }, { 15, 14 }, { 13, 21 }, { 4, 19 } }));
        break;
    case RawIcon::check: p.drawPolyline(QPolygonF({ { 5, 12.5 }, { 10, 17.5 }, { 19, 7 } })); break;
    }
    p.restore();
}

} // namespace raw_icons

GlyphButton::GlyphButton(RawIcon icon, int box, int iconSize, Role color, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent)
    , icon_(icon)
    , box_(box)
    , iconSize_(iconSize)
    , color_(std::move(color))
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(box, box);
}

void GlyphButton::setIcon(RawIcon icon)
{
    if (icon == icon_)
        return;
    icon_ = icon;
    update();
}

void GlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QxColors& k = QxColors::of(this);
    if (isDown() || underMouse()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(k.overlay);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // A disabled button drops its own colour role for the muted text colour.
    const QColor c = isEnabled() ? color_(k) : k.textMuted;
    // A box of 40 with an icon of 22 leaves 9 px on each side.
    const qreal off = (box_ - iconSize_) / 2.0;
    raw_icons::paint(p, icon_, QRectF(off, off, iconSize_, iconSize_), c);
}

} // namespace qx
