/*
 * Draws the icon in code, a blue rounded square with "QX" in white, once for each of three pixel
 * sizes.
 */
#include "runner/program_icon.h"

#include <QPainter>
#include <QPixmap>

namespace qx {

QIcon programIcon()
{
    QIcon icon;
    for (int size : { 16, 32, 64 }) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x16, 0x77, 0xFF));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        // Integer arithmetic: 16 pixels give a 7 pixel font, 64 give 28.
        f.setPixelSize(size * 9 / 20);
        p.setFont(f);
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("QX"));
        // Painting must end before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace qx
