#include "runner/engine_window.h"

#include "qx_mobile/platform/channel_names.h"
#include "qx_mobile/utils/log.h"
#include "runner/program_icon.h"
#include "runner/system_title_bar.h"

#include <QCloseEvent>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace qx {

namespace {
const QString kTag = QStringLiteral("runner");
} // namespace

EngineWindow::EngineWindow(Messenger& native, std::unique_ptr<TrayIcon> tray)
    : native_(native)
    , tray_(std::move(tray))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setWindowIcon(programIcon());
    if (tray_) {
        tray_->onRestore = [this] { restore(); };
        tray_->onQuit = [this] { quitNow(); };
    }
}

EngineWindow::~EngineWindow()
{
    if (channelOpen_)
        native_.setHandler(channel::kTray, {});
    removeTrayIcon();
}

void EngineWindow::setContent(QWidget* root)
{
    delete takeContent();
    content_ = root;
    if (root)
        layout()->addWidget(root);
}

QWidget* EngineWindow::takeContent()
{
    QWidget* root = content_;
    content_ = nullptr;
    if (root) {
        layout()->removeWidget(root);
        root->setParent(nullptr);
    }
    return root;
}

void EngineWindow::open()
{
    setWindowTitle(QStringLiteral("QX2"));
    setGeometry(10, 10, 1280, 720);
    followSystemTitleBarTheme(this);
    channelOpen_ = true;
    native_.setHandler(
        channel::kTray, [self = QPointer<EngineWindow>(this)](const QString& method, const QVariant&, ReplyFn reply) {
            if (!self) {
                reply(MethodReply::notImplemented());
                return;
            }
            self->handleTrayCall(method, std::move(reply));
        });
    // The first frame is drawn off screen on the next turn of the loop, then the window appears,
    // so it never shows an empty client area.
    QTimer::singleShot(0, this, &EngineWindow::showFirstFrame);
}

void EngineWindow::showFirstFrame()
{
    if (quitting_)
        return;
    ensurePolished();
    if (QLayout* l = layout())
        l->activate();
    if (content_) {
        content_->resize(size());
        (void)content_->grab();
    }
    // The application may already have sent the window to the tray.
    if (!trayIconShown_)
        showNormal();
    emit firstFrameShown();
}

void EngineWindow::closeEvent(QCloseEvent* event)
{
    if (!quitting_) {
        // The application decides: it answers with "quit" or "hide", or nothing when the user cancels.
        event->ignore();
        native_.invoke(channel::kTray, QStringLiteral("closeRequested"));
        return;
    }
    event->accept();
    removeTrayIcon();
    if (!closedEmitted_) {
        closedEmitted_ = true;
        emit closed();
    }
}

void EngineWindow::handleTrayCall(const QString& method, ReplyFn reply)
{
    if (method == QLatin1String("hide")) {
        if (!quitting_)
            hideToTray();
        reply(MethodReply::success());
    } else if (method == QLatin1String("quit")) {
        markQuitting();
        removeTrayIcon();
        reply(MethodReply::success());
        // Queued after the reply, so the application's call completes before the window goes.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else {
        reply(MethodReply::notImplemented());
    }
}

void EngineWindow::hideToTray()
{
    if (!trayIconShown_ && tray_ && tray_->available())
        trayIconShown_ = tray_->add();
    if (trayIconShown_) {
        hide();
        return;
    }
    // Without an icon a hidden window could never be brought back.
    Log::i(kTag, QStringLiteral("no notification area: minimising instead of hiding"));
    showMinimized();
}

void EngineWindow::restore()
{
    show();
    showNormal();
    raise();
    activateWindow();
    removeTrayIcon();
}

void EngineWindow::markQuitting() { quitting_ = true; }

void EngineWindow::quitNow()
{
    markQuitting();
    removeTrayIcon();
    close();
}

void EngineWindow::removeTrayIcon()
{
    if (trayIconShown_ && tray_)
        tray_->remove();
    trayIconShown_ = false;
}

} // namespace qx
