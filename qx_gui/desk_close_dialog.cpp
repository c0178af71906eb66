/*
 * Asks whether closing means quitting or hiding to the tray, and hands the answer to a callback
 * once. attachDeskTray() joins the tray handler to an asker, which opens a new, self-deleting
 * dialog for each question. The dialog keeps the picked word until its finished signal, where the
 * asker reads it.
 */
#include "qx_gui/desk_close_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qx {

DeskCloseDialog::DeskCloseDialog(PrefStore& prefs, QWidget* parent)
    : QDialog(parent)
    , prefs_(prefs)
{
    const QString title = QStringLiteral("关闭 QX2");
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    // The title is drawn in the dialog too: a window manager may show none.
    auto* head = new QLabel(title, this);
    head->setObjectName(QStringLiteral("dialogTitle"));
    head->setProperty("qxRole", QStringLiteral("helpTitle"));
    layout->addWidget(head);
    auto* text = new QLabel(QStringLiteral("要退出程序，还是收到系统托盘？"), this);
    text->setProperty("qxRole", QStringLiteral("helpBody"));
    layout->addWidget(text);
    remember_ = new QCheckBox(QStringLiteral("记住这个选择"), this);
    layout->addWidget(remember_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    auto* tray = new QPushButton(QStringLiteral("放到托盘"), this);
    // Qt makes a dialog's push buttons auto-default; with that off for these two, Enter falls to
    // the tray button unless another default is set.
    cancel->setAutoDefault(false);
    quit->setAutoDefault(false);
    tray->setDefault(true);
    tray->setProperty("qxKind", QStringLiteral("filled"));
    buttons->addWidget(cancel);
    buttons->addWidget(quit);
    buttons->addWidget(tray);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(quit, &QPushButton::clicked, this, [this] { pick(QStringLiteral("quit")); });
    connect(tray, &QPushButton::clicked, this, [this] { pick(QStringLiteral("tray")); });
}

// The choice is set before accept(), because accept() emits finished and the asker reads choice()
// there. Cancelling bypasses this method, so a ticked box is then not saved.
void DeskCloseDialog::pick(const QString& choice)
{
    if (remember_->isChecked())
        DeskCloseChoice::save(prefs_, choice);
    choice_ = choice;
    accept();
}

DialogCloseAsker::DialogCloseAsker(PrefStore& prefs, QWidget* parent)
    : prefs_(prefs)
    , parent_(parent)
    , hadParent_(parent != nullptr)
{ }

// A null parent_ means either that none was given or that it has been deleted; hadParent_ tells
// them apart. Only the deleted one forbids asking.
bool DialogCloseAsker::canAsk() const { return !hadParent_ || parent_; }

void DialogCloseAsker::ask(std::function<void(std::optional<QString>)> done)
{
    auto* dialog = new DeskCloseDialog(prefs_, parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog dies with its parent; the answer is then "cancelled", given once.
    auto answered = std::make_shared<bool>(false);
    auto answer = [done, answered](std::optional<QString> c) {
        if (*answered)
            return;
        *answered = true;
        if (done)
            done(c);
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int) { answer(dialog->choice()); });
    // After a normal close this fires as a second answer, which the shared flag drops. The lambda
    // holds only shared state, as the dialog is already being destroyed.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
}

DeskTray* attachDeskTray(Messenger& messenger, PrefStore& prefs, QWidget* dialogParent)
{
    auto* tray = new DeskTray(messenger, prefs, std::make_unique<DialogCloseAsker>(prefs, dialogParent), dialogParent);
    // Loaded before bind(), so the remembered choice is in place when requests start to arrive.
    DeskCloseChoice::load(prefs);
    tray->bind();
    return tray;
}

} // namespace qx
