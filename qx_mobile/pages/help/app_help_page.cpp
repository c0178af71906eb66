/*
 * Shows the built-in manual as one scrolling column, with text, inline glyphs and pictures built
 * from the entries of sections(). The page hands buildManual to a FullscreenSlot, which asks for
 * an inline or a full-screen copy. Only the inline copy records its section blocks and scroll
 * area, and showEvent uses these through reveal to scroll to the requested section. Embedded pages
 * have neither a top bar nor a requested section.
 */
#include "qx_mobile/pages/help/app_help_page.h"

#include "qx_mobile/theme/qx_colors.h"
#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/fullscreen_pane.h"
#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QBuffer>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qx {

namespace help {

// Counts the text lines only; pictures are items too but are left out.
int Section::paragraphs() const
{
    int n = 0;
    for (const Item& item : items)
        n += std::holds_alternative<Line>(item) ? 1 : 0;
    return n;
}

// Draws a small curve symbol, either a smooth line with peaks or three dots above a baseline. The
// painter's state is saved and restored, so the caller's pen, brush and hints survive.
void paintCurve(QPainter& p, const QRectF& box, bool smooth, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a grid of 24 by 20 units and stretched to the box. In a 48 by 40
    // box the point (10, 4) lands 20 right and 8 down from the corner.
    const double sx = box.width() / 24.0, sy = box.height() / 20.0;
    auto at = [&](double x, double y) { return QPointF(box.left() + x * sx, box.top() + y * sy); };
    // The pen width is not scaled with the box, unlike the dot radii below.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (smooth) {
        QPainterPath path(at(1, 18));
        path.cubicTo(at(5, 18), at(6, 4), at(10, 4));
        path.cubicTo(at(14, 4), at(13, 16), at(16, 16));
        path.cubicTo(at(19, 16), at(18, 9), at(21, 9));
        path.cubicTo(at(23, 9), at(22, 18), at(23, 18));
        p.drawPath(path);
    } else {
        p.drawLine(at(2, 17), at(22, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const QPointF& c : { at(6, 11), at(12, 14), at(18, 7) })
            p.drawEllipse(c, 2.2 * sx, 2.2 * sy);
    }
    p.restore();
}

} // namespace help

namespace {

using namespace help;

// Packs the picture into the HTML itself, so the label needs no file or resource to show it.
QString dataUrl(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Glyphs are drawn at twice their size so that they stay sharp on dense screens.
QString glyphHtml(const Span& span, const QxColors& k)
{
    QSize size;
    QImage image;
    if (const auto* curve = std::get_if<Curve>(&span)) {
        size = kCurveGlyph;
        image = QImage(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintCurve(p, QRectF(QPointF(0, 0), QSizeF(size * 2)), curve->smooth, k.primary);
    } else {
        size = QSize(kIconGlyph, kIconGlyph);
        image = QImage(size * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        qx_icons::paint(p, std::get<QxIcon>(span), QRectF(QPointF(0, 0), QSizeF(size * 2)), k.text);
    }
    // The first arg call inserts Base64 text, which contains no percent sign, so the later calls
    // find only their own %2 and %3. Width and height give the single size, while the image holds
    // twice the pixels.
    return QStringLiteral("&nbsp;<img src=\"%1\" width=\"%2\" height=\"%3\" style=\"vertical-align: middle\">&nbsp;")
        .arg(dataUrl(image))
        .arg(size.width())
        .arg(size.height());
}

// One paragraph; its glyphs follow the palette of the place it is shown in.
class Paragraph : public QLabel {
public:
    Paragraph(const Line& line, QWidget* parent)
        : QLabel(parent)
        , line_(line)
    {
        setProperty("qxRole", QStringLiteral("helpText"));
        setWordWrap(true);
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        render();
    }

protected:
    // A new parent or style can bring another palette, and the glyph colours are baked into the
    // images, so the HTML has to be made again.
    void changeEvent(QEvent* e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::ParentChange || e->type() == QEvent::StyleChange)
            render();
    }

private:
    void render()
    {
        const QxColors& k = QxColors::of(this);
        // Palettes are compared by address, not by content: the HTML is rebuilt only when
        // QxColors::of gives another object. This spares encoding the glyphs again at every style
        // event.
        if (rendered_ == &k && !text().isEmpty())
            return;
        rendered_ = &k;
        QString html = QStringLiteral("<div style=\"line-height: 145%\">");
        for (const Span& span : line_.spans) {
            // Escaping keeps characters such as "<" and "&" in the manual's text from being read
            // as markup.
            if (const auto* text = std::get_if<QString>(&span))
                html += text->toHtmlEscaped();
            else
                html += glyphHtml(span, k);
        }
        setText(html + QStringLiteral("</div>"));
    }
    Line line_;
    const QxColors* rendered_ = nullptr;
};

// Pictures are resources of the program; a missing one is left out.
QWidget* shotWidget(const Shot& shot, QWidget* parent)
{
    const QImage image(QStringLiteral(":/") + shot.path);
    // The null result tells buildManual to add neither the picture nor the spacing around it.
    if (image.isNull())
        return nullptr;
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("helpShot"));
    label->setAlignment(Qt::AlignCenter);
    // Rounded corners: the picture is drawn through a clip once, at its shown size.
    const QImage scaled = image.width() > 720 ? image.scaledToWidth(720, Qt::SmoothTransformation) : image;
    QImage rounded(scaled.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    {
        // The block ends the painter before the image is turned into a pixmap.
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rounded.rect()), 8, 8);
        p.setClipPath(clip);
        p.drawImage(0, 0, scaled);
    }
    label->setPixmap(QPixmap::fromImage(rounded));
    return label;
}

} // namespace

const Section* help::sectionOf(const QString& key)
{
    for (const Section& sec : sections())
        if (sec.key == key)
            return &sec;
    return nullptr;
}

// Gives null when the key has no block, which is also the case until the inline copy of the manual
// has been built.
QLabel* AppHelpPage::titleOf(const QString& key) const
{
    QWidget* block = anchor(key);
    return block ? block->findChild<QLabel*>(QStringLiteral("helpSectionTitle")) : nullptr;
}

AppHelpPage::AppHelpPage(const QString& section, bool embedded, QWidget* parent)
    : QWidget(parent)
    , section_(embedded ? QString() : section)
    , embedded_(embedded)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The slot gets a builder, not a finished widget, because a widget can have one parent only
    // and each place needs a copy of its own.
    slot_ = new FullscreenSlot(
        QStringLiteral("帮助"), FullscreenFit::flex, [this](bool fullscreen) { return buildManual(fullscreen); }, this);
    if (embedded_) {
        column->addWidget(slot_, 1);
        return;
    }
    auto* back = new IconButton(
        QxIcon::back, 40, 22, [](const QxColors& k) { return k.text; }, QStringLiteral("返回"));
    // The stack is looked up at the click, not in the constructor, when the page has not been
    // pushed yet.
    connect(back, &IconButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this))
            stack->pop(this);
    });
    column->addWidget(new TopBar(QStringLiteral("帮助"), back, this));
    column->addWidget(slot_, 1);
}

void AppHelpPage::open(QWidget* from, const QString& section)
{
    // Without a page stack around the calling widget nothing is opened, and no page is created
    // that would be left without an owner.
    PageStack* stack = PageStack::of(from);
    if (!stack)
        return;
    stack->push(new AppHelpPage(section, false));
}

QWidget* AppHelpPage::buildManual(bool fullscreen)
{
    // Created without a parent; the caller takes over the returned widget.
    auto* scroll = new QScrollArea;
    QWidget* body = scrollingBody(scroll, Sideways::never);
    body->setProperty("qxRole", QStringLiteral("helpBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 32);
    column->setSpacing(0);
    for (const Section& sec : sections()) {
        auto* block = new QWidget(body);
        auto* box = new QVBoxLayout(block);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        auto* title = new QLabel(sec.title, block);
        title->setObjectName(QStringLiteral("helpSectionTitle"));
        title->setProperty("qxRole", QStringLiteral("helpTitle"));
        box->addWidget(title);
        box->addSpacing(6);
        for (const Item& item : sec.items) {
            if (const auto* line = std::get_if<Line>(&item)) {
                box->addWidget(new Paragraph(*line, block));
                box->addSpacing(6);
            } else if (QWidget* shot = shotWidget(std::get<Shot>(item), block)) {
                box->addSpacing(2);
                box->addWidget(shot);
                box->addSpacing(8);
            }
        }
        box->addSpacing(18);
        column->addWidget(block);
        // Only the inline copy is scrolled to a section; the full-screen copy opens at its top.
        if (!fullscreen)
            anchors_.insert(sec.key, block);
    }
    column->addStretch(1);
    if (!fullscreen)
        scroller_ = scroll;
    return scroll;
}

void AppHelpPage::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Scrolling is scheduled for the first showing only, so coming back to the page does not move
    // the reader away from the place reached.
    if (scheduled_)
        return;
    scheduled_ = true;
    // Once after the first frame, and again when the layout has settled.
    QTimer::singleShot(0, this, [this] { reveal(); });
    QTimer::singleShot(80, this, [this] { reveal(); });
}

// Runs twice, so it must stand being repeated: the second call corrects the target if the layout
// has moved the block since the first, and otherwise changes nothing.
void AppHelpPage::reveal()
{
    // "overview" is left at the top without scrolling. The page may also have been hidden again
    // before a timer fired.
    if (section_.isEmpty() || section_ == u"overview" || !isVisible() || !scroller_)
        return;
    QWidget* block = anchor(section_);
    if (!block)
        return;
    QScrollBar* bar = scroller_->verticalScrollBar();
    // Measured against the scrolled widget, not the viewport, so the value does not depend on the
    // current scroll position.
    const int top = block->mapTo(scroller_->widget(), QPoint(0, 0)).y();
    // Leaves 2% of the viewport above the block: for a height of 600 and a block at 1000 the
    // target is 988. Clamping matters for the last sections, which cannot reach the top.
    const int target = std::clamp(top - int(0.02 * scroller_->viewport()->height()), bar->minimum(), bar->maximum());
    // A running animation is redirected, not restarted, so the movement goes on without a jump.
    if (animation_ && animation_->state() == QAbstractAnimation::Running) {
        animation_->setEndValue(target);
        return;
    }
    if (bar->value() == target)
        return;
    // Created once and kept for later calls; the page owns it as its parent.
    if (!animation_) {
        animation_ = new QPropertyAnimation(bar, "value", this);
        animation_->setDuration(250);
        animation_->setEasingCurve(QEasingCurve::InOutCubic);
    }
    animation_->setStartValue(bar->value());
    animation_->setEndValue(target);
    animation_->start();
}

} // namespace qx
