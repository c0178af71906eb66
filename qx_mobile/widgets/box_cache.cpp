#include "qx_mobile/widgets/box_cache.h"

#include <QPainter>

namespace qx {

const QImage& BoxCache::get(
    QSize size, qreal radius, const QColor& background, const QColor& fill, const QColor& border)
{
    if (image_.size() == size && radius == radius_ && background == background_ && fill == fill_ && border == border_)
        return image_;
    image_ = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    radius_ = radius;
    background_ = background;
    fill_ = fill;
    border_ = border;
    image_.fill(background);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(image_.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return image_;
}

void BoxCache::draw(QPainter& p, const QPoint& at, QSize size, qreal radius, const QColor& background,
    const QColor& fill, const QColor& border)
{
    if (size.isEmpty())
        return;
    p.drawImage(at, get(size, radius, background, fill, border));
}

} // namespace qx
