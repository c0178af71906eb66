#pragma once
// A container that paints a rounded, framed fill in palette colours, inset by an outer margin.
#include "qx_mobile/theme/qx_colors.h"

#include <QMargins>
#include <QWidget>
#include <functional>

namespace qx {

// Whether every rectangle of an exposed region lies where a framed, rounded box of that radius
// drawn over box (pen 1 on its edge) shows only its fill: off the one-pixel frame and clear of the
// corner squares. A repaint of a small child within a box then needs no antialiased outline.
bool insideRoundedFill(const QRect& box, qreal radius, const QRegion& exposed);

class RoundedBox : public QWidget {
    Q_OBJECT
public:
    using Role = std::function<QColor(const QxColors&)>;
    RoundedBox(Role fill, Role border, qreal radius, QMargins outer = {}, QWidget* parent = nullptr);
    QMargins outerMargins() const { return outer_; }
    // The painted box, without the outer margin.
    QRect boxRect() const { return rect().marginsRemoved(outer_); }
    QColor fillColor() const { return fill_(QxColors::of(this)); }
    QColor borderColor() const { return border_(QxColors::of(this)); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Role fill_;
    Role border_;
    qreal radius_;
    QMargins outer_;
};

} // namespace qx
