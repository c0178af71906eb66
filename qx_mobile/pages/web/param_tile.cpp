#include "qx_mobile/pages/web/param_tile.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/pixel_font.h"

#include <QPainter>
#include <QTextLayout>

namespace qx::web {

namespace {

// The height of one line of the text as laid out, fallback fonts included.
qreal lineHeight(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    const qreal h = line.isValid() ? line.height() : 0;
    layout.endLayout();
    return std::max(h, QFontMetricsF(font).height());
}

} // namespace

ParamTile::ParamTile(std::optional<QxIcon> icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent)
    , icon_(icon)
    , subtitle_(subtitle)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ParamTile::setKeepsEmptySubtitle(bool keep)
{
    if (keep == keepEmpty_)
        return;
    keepEmpty_ = keep;
    updateGeometry();
    update();
}

QSize ParamTile::sizeHint() const { return { 320, showsSubtitleLine() ? 72 : 52 }; }

void ParamTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QxColors& k = QxColors::of(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(k.border, 1));
    p.setBrush(underMouse() ? k.surfaceAlt : k.surface);
    p.drawRoundedRect(box, 10, 10);
    if (icon_)
        qx_icons::paint(p, *icon_, QRectF(14, height() / 2.0 - 11, 22, 22), k.primary);
    qx_icons::paint(p, QxIcon::chevronRight, QRectF(width() - 32, height() / 2.0 - 9, 18, 18), k.textMuted);
    const qreal left = icon_ ? 50 : 14;
    const QRectF texts(left, 8, width() - left - 40, height() - 16);
    QFont title = pixelFont(font(), 15);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(k.text);
    const QFontMetricsF tm(title);
    const qreal titleH = lineHeight(text(), title);
    const bool two = showsSubtitleLine();
    const qreal top = two ? texts.top() : texts.center().y() - titleH / 2;
    // A glyph from a fallback font (Chinese in a Latin family) makes the line taller than the family's
    // own height: the text is not clipped to that height, or descenders would be cut.
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
    p.drawText(
        QRectF(texts.left(), top, texts.width(), titleH), flags, tm.elidedText(text(), Qt::ElideRight, texts.width()));
    if (!two)
        return;
    const QFont sub = pixelFont(font(), 12);
    p.setFont(sub);
    p.setPen(k.textMuted);
    const QFontMetricsF sm(sub);
    // At most two lines, the second cut with an ellipsis.
    QTextLayout layout(subtitle_, sub);
    layout.beginLayout();
    qreal y = top + titleH + 2;
    for (int n = 0; n < 2; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(texts.width());
        QString piece = subtitle_.mid(line.textStart(), line.textLength());
        if (n == 1 && line.textStart() + line.textLength() < subtitle_.size())
            piece = sm.elidedText(subtitle_.mid(line.textStart()), Qt::ElideRight, texts.width());
        const qreal h = std::max(sm.height(), line.height());
        p.drawText(QRectF(texts.left(), y, texts.width(), h), flags, piece);
        y += h;
    }
    layout.endLayout();
}

} // namespace qx::web
