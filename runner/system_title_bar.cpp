/*
 * Applies the theme to the window's title bar once, and again whenever Windows reports a colour
 * change, by watching the application's native messages before Qt handles them. The filter returns
 * false throughout, so Qt still receives each message.
 */
#include "runner/system_title_bar.h"

#ifdef _WIN32
#include "runner/win32/win32_window.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace qx {

namespace {
class ThemeChangeFilter final : public QAbstractNativeEventFilter {
public:
    explicit ThemeChangeFilter(QWidget* window)
        : window_(window)
    { }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "windows_generic_MSG" || !window_)
            return false;
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && msg->hwnd == reinterpret_cast<HWND>(window_->winId()))
            win32::ApplySystemTheme(msg->hwnd);
        return false;
    }

private:
    // Becomes null when the widget goes, since the static filter can outlive it.
    QPointer<QWidget> window_;
};
} // namespace

void followSystemTitleBarTheme(QWidget* window)
{
    win32::ApplySystemTheme(reinterpret_cast<HWND>(window->winId()));
    // Built once, around the window of the first call.
    static ThemeChangeFilter filter(window);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}

} // namespace qx
#else
namespace qx {
void followSystemTitleBarTheme(QWidget*) { }
} // namespace qx
#endif
