/*
 * Wraps Qt's tray icon and its two-entry menu, turning menu choices and clicks into the onRestore
 * and onQuit callbacks. The constructor prepares everything, but the icon stays hidden until add.
 */
#include "runner/tray_icon.h"

#include "runner/program_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace qx {

SystemTrayIcon::SystemTrayIcon()
    : menu_(std::make_unique<QMenu>())
    , icon_(std::make_unique<QSystemTrayIcon>())
{
    icon_->setIcon(programIcon());
    icon_->setToolTip(QStringLiteral("QX2"));
    // The callback is looked up when the entry is chosen, so it may be set after construction, and
    // an unset one is skipped.
    QObject::connect(menu_->addAction(QStringLiteral("恢复")), &QAction::triggered, [this] {
        if (onRestore)
            onRestore();
    });
    QObject::connect(menu_->addAction(QStringLiteral("退出")), &QAction::triggered, [this] {
        if (onQuit)
            onQuit();
    });
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && onRestore)
            onRestore();
    });
}

SystemTrayIcon::~SystemTrayIcon()
{
    icon_->hide();
    // The icon goes before the menu it points to, as setContextMenu takes no ownership.
    icon_.reset();
}

bool SystemTrayIcon::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool SystemTrayIcon::add()
{
    if (!available())
        return false;
    icon_->show();
    return icon_->isVisible();
}

void SystemTrayIcon::remove() { icon_->hide(); }

} // namespace qx
