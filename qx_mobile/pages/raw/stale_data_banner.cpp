/*
 * Draws a one-line warning band, and fills a header slot with a full-screen button where one is
 * offered. The band keeps only its text and measures and paints with the same font. The button box
 * looks up the widget tree whenever it is shown, until it finds an open action.
 */
#include "qx_mobile/pages/raw/stale_data_banner.h"

#include "qx_mobile/pages/raw/raw_icons.h"
#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/fullscreen_pane.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>

namespace qx {

namespace {
constexpr int kSide = 12, kTopBottom = 6, kIcon = 16, kGap = 6;
} // namespace

StaleDataBanner::StaleDataBanner(const QString& text, QWidget* parent)
    : QWidget(parent)
    , text_(text)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StaleDataBanner::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
}

QFont StaleDataBanner::textFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    return f;
}

QSize StaleDataBanner::sizeHint() const
{
    const QFontMetrics fm(textFont());
    // With 100 px of text 15 px high this gives 24 + 16 + 6 + 100 = 146 by 16 + 12 = 28; the icon
    // sets the height when the font is lower.
    return { kSide * 2 + kIcon + kGap + fm.horizontalAdvance(text_), std::max(kIcon, fm.height()) + kTopBottom * 2 };
}

// Leaves out the text, which paintEvent() elides, so a long message does not force the page wider.
QSize StaleDataBanner::minimumSizeHint() const { return { kSide * 2 + kIcon, sizeHint().height() }; }

void StaleDataBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QxColors& k = QxColors::of(this);
    p.fillRect(rect(), k.warnSoft);
    const QRect inner = rect().adjusted(kSide, kTopBottom, -kSide, -kTopBottom);
    raw_icons::paint(p, RawIcon::clock, QRectF(inner.left(), inner.center().y() - kIcon / 2.0, kIcon, kIcon), k.warn);
    const QFont f = textFont();
    p.setFont(f);
    p.setPen(k.warnText);
    const QRect textBox = inner.adjusted(kIcon + kGap, 0, 0, 0);
    p.drawText(
        textBox, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(text_, Qt::ElideRight, textBox.width()));
}

IndexFullscreenButton::IndexFullscreenButton(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(28, 28);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addStretch(1);
}

void IndexFullscreenButton::showEvent(QShowEvent* e)
{
    // The slot above is known only once the header sits in the window.
    resolve();
    QWidget::showEvent(e);
}

// Creates the button at most once. If no slot is found, button_ stays null and the next show tries
// again.
void IndexFullscreenButton::resolve()
{
    if (button_)
        return;
    if (auto open = FullscreenOpen::maybeOf(this)) {
        auto* b = new FullscreenButton(std::move(open), this);
        b->setFixedSize(28, 28);
        // The cast relies on the constructor having installed a QHBoxLayout.
        static_cast<QHBoxLayout*>(layout())->addWidget(b, 0, Qt::AlignRight);
        button_ = b;
    }
}

} // namespace qx
