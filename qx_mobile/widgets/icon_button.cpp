/*
 * Paints a fixed square button from an icon and a function that picks its colour out of the
 * current palette. The colour is asked for at each paint, so a palette change needs a repaint but
 * no new look. Setters store the state and call update; paintEvent reads it all back.
 */
#include "qx_mobile/widgets/icon_button.h"

#include <QPainter>

namespace qx {

IconButton::IconButton(QxIcon icon, int box, int iconSize, ColorRole color, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent)
    , icon_(icon)
    , box_(box)
    , iconSize_(iconSize)
    , color_(std::move(color))
{
    setToolTip(tooltip);
    // The button has no text, so the tooltip also serves as its name for screen readers.
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFixedSize(box_, box_);
}

QSize IconButton::sizeHint() const { return { box_, box_ }; }

void IconButton::setIcon(QxIcon icon)
{
    if (icon == icon_)
        return;
    icon_ = icon;
    update();
}

void IconButton::setLook(QxIcon icon, ColorRole color, const QString& tooltip)
{
    // Nothing is compared first, because two std::function colours can't be tested for equality.
    icon_ = icon;
    color_ = std::move(color);
    if (toolTip() != tooltip) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
    }
    update();
}

QColor IconButton::iconColor() const
{
    const QxColors& k = QxColors::of(this);
    return color_ ? color_(k) : k.text;
}

void IconButton::paintEvent(QPaintEvent*)
{
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        QColor wash = k.overlay;
        // Pressing doubles the hover wash's opacity: alpha 20 becomes 40, and 200 stops at 255.
        if (isDown())
            wash.setAlpha(std::min(255, wash.alpha() * 2));
        p.setBrush(wash);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const QColor c = iconColor();
    // Centres the icon: a 40 px box with a 22 px icon leaves 9 px on each side.
    const QRectF r(QPointF((width() - iconSize_) / 2.0, (height() - iconSize_) / 2.0), QSizeF(iconSize_, iconSize_));
    qx_icons::paint(p, icon_, r, isEnabled() ? c : k.textMuted);
}

} // namespace qx
