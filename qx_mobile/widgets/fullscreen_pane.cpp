/*
 * Runs one builder for up to two copies of the same content: one inside the slot, made at once,
 * and one on a page pushed onto the PageStack when the user asks for it. Each copy has its own
 * ContentHost, which listens to the shared source and then either calls the refresher or builds
 * anew and emits replaced, on which the slot or page swaps the widgets in its layout. Buttons
 * inside a plain slot have no direct link to it; they find its open action by walking up their
 * parents.
 */
#include "qx_mobile/widgets/fullscreen_pane.h"

#include "qx_mobile/widgets/frame_coalescer.h"
#include "qx_mobile/widgets/help_button.h"
#include "qx_mobile/widgets/page_stack.h"
#include "qx_mobile/widgets/shown_guard.h"
#include "qx_mobile/widgets/top_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qx {

namespace {
QColor textColor(const QxColors& k) { return k.text; }

// Content may paint its own backdrop (a scope-look chart is near-black in every palette) and says so
// in the property "qxBackdrop"; a button laid over it takes a colour that stands out from it.
QColor overlayColor(const QWidget* content, const QxColors& k)
{
    // The content's own property wins; its descendants are searched only when it has none, which
    // lets a chart nested in a wrapper still give its colour.
    if (!content)
        return k.text;
    QVariant backdrop = content->property(kBackdropProperty);
    if (!backdrop.isValid())
        for (const QWidget* w : content->findChildren<QWidget*>())
            if ((backdrop = w->property(kBackdropProperty)).isValid() && w->isVisible())
                break;
    const QColor under = backdrop.value<QColor>();
    // The theme's text colour stays as long as it reaches a contrast ratio of 3 on the backdrop.
    // Dark text on a near-black chart falls below that, and the chart's lightness under 0.5 then
    // picks the light grey.
    if (!backdrop.isValid() || !under.isValid() || contrastRatio(k.text, under) >= 3)
        return k.text;
    return under.lightnessF() < 0.5 ? QColor(0xE6, 0xEA, 0xF0) : QColor(0x0F, 0x1A, 0x2E);
}
} // namespace

// --- FullscreenButton

FullscreenButton::FullscreenButton(std::function<void()> onTap, QWidget* parent)
    : IconButton(QxIcon::fullscreen, 28, 20, textColor, QStringLiteral("全屏"), parent)
    , onTap_(std::move(onTap))
{
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action is looked up at the click and not stored, so a button that was moved under
        // another parent opens the slot it sits in now.
        if (nearest_) {
            if (auto open = FullscreenOpen::maybeOf(this))
                open();
        } else if (onTap_) {
            onTap_();
        }
    });
}

FullscreenButton* FullscreenButton::nearest(QWidget* parent)
{
    auto* b = new FullscreenButton({}, parent);
    b->nearest_ = true;
    // Leaves the size free between 0 and 28, because whether a FullscreenOpen lies above is not
    // known yet; showEvent() settles it.
    b->setMinimumSize(0, 0);
    b->setMaximumSize(28, 28);
    return b;
}

bool FullscreenButton::hasAction() const { return nearest_ ? bool(FullscreenOpen::maybeOf(this)) : bool(onTap_); }

QSize FullscreenButton::sizeHint() const { return hasAction() ? QSize(28, 28) : QSize(0, 0); }

void FullscreenButton::showEvent(QShowEvent* e)
{
    // The place is only known once the content sits in its slot.
    if (nearest_) {
        // With an action the button becomes 28 × 28 and enabled, without one 0 × 0 and disabled,
        // so it takes neither room nor clicks. This is decided again at each show event.
        const QSize s = sizeHint();
        setFixedSize(s);
        setEnabled(!s.isEmpty());
    }
    IconButton::showEvent(e);
}

void FullscreenButton::paintEvent(QPaintEvent* e)
{
    if (hasAction())
        IconButton::paintEvent(e);
}

// --- IndexFullscreenButton

IndexFullscreenButton::IndexFullscreenButton(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(28, 28);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The stretch holds the button at the right edge, and the fixed outer size keeps the place
    // when the button shrinks to nothing.
    box->addStretch(1);
    box->addWidget(FullscreenButton::nearest(this));
}

bool IndexFullscreenButton::hasAction() const { return bool(FullscreenOpen::maybeOf(this)); }

// --- FullscreenOpen

FullscreenOpen::FullscreenOpen(QWidget* child, std::function<void()> open, QWidget* parent)
    : QWidget(parent)
    , open_(std::move(open))
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (child)
        box->addWidget(child);
}

std::function<void()> FullscreenOpen::maybeOf(const QWidget* place)
{
    // The walk starts at the parent, so a FullscreenOpen that asks for itself gets the next one
    // further out. The nearest one decides, even if its action is empty.
    for (const QWidget* w = place ? place->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* o = qobject_cast<const FullscreenOpen*>(w))
            return o->open_;
    return {};
}

// --- ContentHost

ContentHost::ContentHost(QWidget* owner, ContentBuilder builder, bool fullscreen)
    : QObject(owner)
    , builder_(std::move(builder))
    , fullscreen_(fullscreen)
    , frame_(new FrameCoalescer(this, [this] { refresh(); }))
{
    content_ = builder_ ? builder_(fullscreen_) : nullptr;
    built_ = content_;
    if (!content_)
        content_ = new QWidget;
}

void ContentHost::listen(const Listenable& source, ContentRefresher refresher)
{
    refresher_ = std::move(refresher);
    // Many notifications within a frame give one refresh.
    source.listen(this, [this] { frame_->poke(); });
}

void ContentHost::refresh()
{
    ++refreshes_;
    // With a refresher the builder does not run again: a first build that gave nothing stays
    // blank, and the refresher is then called with null and has to accept it.
    if (refresher_ && content_) {
        refresher_(built(), fullscreen_);
        return;
    }
    QWidget* before = content_;
    QWidget* after = builder_ ? builder_(fullscreen_) : nullptr;
    built_ = after;
    if (!after)
        after = new QWidget;
    // Set before the signal, so that content() and built() already give the new copy to whoever
    // handles it. The old widget is deleted only afterwards and later, when the handlers have
    // taken it out of their layouts; it is null here if something else destroyed it.
    content_ = after;
    emit replaced(before, after);
    if (before)
        before->deleteLater();
}

// --- FullscreenSlot

FullscreenSlot::FullscreenSlot(const QString& title, FullscreenFit fit, ContentBuilder builder, QWidget* parent)
    : QWidget(parent)
    , title_(title)
    , fit_(fit)
    , builder_(builder)
    , host_(new ContentHost(this, builder, false))
{
    // A plain slot has no button row, so row_ and button_ stay null there.
    if (fit_ != FullscreenFit::plain) {
        row_ = new QWidget(this);
        auto* row = new QHBoxLayout(row_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        button_ = new FullscreenButton([this] { openFullscreen(); }, row_);
        // The colour is worked out from the content at the time of the call, so it follows a copy
        // that was built anew.
        button_->setLook(
            QxIcon::fullscreen, [this](const QxColors& k) { return overlayColor(host_->content(), k); },
            QStringLiteral("全屏"));
        row->addWidget(button_, 0, Qt::AlignVCenter);
        row_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    switch (fit_) {
    case FullscreenFit::hug:
    case FullscreenFit::fill: {
        // One cell holds both: the content below, the button row laid over it.
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        break;
    }
    case FullscreenFit::flex: {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->setContentsMargins(0, 2, 4, 0);
        top->addStretch(1);
        top->addWidget(row_);
        column->addLayout(top);
        break;
    }
    case FullscreenFit::plain: {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        // Starts without a child; place() adds the content to its layout, which puts the
        // FullscreenOpen among the content's parents, where maybeOf() looks.
        open_ = new FullscreenOpen(
            nullptr, [this] { openFullscreen(); }, this);
        box->addWidget(open_);
        break;
    }
    }
    place(host_->content());
    connect(host_, &ContentHost::replaced, this, [this](QWidget* before, QWidget* after) {
        // In a plain slot the content lies in open_'s layout, not the slot's own. The old copy
        // lives on until its deferred deletion, so it is hidden to keep it from showing beside the
        // new one.
        if (before) {
            (fit_ == FullscreenFit::plain ? open_->layout() : layout())->removeWidget(before);
            before->hide();
        }
        place(after);
    });
}

void FullscreenSlot::place(QWidget* content)
{
    switch (fit_) {
    case FullscreenFit::hug:
    case FullscreenFit::fill: {
        auto* grid = static_cast<QGridLayout*>(layout());
        // Hug lets the content size itself: content that asks for all the width gets it.
        Qt::Alignment align;
        if (fit_ == FullscreenFit::hug) {
            align = Qt::AlignTop;
            // For example, an Expanding content gets only AlignTop and spans the width, while a
            // Preferred one is also held to the left at its own width. With fill the alignment
            // stays empty and the content takes the whole cell.
            if (!(content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag))
                align |= Qt::AlignLeft;
        }
        grid->addWidget(content, 0, 0, align);
        // The row is taken out and added again on each call so that it is in the grid just once;
        // raise() then puts it above content that was added later and would otherwise cover it.
        grid->removeWidget(row_);
        grid->addWidget(row_, 0, 0, Qt::AlignRight | Qt::AlignTop);
        row_->setContentsMargins(0, 4, 4, 0);
        row_->raise();
        break;
    }
    case FullscreenFit::flex: static_cast<QVBoxLayout*>(layout())->addWidget(content, 1); break;
    case FullscreenFit::plain: open_->layout()->addWidget(content); break;
    }
    content->show();
}

void FullscreenSlot::setListenable(Listenable source, ContentRefresher refresher)
{
    // Kept for the page as well: openFullscreen() passes both on when it makes one. A page that is
    // already open keeps the source it was made with.
    source_ = source;
    refresher_ = refresher;
    host_->listen(source_, refresher_);
}

void FullscreenSlot::setHelp(HelpButton* help)
{
    if (!help)
        return;
    if (!row_) {
        // A plain slot draws no button row; it still owns what it was given.
        help->setParent(this);
        help->hide();
        return;
    }
    // Goes in after the full-screen button, so it stands to its right, and the row takes
    // ownership.
    row_->layout()->addWidget(help);
}

FullscreenPage* FullscreenSlot::fullscreenPage() const
{
    // page_ turns null when the page is deleted; a page that is no longer shown counts as closed
    // too, so a new one can be opened.
    return ShownGuard(page_).stillShown() ? page_.data() : nullptr;
}

void FullscreenSlot::openFullscreen()
{
    PageStack* stack = PageStack::of(this);
    // Does nothing outside a PageStack, and a second tap while the page is open does not push
    // another.
    if (!stack || fullscreenPage())
        return;
    page_ = new FullscreenPage(title_, source_, builder_, refresher_);
    stack->push(page_);
}

// --- FullscreenPage

FullscreenPage::FullscreenPage(
    const QString& title, const Listenable& source, ContentBuilder builder, ContentRefresher refresher)
    : host_(new ContentHost(this, std::move(builder), true))
    , restore_(new IconButton(QxIcon::fullscreenExit, 40, 22, textColor, QStringLiteral("复原")))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TopBar(title, restore_, this));
    // The bar stays first in the column, so a replacement appended at the end lands below it
    // again.
    column->addWidget(host_->content(), 1);
    host_->listen(source, std::move(refresher));
    connect(host_, &ContentHost::replaced, this, [column](QWidget* before, QWidget* after) {
        if (before) {
            column->removeWidget(before);
            before->hide();
        }
        column->addWidget(after, 1);
    });
    connect(restore_, &IconButton::clicked, this, [this] {
        // Looked up at the click, since the page is not in a stack yet while it is being
        // constructed.
        if (PageStack* stack = PageStack::of(this))
            stack->pop(this);
    });
}

} // namespace qx
