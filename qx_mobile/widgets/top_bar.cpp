/*
 * Builds a fixed-height title bar with an optional leading button, and whole pages that put such a
 * bar above a body.
 */
#include "qx_mobile/widgets/top_bar.h"

#include "qx_mobile/widgets/icon_button.h"
#include "qx_mobile/widgets/page_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qx {

TopBar::TopBar(const QString& title, IconButton* leading, QWidget* parent)
    : QWidget(parent)
    , title_(new QLabel(title, this))
    , leading_(leading)
{
    setProperty("qxRole", QStringLiteral("topBar"));
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(44);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(leading_ ? 6 : 16, 0, 16, 0);
    row->setSpacing(6);
    if (leading_)
        row->addWidget(leading_);
    title_->setProperty("qxRole", QStringLiteral("topBarTitle"));
    row->addWidget(title_, 1);
}

QWidget* makeBarPage(const QString& title, IconButton* leading, QWidget* body)
{
    // Created without a parent, so the caller takes ownership.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TopBar(title, leading, page));
    if (body)
        column->addWidget(body, 1);
    // The stack is looked up at the click, since the page is in none yet. With page as context,
    // the connection ends when the page is destroyed.
    if (leading)
        QObject::connect(leading, &IconButton::clicked, page, [page] {
            if (PageStack* stack = PageStack::of(page))
                stack->pop(page);
        });
    return page;
}

} // namespace qx
