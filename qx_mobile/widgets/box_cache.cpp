/*
 * Draws rounded boxes while rendering as few as possible. The first time draw meets a box it
 * assembles it from a small tile and notes the key in misses_; a repeat while the key is still
 * noted renders a whole image into wholes_, and later calls copy that until its slot is reused.
 * Boxes too small for the tile go through get, which keeps a single image.
 */
#include "qx_mobile/widgets/box_cache.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qx {

void BoxCache::Whole::paint(const Key& k, QSize imageSize)
{
    if (image.size() != imageSize)
        image = QImage(imageSize, QImage::Format_RGB32);
    key = k;
    // The image has no alpha channel, so the antialiased corners are blended against the
    // background here.
    image.fill(k.background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(k.border, 1));
    p.setBrush(k.fill);
    // The half-pixel inset puts the one-pixel pen on pixel centres, which keeps straight edges
    // sharp and inside the image.
    p.drawRoundedRect(QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5), k.radius, k.radius);
}

// The returned reference shows a different box once get, or draw with a small box, is called with
// another key.
const QImage& BoxCache::get(
    QSize size, qreal radius, const QColor& background, const QColor& fill, const QColor& border)
{
    const Key key { size, radius, background, fill, border };
    if (!(last_.key == key))
        last_.paint(key, size.expandedTo(QSize(1, 1)));
    return last_.image;
}

void BoxCache::draw(QPainter& p, const QPoint& at, QSize size, qreal radius, const QColor& background,
    const QColor& fill, const QColor& border)
{
    if (size.isEmpty())
        return;
    // Corner squares wide enough for the rounding; away from the corners every row of an edge is one
    // colour, and the inside is the fill.
    const int c = int(std::ceil(std::max<qreal>(radius, 0))) + 1;
    const int w = size.width(), h = size.height();
    // Radius 8 gives c = 9 and a tile of 19 by 19; a box smaller than that either way has no
    // middle to stretch.
    if (w < 2 * c + 1 || h < 2 * c + 1) {
        p.drawImage(at, get(size, radius, background, fill, border));
        return;
    }
    const Key key { size, radius, background, fill, border };
    for (const Whole& whole : wholes_)
        if (whole.key == key) {
            p.drawImage(at, whole.image);
            return;
        }
    if (std::find(misses_.begin(), misses_.end(), key) != misses_.end()) {
        Whole& slot = wholes_[nextWhole_];
        nextWhole_ = (nextWhole_ + 1) % wholes_.size();
        slot.paint(key, size);
        p.drawImage(at, slot.image);
        return;
    }
    misses_[nextMiss_] = key;
    nextMiss_ = (nextMiss_ + 1) % misses_.size();
    Key tileKey = key;
    // With the real size replaced in the key, boxes of different sizes but equal radius and
    // colours share one tile.
    tileKey.size = QSize(2 * c + 1, 2 * c + 1);
    if (!(tileKey == tile_.key))
        tile_.paint(tileKey, tileKey.size);
    const QImage& tile = tile_.image;
    const int x = at.x(), y = at.y();
    p.drawImage(QPoint(x, y), tile, QRect(0, 0, c, c));
    p.drawImage(QPoint(x + w - c, y), tile, QRect(c + 1, 0, c, c));
    p.drawImage(QPoint(x, y + h - c), tile, QRect(0, c + 1, c, c));
    p.drawImage(QPoint(x + w - c, y + h - c), tile, QRect(c + 1, c + 1, c, c));
    for (int i = 0; i < c; ++i) {
        p.fillRect(QRect(x + c, y + i, w - 2 * c, 1), QColor::fromRgb(tile.pixel(c, i)));
        p.fillRect(QRect(x + c, y + h - c + i, w - 2 * c, 1), QColor::fromRgb(tile.pixel(c, c + 1 + i)));
        p.fillRect(QRect(x + i, y + c, 1, h - 2 * c), QColor::fromRgb(tile.pixel(i, c)));
        p.fillRect(QRect(x + w - c + i, y + c, 1, h - 2 * c), QColor::fromRgb(tile.pixel(c + 1 + i, c)));
    }
    // The colour comes from the tile because a translucent fill is already blended with the
    // background there.
    p.fillRect(QRect(x + c, y + c, w - 2 * c, h - 2 * c), QColor::fromRgb(tile.pixel(c, c)));
}

} // namespace qx
