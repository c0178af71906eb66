#include "qx_mobile/widgets/channel_chip.h"

#include "qx_mobile/theme/qx_colors.h"

#include <QFontMetrics>
#include <QPainter>

namespace qx {

ChannelChip::ChannelChip(int channel, bool selected, std::function<void(bool)> onSelected, QWidget* parent)
    : QAbstractButton(parent)
    , channel_(channel)
    , onSelected_(std::move(onSelected))
{
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setText(QString::number(channel));
    // The host owns the state: a tap asks for the other state and waits to be told.
    connect(this, &QAbstractButton::clicked, this, [this](bool on) {
        setChecked(!on);
        if (onSelected_)
            onSelected_(on);
    });
}

void ChannelChip::setSelectedState(bool selected)
{
    setChecked(selected);
    updateGeometry();
    update();
}

QFont ChannelChip::labelFont() const
{
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(isChecked() ? QFont::Bold : QFont::Medium);
    return f;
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
    c.setAlphaF(0.12f);
    return c;
}

QColor ChannelChip::sideColor() const
{
    const QxColors& k = QxColors::of(this);
    return isChecked() ? k.seriesColor(channel_) : k.border;
}

QSize ChannelChip::sizeHint() const
{
    // Compact: a little less padding than a standard chip.
    const QFontMetrics fm(labelFont());
    return { fm.horizontalAdvance(text()) + 20, std::max(28, fm.height() + 8) };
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
