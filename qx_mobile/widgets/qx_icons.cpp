/*
 * Draws line icons from fixed strokes in a 24 by 24 design square that is scaled to the box the
 * caller gives. The colour is an argument and no palette is read here, so a caller that follows
 * the palette has to paint again when it changes. paint() works straight on the caller's painter
 * and puts its state back; make() runs paint() on pixmaps of two densities to build a QIcon.
 */
#include "qx_mobile/widgets/qx_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace qx::qx_icons {

void paint(QPainter& p, QxIcon icon, const QRectF& box, const QColor& color)
{
    const qreal side = std::min(box.width(), box.height());
    // An empty or negative box ends here, before save(), so nothing is left on the painter's state
    // stack and scale() never gets a zero factor.
    if (side <= 0)
        return;
    // Covers the transform, render hints, pen and brush, so the cases below may change them
    // freely. They must leave by break, as a return would skip the restore() at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 24 × 24 design box.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    // The pen is not cosmetic, so its width grows with the icon. A box of 100 by 40 at the origin
    // gives side 40, an offset of (30, 0) and a factor of 1.67, and the 2 unit pen comes out about
    // 3.3 wide.
    p.scale(side / 24.0, side / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // There is no default branch: a new QxIcon value without a case here draws nothing.
    switch (icon) {
    case QxIcon::fullscreen:
        p.drawPolyline(QPolygonF({ { 4, 9 }, { 4, 4 }, { 9, 4 } }));
        p.drawPolyline(QPolygonF({ { 15, 4 }, { 20, 4 }, { 20, 9 } }));
        p.drawPolyline(QPolygonF({ { 20, 15 }, { 20, 20 }, { 15, 20 } }));
        p.drawPolyline(QPolygonF({ { 9, 20 }, { 4, 20 }, { 4, 15 } }));
        break;
    case QxIcon::fullscreenExit:
        p.drawPolyline(QPolygonF({ { 4, 9 }, { 9, 9 }, { 9, 4 } }));
        p.drawPolyline(QPolygonF({ { 15, 4 }, { 15, 9 }, { 20, 9 } }));
        p.drawPolyline(QPolygonF({ { 20, 15 }, { 15, 15 }, { 15, 20 } }));
        p.drawPolyline(QPolygonF({ { 9, 20 }, { 9, 15 }, { 4, 15 } }));
        break;
    case QxIcon::help: {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath q;
        q.moveTo(9.3, 9.5);
        q.cubicTo(9.3, 7.8, 10.5, 6.9, 12, 6.9);
        q.cubicTo(13.6, 6.9, 14.8, 7.9, 14.8, 9.4);
        q.cubicTo(14.8, 11.4, 12, 11.6, 12, 13.8);
        p.drawPath(q);
        // The dot is filled without a pen, since the 2 wide outline would add 1 to its radius and
        // turn 1.2 into 2.2.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
        break;
    }
    case QxIcon::lock: {
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        QPainterPath shackle;
        shackle.moveTo(8, 10.5);
        shackle.lineTo(8, 7.5);
        // arcTo() counts degrees counter-clockwise from three o'clock: 180 is the left end (8,
        // 7.5), where the line before it stopped, and -180 runs over the top to (16, 7.5). From
        // another start point arcTo() would add a joining line.
        shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
        shackle.lineTo(16, 10.5);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 15.5), 1.5, 1.5);
        break;
    }
    case QxIcon::wifiOff:
        // drawArc() takes sixteenths of a degree; 90 degrees from 45 is the top quarter. The three
        // squares share the centre (12, 15) with radii 10, 6.5 and 3, which keeps the waves
        // concentric.
        p.drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
        p.drawArc(QRectF(5.5, 8.5, 13, 13), 45 * 16, 90 * 16);
        p.drawArc(QRectF(9, 12, 6, 6), 45 * 16, 90 * 16);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 19), 0.9, 0.9);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
    case QxIcon::refresh: {
        // Runs counter-clockwise from 60 degrees round to 0, leaving the gap at the upper right.
        // The arc starts near (15.5, 5.9) and the head's corner (16.8, 6.4) sits beside it, so a
        // new start angle means moving the head too.
        p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(15.2, 2.8);
        head.lineTo(16.8, 6.4);
        head.lineTo(13.0, 7.4);
        p.drawPath(head);
        break;
    }
    case QxIcon::back:
        p.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        p.drawPolyline(QPolygonF({ { 11, 5.5 }, { 4.5, 12 }, { 11, 18.5 } }));
        break;
    case QxIcon::save:
        p.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        p.drawRect(QRectF(8, 4, 8, 5));
        p.drawRoundedRect(QRectF(7.5, 13, 9, 7), 1, 1);
        break;
    case QxIcon::pause:
        p.drawLine(QPointF(9, 5.5), QPointF(9, 18.5));
        p.drawLine(QPointF(15, 5.5), QPointF(15, 18.5));
        break;
    case QxIcon::settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            // Each moveTo() opens a new subpath, so the eight teeth stay separate strokes from
            // radius 6 to 9. For i = 1 the angle is 45 degrees and the tooth runs from about
            // (16.2, 16.2) to (18.4, 18.4).
            gear.moveTo(12 + 6 * std::cos(a), 12 + 6 * std::sin(a));
            gear.lineTo(12 + 9 * std::cos(a), 12 + 9 * std::sin(a));
        }
        p.drawPath(gear);
        p.drawEllipse(QPointF(12, 12), 6, 6);
        break;
    }
    case QxIcon::logout:
        p.drawPolyline(QPolygonF({ { 10, 4 }, { 4, 4 }, { 4, 20 }, { 10, 20 } }));
        p.drawLine(QPointF(9, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({ { 16, 8 }, { 20, 12 }, { 16, 16 } }));
        break;
    case QxIcon::instrument:
        p.drawRoundedRect(QRectF(3, 6, 18, 12), 2, 2);
        p.drawPolyline(QPolygonF({ { 6, 14 }, { 9, 10 }, { 12, 13 }, { 15, 9 }, { 18, 12 } }));
        break;
    case QxIcon::block:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(6, 18), QPointF(18, 6));
        break;
    case QxIcon::terminal:
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        p.drawPolyline(QPolygonF({ { 7, 10 }, { 10, 12.5 }, { 7, 15 } }));
        p.drawLine(QPointF(12, 15), QPointF(17, 15));
        break;
    case QxIcon::chevronRight: p.drawPolyline(QPolygonF({ { 9, 6 }, { 15, 12 }, { 9, 18 } })); break;
    case QxIcon::chevronDown: p.drawPolyline(QPolygonF({ { 6, 9 }, { 12, 15 }, { 18, 9 } })); break;
    case QxIcon::antenna:
        p.drawLine(QPointF(12, 11), QPointF(12, 21));
        p.drawEllipse(QPointF(12, 9), 1.5, 1.5);
        // Both arcs are centred on the dot at (12, 9), with radii 5 and 9.
        p.drawArc(QRectF(7, 4, 10, 10), 30 * 16, 120 * 16);
        p.drawArc(QRectF(3, 0, 18, 18), 35 * 16, 110 * 16);
        break;
    case QxIcon::sliders:
        for (int i = 0; i < 3; ++i) {
            const double y = 6 + 6 * i;
            p.drawLine(QPointF(4, y), QPointF(20, y));
            p.drawEllipse(QPointF(i == 1 ? 15 : 9, y), 2, 2);
        }
        break;
    case QxIcon::info:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        // With the round-capped pen a point becomes a dot as wide as the pen.
        p.drawPoint(QPointF(12, 7.5));
        break;
    case QxIcon::globe:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawEllipse(QPointF(12, 12), 4, 8.5);
        p.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
        break;
    case QxIcon::lightning:
        p.drawPolygon(QPolygonF({ { 13, 3 }, { 6, 13 }, { 11, 13 }, { 10, 21 }, { 18, 10 }, { 13, 10 } }));
        break;
    case QxIcon::document:
        p.drawPolygon(QPolygonF({ { 6, 3 }, { 14, 3 }, { 19, 8 }, { 19, 21 }, { 6, 21 } }));
        p.drawLine(QPointF(9, 12), QPointF(16, 12));
        p.drawLine(QPointF(9, 16), QPointF(16, 16));
        break;
    case QxIcon::send:
        p.setBrush(color);
        p.drawPolygon(QPolygonF({ { 3, 4 }, { 21, 12 }, { 3, 20 }, { 6, 12 } }));
        break;
    case QxIcon::play:
        p.setBrush(color);
        p.drawPolygon(QPolygonF({ { 8, 5 }, { 19, 12 }, { 8, 19 } }));
        break;
    case QxIcon::eyeOff: {
        QPainterPath eye;
        eye.moveTo(2.5, 12);
        // A quadratic curve goes only halfway to its control point: with ends at y 12 and the
        // control at 2.5 the upper lid peaks at 7.25 and the lower one at 16.75, which leaves room
        // for the circle from 9 to 15.
        eye.quadTo(12, 2.5, 21.5, 12);
        eye.quadTo(12, 21.5, 2.5, 12);
        p.drawPath(eye);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case QxIcon::lineChart:
        p.drawPolyline(QPolygonF({ { 3.5, 3.5 }, { 3.5, 20.5 }, { 20.5, 20.5 } }));
        p.drawPolyline(QPolygonF({ { 6.5, 16 }, { 10.5, 10 }, { 14, 13.5 }, { 19.5, 6.5 } }));
        break;
    case QxIcon::split:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 20.5));
        p.drawPolyline(QPolygonF({ { 8.5, 8.5 }, { 5, 12 }, { 8.5, 15.5 } }));
        p.drawLine(QPointF(5, 12), QPointF(9.5, 12));
        p.drawPolyline(QPolygonF({ { 15.5, 8.5 }, { 19, 12 }, { 15.5, 15.5 } }));
        p.drawLine(QPointF(14.5, 12), QPointF(19, 12));
        break;
    case QxIcon::merge:
        p.drawLine(QPointF(12, 3.5), QPointF(12, 20.5));
        p.drawPolyline(QPolygonF({ { 6, 8.5 }, { 9.5, 12 }, { 6, 15.5 } }));
        p.drawLine(QPointF(3.5, 12), QPointF(9.5, 12));
        p.drawPolyline(QPolygonF({ { 18, 8.5 }, { 14.5, 12 }, { 18, 15.5 } }));
        p.drawLine(QPointF(14.5, 12), QPointF(20.5, 12));
        break;
    case QxIcon::clock:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawPolyline(QPolygonF({ { 12, 7 }, { 12, 12 }, { 15.5, 14 } }));
        break;
    case QxIcon::chart:
        p.drawPolyline(QPolygonF({ { 3, 20 }, { 21, 20 } }));
        p.drawPolyline(QPolygonF({ { 4, 16 }, { 8, 9 }, { 12, 13 }, { 16, 5 }, { 20, 11 } }));
        break;
    case QxIcon::lineScale:
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        for (const qreal x : { 5.0, 9.5, 14.5, 19.0 })
            p.drawLine(QPointF(x, 8), QPointF(x, 16));
        break;
    case QxIcon::sweep:
        p.drawLine(QPointF(17, 3), QPointF(11, 12));
        p.drawPolygon(QPolygonF({ { 8, 11 }, { 15, 14 }, { 13, 21 }, { 4, 19 } }));
        break;
    case QxIcon::lockOpen: {
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10), 2, 2);
        QPainterPath shackle; // swung open to the right
        shackle.moveTo(15, 10.5);
        shackle.lineTo(15, 7);
        // From the left end (15, 7) over the top to (22, 7). No line leads back down to the body,
        // so the right end hangs free.
        shackle.arcTo(QRectF(15, 3.5, 7, 7), 180, -180);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 15.5), 1.5, 1.5);
        break;
    }
    case QxIcon::selectAll:
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        p.drawPolyline(QPolygonF({ { 7.5, 12.5 }, { 10.5, 15.5 }, { 16.5, 8.5 } }));
        break;
    case QxIcon::deselect:
        p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3, 3);
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case QxIcon::check: p.drawPolyline(QPolygonF({ { 5, 12.5 }, { 10, 17.5 }, { 19, 7 } })); break;
    case QxIcon::speed: // a gauge with its needle past the middle
        // Centred on the hub at (12, 14), from -20 to 200 degrees: 110 to each side of the
        // vertical.
        p.drawArc(QRectF(3, 5, 18, 18), -20 * 16, 220 * 16);
        p.drawLine(QPointF(12, 14), QPointF(16.5, 8.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 14), 1.4, 1.4);
        break;
    case QxIcon::ruler:
        p.drawRoundedRect(QRectF(2.5, 8, 19, 8), 1.5, 1.5);
        // The second and fourth ticks are longer. 10.5 and 18.5 are exact in binary, so comparing
        // them with == holds.
        for (const qreal x : { 6.5, 10.5, 14.5, 18.5 })
            p.drawLine(QPointF(x, 8), QPointF(x, x == 10.5 || x == 18.5 ? 12.5 : 11));
        break;
    case QxIcon::close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
    p.restore();
}

QIcon make(QxIcon icon, const QColor& color, int size)
{
    QIcon result;
    // One pixmap for each density: size 24 gives 24 and 48 pixels, and QIcon picks the one that
    // suits the screen.
    for (int scale : { 1, 2 }) {
        QPixmap pm(size * scale, size * scale);
        pm.fill(Qt::transparent);
        // Set before the painter opens, so that it works in logical units and the same box from 0
        // to size fills both pixmaps. Without the ratio the icon would cover only a quarter of the
        // larger one.
        pm.setDevicePixelRatio(scale);
        QPainter p(&pm);
        paint(p, icon, QRectF(0, 0, size, size), color);
        p.end();
        result.addPixmap(pm);
    }
    return result;
}

} // namespace qx::qx_icons
