/*
 * Draws an on/off switch as a rounded track with a white knob, in muted colours while disabled,
 * and can leave the checked state to an owner.
 */
#include "qx_mobile/widgets/switch_button.h"

#include "qx_mobile/theme/qx_colors.h"

#include <QPainter>

namespace qx {

SwitchButton::SwitchButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwitchButton::nextCheckState()
{
    // Without the base call a click leaves the checked state alone, yet clicked is still emitted
    // for the owner to act on.
    if (!followsOwner_)
        QAbstractButton::nextCheckState();
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, 3, width() - 2, height() - 6);
    p.setPen(Qt::NoPen);
    // A switch that cannot be changed keeps its position in muted colours.
    const QColor on = isEnabled() ? k.primary : k.textMuted;
    p.setBrush(isChecked() ? on : k.borderStrong);
    if (!isEnabled())
        p.setOpacity(0.6);
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal d = height() - 4;
    // At 40 by 24 the knob is 20 wide: x is 2 when off and 40 - 20 - 2 = 18 when on.
    const qreal x = isChecked() ? width() - d - 2 : 2;
    p.setPen(QPen(QColor(0, 0, 0, 50), 1));
    p.setBrush(QColor(Qt::white));
    p.drawEllipse(QRectF(x + 0.5, 2.5, d - 1, d - 1));
}

} // namespace qx
