/*
 * Keeps pages in a stack above a home page that is never removed, with the last one added on show.
 * push adds a page and gives it its own back shortcuts; pop marks, removes and later deletes the
 * top one, then shows the page beneath. Both announce the change once the stack is settled.
 */
#include "qx_mobile/widgets/page_stack.h"

#include "qx_mobile/widgets/shown_guard.h"

#include <QKeyEvent>
#include <QShortcut>

namespace qx {

PageStack::PageStack(QWidget* home, QWidget* parent)
    : QStackedWidget(parent)
    , home_(home)
{
    markPage(home_);
    addWidget(home_);
}

void PageStack::markPage(QWidget* page)
{
    page->setProperty("qxRole", QStringLiteral("page"));
    page->setAttribute(Qt::WA_StyledBackground);
}

PageStack* PageStack::of(const QWidget* place)
{
    for (const QWidget* w = place; w; w = w->parentWidget())
        if (auto* stack = qobject_cast<PageStack*>(const_cast<QWidget*>(w)))
            return stack;
    return nullptr;
}

void PageStack::push(QWidget* page)
{
    if (!page)
        return;
    markPage(page);
    addWidget(page);
    setCurrentWidget(page);
    // The platform's back action closes the page on top.
    for (auto key : { Qt::Key_Back, Qt::Key_Escape }) {
        auto* back = new QShortcut(QKeySequence(key), page);
        // Fires only while focus is in this page, so pages beneath don't answer the same key; the
        // setFocus below makes it work from the start.
        back->setContext(Qt::WidgetWithChildrenShortcut);
        connect(back, &QShortcut::activated, this, [this, page] { pop(page); });
    }
    page->setFocus();
    emit pagesChanged();
}

bool PageStack::pop()
{
    if (count() <= 1)
        return false;
    QWidget* page = widget(count() - 1);
    // Continuations of the closed page must see it gone at once, not when deletion runs.
    page->setProperty(ShownGuard::kClosedMark, true);
    // Removing a widget doesn't delete it, hence deleteLater, which also lets a shortcut or button
    // of the page finish its handler first.
    removeWidget(page);
    page->hide();
    page->deleteLater();
    setCurrentIndex(count() - 1);
    emit pagesChanged();
    return true;
}

// Closing a page that is no longer on top does nothing, so a late or repeated request can't close
// another page.
bool PageStack::pop(QWidget* page) { return page && page == top() && page != home_ && pop(); }

QWidget* PageStack::top() const { return widget(count() - 1); }

} // namespace qx
