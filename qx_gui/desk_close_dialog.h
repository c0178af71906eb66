#pragma once
// The close question "关闭 QX2": quit, hide to the tray or cancel, optionally remembered.
#include "qx_mobile/services/platform/desk_close.h"

#include <QDialog>
#include <optional>

class QCheckBox;

namespace qx {

class DeskCloseDialog final : public QDialog {
    Q_OBJECT
public:
    DeskCloseDialog(PrefStore& prefs, QWidget* parent = nullptr);
    // "quit", "tray", or none when cancelled or dismissed.
    std::optional<QString> choice() const { return choice_; }

private:
    void pick(const QString& choice);

    PrefStore& prefs_;
    QCheckBox* remember_ = nullptr;
    std::optional<QString> choice_;
};

// Asks with a DeskCloseDialog over the given widget; cannot ask once that widget is gone.
class DialogCloseAsker final : public CloseAsker {
public:
    DialogCloseAsker(PrefStore& prefs, QWidget* parent);
    bool canAsk() const override;
    void ask(std::function<void(std::optional<QString>)> done) override;

private:
    PrefStore& prefs_;
    QPointer<QWidget> parent_;
    bool hadParent_;
};

// Installs the application's handler on the tray channel, asking over dialogParent.
// The returned object is a child of dialogParent when one is given (else the caller owns it);
// the messenger and prefs must outlive it.
DeskTray* attachDeskTray(Messenger& messenger, PrefStore& prefs, QWidget* dialogParent);

} // namespace qx
