#pragma once
// A rounded, framed box drawn once onto the background colour and then blitted: live lists draw
// dozens of these per frame, and an antialiased rounded outline costs far more than a copy.
#include <QColor>
#include <QImage>
#include <QSize>

class QPainter;

namespace qx {

class BoxCache {
public:
    // The box of that size and colours, redrawn only when one of them changed.
    const QImage& get(QSize size, qreal radius, const QColor& background, const QColor& fill, const QColor& border);
    void draw(QPainter& p, const QPoint& at, QSize size, qreal radius, const QColor& background, const QColor& fill,
        const QColor& border);

private:
    QImage image_;
    qreal radius_ = -1;
    QColor background_, fill_, border_;
};

} // namespace qx
