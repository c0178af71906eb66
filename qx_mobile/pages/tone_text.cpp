#include "qx_mobile/pages/tone_text.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

namespace qx {

ToneText::ToneText(const QString& text, Role color, Style style, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , color_(std::move(color))
    , style_(style)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ToneText::setText(const QString& text)
{
    if (text == text_)
        return;
    const QSize before = sizeHint();
    text_ = text;
    // A counter that changes every frame keeps its width: the layout is left alone then.
    if (sizeHint() != before)
        updateGeometry();
    update();
}

void ToneText::setColor(Role color)
{
    color_ = std::move(color);
    update();
}

QFont ToneText::textFont() const
{
    QFont f = style_.mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font();
    f.setPixelSize(style_.px);
    f.setWeight(style_.weight);
    return f;
}

QSize ToneText::sizeHint() const
{
    const QFontMetrics fm(textFont());
    const QMargins m = contentsMargins();
    return { fm.horizontalAdvance(text_) + 2 + m.left() + m.right(), fm.height() + 2 + m.top() + m.bottom() };
}

QSize ToneText::minimumSizeHint() const { return { 0, sizeHint().height() }; }

void ToneText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont f = textFont();
    p.setFont(f);
    p.setPen(color());
    const QRect box = contentsRect();
    p.drawText(box, int(style_.align), QFontMetrics(f).elidedText(text_, Qt::ElideRight, box.width()));
}

} // namespace qx
