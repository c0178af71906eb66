/*
 * Builds small page pieces from plain Qt widgets. addKv and addTitleBar each make a row, append it
 * to the caller's column and return only the child the caller still has to fill or connect. The
 * row itself is not handed out, so setKvShown reaches it again as the value label's parent. The
 * question box reports through a callback.
 */
#include "qx_mobile/pages/web/web_parts.h"

#include "qx_mobile/widgets/common_views.h"
#include "qx_mobile/widgets/label_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx::web {

QLabel* addKv(QVBoxLayout* column, const QString& label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* name = new FieldLabel(label, row);
    name->setFixedWidth(76);
    auto* value = makeLabel(QString(), { .role = "kvValue", .plainText = true, .wrap = true }, row);
    h->addWidget(name);
    h->addWidget(value, 1);
    column->addWidget(row);
    return value;
}

// Takes the label that addKv returned. It hides the label's direct parent, so a label placed
// straight on a page would take the whole page with it.
void setKvShown(QLabel* value, bool shown)
{
    if (QWidget* row = value->parentWidget())
        row->setVisible(shown);
}

QPushButton* addTitleBar(QVBoxLayout* column, const QString& title, const QString& action, QWidget* page)
{
    auto* bar = new QWidget(page);
    bar->setProperty("qxRole", QStringLiteral("topBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->addWidget(makeLabel(title, { .role = "topBarTitle", .plainText = true, .wrap = true }, bar), 1);
    auto* button = new QPushButton(action, bar);
    button->setProperty("qxKind", QStringLiteral("text"));
    button->setStyleSheet(QStringLiteral("QPushButton { min-height: 28px; max-height: 28px; min-width: 0; }"));
    row->addWidget(button);
    column->addWidget(bar);
    return button;
}

void askToGoOn(
    QWidget* page, const QString& title, const QString& text, const QString& yesLabel, std::function<void(bool)> answer)
{
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, page);
    QAbstractButton* yes = box->addButton(yesLabel, QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // open() returns at once and no caller holds the box, so it has to free itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished also comes when the box is dismissed with Escape; the clicked button is then not
    // yes, and answer gets false.
    QObject::connect(box, &QMessageBox::finished, box,
        [box, yes, answer = std::move(answer)] { answer(box->clickedButton() == yes); });
    box->open();
}

} // namespace qx::web
