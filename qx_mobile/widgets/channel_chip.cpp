/*
 * Paints a checkable channel button whose selection belongs to its host. A tap only reports the
 * wanted state through onSelected_; the chip changes when setSelectedState is called. Font,
 * colours and size hint are derived from the checked state and look_ on each call, so a change
 * needs just a new layout and repaint.
 */
#include "qx_mobile/widgets/channel_chip.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/pixel_font.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace qx {

ChannelChip::ChannelChip(int channel, bool selected, std::function<void(bool)> onSelected, QWidget* parent)
    : ChannelChip(channel, selected, std::move(onSelected), Look {}, parent)
{ }

ChannelChip::ChannelChip(int channel, bool selected, std::function<void(bool)> onSelected, Look look, QWidget* parent)
    : QAbstractButton(parent)
    , channel_(channel)
    , look_(look)
    , onSelected_(std::move(onSelected))
{
    // Has to come before setChecked, which does nothing on a button that is not checkable.
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setText(QString::number(channel));
    // The host owns the state: a tap asks for the other state and waits to be told.
    connect(this, &QAbstractButton::clicked, this, [this](bool on) {
        // Qt has already toggled the button, so on is the state asked for. The toggle is undone
        // before the callback, because undoing it afterwards would overwrite the answer of a host
        // that calls setSelectedState from inside it.
        setChecked(!on);
        if (onSelected_)
            onSelected_(on);
    });
}

void ChannelChip::setLook(const Look& look)
{
    look_ = look;
    updateGeometry();
    update();
}

void ChannelChip::setSelectedState(bool selected)
{
    setChecked(selected);
    // The label turns bold when selected, which can change the width that sizeHint returns.
    updateGeometry();
    update();
}

QFont ChannelChip::labelFont() const
{
    return pixelFont(font(), look_.labelPx, isChecked() ? QFont::Bold : QFont::Medium);
}

QColor ChannelChip::labelColor() const
{
    const QxColors& k = QxColors::of(this);
    return isChecked() ? k.seriesColor(channel_) : k.textSecondary;
}

QColor ChannelChip::fillColor() const
{
    const QxColors& k = QxColors::of(this);
    if (!isChecked())
        return k.surfaceAlt;
    QColor c = k.seriesColor(channel_);
    c.setAlphaF(float(look_.fillOpacity));
    return c;
}

QColor ChannelChip::sideColor() const
{
    const QxColors& k = QxColors::of(this);
    return isChecked() ? k.seriesColor(channel_) : k.border;
}

QSize ChannelChip::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    return { fm.horizontalAdvance(text()) + 2 * look_.padX, std::max(look_.minHeight, fm.height() + 2 * look_.padY) };
}

void ChannelChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(sideColor(), 1));
    p.setBrush(fillColor());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setFont(labelFont());
    p.setPen(labelColor());
    p.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace qx
