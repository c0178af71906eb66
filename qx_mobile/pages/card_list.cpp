/*
 * Paints a list of cards into a single widget and turns mouse releases into row and action
 * signals. setRows stores the rows and fixes the widget's height to fit them. Painting and hit
 * testing both take their geometry from cardRect and actionRect, so what is drawn and what reacts
 * stay in step as long as neither computes positions of its own.
 */
#include "qx_mobile/pages/card_list.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/pixel_font.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qx {

namespace {

constexpr int kPad = 14;
constexpr int kActionH = 30;

} // namespace

CardList::CardList(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("cardList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a button is held, and the hand cursor would
    // not follow a plain hover.
    setMouseTracking(true);
    setFixedHeight(0);
}

void CardList::setRows(std::vector<CardRow> rows)
{
    rows_ = std::move(rows);
    // Each row takes a card and one gap: two rows give 2 * (108 + 8) = 232. The height changes
    // only with the row count, so new contents in the same number of rows cost a repaint and no
    // new layout.
    const int h = rows_.empty() ? 0 : int(rows_.size()) * (kCardHeight + kGap);
    if (height() != h)
        setFixedHeight(h);
    update();
}

QSize CardList::sizeHint() const { return { 320, height() }; }

// The gap lies above its card: row 0 starts at y 8, row 1 at 124, and the last card ends flush
// with the widget.
QRect CardList::cardRect(int row) const { return { 0, row * (kCardHeight + kGap) + kGap, width(), kCardHeight }; }

// Gives an empty rectangle for a row or action that does not exist; it contains no point, so it
// cannot be hit.
QRect CardList::actionRect(int row, int action) const
{
    if (row < 0 || row >= rowCount() || action < 0 || action >= rows_[std::size_t(row)].actions.size())
        return {};
    const QRect card = cardRect(row);
    // Must be the font that paintEvent uses for actions, or the boxes would not fit the drawn
    // texts.
    const QFontMetrics fm(pixelFont(font(), 14, QFont::Medium));
    // Each box has 8 px of padding on both sides of its text, so starting 8 px early lines the
    // first text up with the card's padding. With text widths 40 and 50 the boxes start at x 6 and
    // 6 + 40 + 16 + 4 = 66.
    int x = card.left() + kPad - 8;
    for (int i = 0; i < action; ++i)
        x += fm.horizontalAdvance(rows_[std::size_t(row)].actions[i]) + 16 + 4;
    const int w = fm.horizontalAdvance(rows_[std::size_t(row)].actions[action]) + 16;
    return { x, card.bottom() - 8 - kActionH, w, kActionH };
}

void CardList::paintEvent(QPaintEvent* e)
{
    const QxColors& k = QxColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = pixelFont(font(), 16, QFont::DemiBold);
    const QFont badgeFont = pixelFont(font(), 12);
    const QFont detailFont = pixelFont(font(), 12);
    const QFont actionFont = pixelFont(font(), 14, QFont::Medium);
    for (int i = 0; i < rowCount(); ++i) {
        const QRect card = cardRect(i);
        // Cards outside the exposed area are skipped, which keeps the repaint of a long, scrolled
        // list short.
        if (!card.intersects(e->rect()))
            continue;
        const CardRow& r = rows_[std::size_t(i)];
        QPainterPath path;
        // The half-pixel inset centres a 1 px outline on whole pixels, so it is drawn crisp and
        // inside the card.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setPen(QPen(r.framed ? k.primary : k.border, r.framed ? 1.5 : 1));
        p.setBrush(k.surface);
        p.drawPath(path);
        const QRect inner = card.adjusted(kPad, 12, -kPad, 0);
        // Stays 0 without a badge, giving the title the full width; otherwise the title is elided
        // before it reaches the badge.
        int badgeW = 0;
        if (!r.badge.isEmpty()) {
            p.setFont(badgeFont);
            badgeW = QFontMetrics(badgeFont).horizontalAdvance(r.badge) + 8;
            p.setPen(k.primaryText);
            p.drawText(
                QRect(inner.right() - badgeW, inner.top(), badgeW, 24), Qt::AlignRight | Qt::AlignVCenter, r.badge);
        }
        p.setFont(titleFont);
        p.setPen(k.text);
        const QRect titleBox(inner.left(), inner.top(), inner.width() - badgeW, 24);
        p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(titleFont).elidedText(r.title, Qt::ElideRight, titleBox.width()));
        if (!r.detail.isEmpty()) {
            p.setFont(detailFont);
            p.setPen(k.textMuted);
            const QRect detailBox(inner.left(), inner.top() + 26, inner.width(), 18);
            p.drawText(detailBox, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(detailFont).elidedText(r.detail, Qt::ElideRight, detailBox.width()));
        }
        p.setFont(actionFont);
        for (int a = 0; a < r.actions.size(); ++a) {
            const QRect box = actionRect(i, a);
            // The default dangerAction of -1 matches no index, so no action is marked.
            p.setPen(a == r.dangerAction ? k.alarm : k.primaryText);
            p.drawText(box, Qt::AlignCenter, r.actions[a]);
        }
    }
}

void CardList::mouseMoveEvent(QMouseEvent* e)
{
    bool over = false;
    for (int i = 0; i < rowCount() && !over; ++i)
        over = cardRect(i).contains(e->position().toPoint());
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(e);
}

void CardList::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint at = e->position().toPoint();
    for (int i = 0; i < rowCount(); ++i) {
        if (!cardRect(i).contains(at))
            continue;
        // Actions are tested before the card, since they lie inside it; a release on one must not
        // count as a tap too.
        for (int a = 0; a < rows_[std::size_t(i)].actions.size(); ++a)
            if (actionRect(i, a).contains(at)) {
                emit action(i, a);
                // Returning straight after the signal matters: a receiver may call setRows, and
                // the loop would then go on over replaced rows.
                return;
            }
        emit tapped(i);
        return;
    }
}

} // namespace qx
