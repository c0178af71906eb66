#pragma once
// The notification-area icon of the program: tooltip "QX2", menu "恢复"/"退出"; a click restores.
#include <functional>
#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace qx {

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // False when the desktop has no notification area.
    virtual bool available() const = 0;
    // Shows the icon; false when it could not be shown.
    virtual bool add() = 0;
    virtual void remove() = 0;

    std::function<void()> onRestore; // left click, double click or "恢复"
    std::function<void()> onQuit; // "退出"
};

class SystemTrayIcon final : public TrayIcon {
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;
    bool available() const override;
    bool add() override;
    void remove() override;

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace qx
