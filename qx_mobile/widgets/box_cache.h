#pragma once
// A rounded, framed box drawn once onto the background colour and then blitted: live lists draw
// dozens of these per frame, and an antialiased rounded outline costs far more than a copy.
#include <QColor>
#include <QImage>
#include <QSize>
#include <array>

class QPainter;

namespace qx {

class BoxCache {
public:
    // The box of that size and colours, redrawn only when one of them changed.
    const QImage& get(QSize size, qreal radius, const QColor& background, const QColor& fill, const QColor& border);
    void draw(QPainter& p, const QPoint& at, QSize size, qreal radius, const QColor& background, const QColor& fill,
        const QColor& border);

private:
    struct Key {
        QSize size;
        qreal radius = -1;
        QColor background, fill, border;
        bool operator==(const Key&) const = default;
    };
    struct Whole {
        Key key;
        QImage image;
        // Paints the box of key into image, made at imageSize when it is another size.
        void paint(const Key& k, QSize imageSize);
    };
    Whole last_; // the box get gave last
    // Boxes asked for again and again (the few level colours of a list) are blitted whole; a colour seen
    // once (a row in the middle of a fade) is drawn from the tile, so it never renders a whole box.
    std::array<Whole, 4> wholes_;
    std::size_t nextWhole_ = 0;
    std::array<Key, 8> misses_; // the latest boxes drawn from the tile
    std::size_t nextMiss_ = 0;
    // The corners and one slice of edge and fill, from which a box of any size is drawn.
    Whole tile_;
};

} // namespace qx
