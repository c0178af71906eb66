#pragma once
// The program's top-level window: hosts the application's root widget, serves the tray channel and
// turns the close button into a question to the application.
#include "qx_mobile/platform/messenger.h"
#include "runner/tray_icon.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace qx {

class EngineWindow final : public QWidget {
    Q_OBJECT
public:
    // native: the program's end of the channels; it must outlive the window.
    EngineWindow(Messenger& native, std::unique_ptr<TrayIcon> tray);
    ~EngineWindow() override;

    // Takes the root widget; it fills the window.
    void setContent(QWidget* root);
    // Hands the root widget back (it goes first on shutdown).
    QWidget* takeContent();
    // Title "QX2", 1280x720 at (10, 10); shown once the content has painted its first frame.
    void open();

    bool quitting() const { return quitting_; }
    bool trayIconShown() const { return trayIconShown_; }
    // From now on a close closes without asking the application; "hide" is ignored.
    void markQuitting();
    // Shows the window again and removes the tray icon.
    void restore();
    // Quits without asking the application (tray "退出", the session ending).
    void quitNow();

signals:
    void firstFrameShown();
    // The window closed for good; the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void handleTrayCall(const QString& method, ReplyFn reply);
    void hideToTray();
    void removeTrayIcon();
    void showFirstFrame();

    Messenger& native_;
    std::unique_ptr<TrayIcon> tray_;
    QPointer<QWidget> content_;
    bool quitting_ = false;
    bool trayIconShown_ = false;
    bool channelOpen_ = false;
    bool closedEmitted_ = false;
};

} // namespace qx
