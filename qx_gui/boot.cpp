#include "qx_gui/boot.h"

#include "qx_gui/desk_close_dialog.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace qx {

QWidget* boot(const AppHost& host)
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("qxRoot"));
    auto* layout = new QVBoxLayout(root);
    auto* label = new QLabel(QStringLiteral("QX2"), root);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    // The close button of the program's window asks the application through the tray channel.
    if (host.messenger && host.prefs)
        attachDeskTray(*host.messenger, *host.prefs, root);
    return root;
}

} // namespace qx
