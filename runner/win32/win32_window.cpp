/*
 * Creates a native window for a Win32Window object and routes its messages back to that object.
 * CreateWindowExW carries the object's pointer, WindowProcedure stores it in the window's user
 * data at WM_NCCREATE, and later messages reach the virtual HandleMessage through it. All objects
 * share one window class, registered when first needed and released when the last object goes.
 * Destruction can start from the object or from the window, and both ways meet in
 * DestroyNativeWindow.
 */
#include "runner/win32/win32_window.h"

#ifdef _WIN32
#include "runner/win32/dpi_scale.h"

#include <dwmapi.h>

namespace qx::win32 {

namespace {
constexpr const wchar_t* kWindowClass = L"QX2_WINDOW";
constexpr int kIconResource = 101;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD kDarkModeAttribute = 20;
constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// Functions newer than the oldest supported Windows are looked up at run time.
template <class Fn> Fn lookUp(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

void EnableFullDpiSupportIfAvailable(HWND window)
{
    HMODULE user32 = ::LoadLibraryW(L"User32.dll");
    if (user32 == nullptr)
        return;
    if (auto enable = lookUp<EnableNonClientDpiScalingFn>(user32, "EnableNonClientDpiScaling"))
        enable(window);
    ::FreeLibrary(user32);
}
} // namespace

// Counts Win32Window objects, not open native windows; only the constructor and destructor change
// it.
int Win32Window::activeWindowCount_ = 0;
bool Win32Window::windowClassRegistered_ = false;

// Prefers the monitor's own effective DPI, then the screen's horizontal DPI, then 96, so the
// result is never 0 and can go straight into scaleForDpi.
unsigned DpiForMonitor(HMONITOR monitor)
{
    if (HMODULE shcore = ::LoadLibraryW(L"Shcore.dll")) {
        UINT dpiX = 0;
        UINT dpiY = 0;
        const auto get = lookUp<GetDpiForMonitorFn>(shcore, "GetDpiForMonitor");
        // 0 = MDT_EFFECTIVE_DPI
        const bool ok = get != nullptr && SUCCEEDED(get(monitor, 0, &dpiX, &dpiY)) && dpiX != 0;
        ::FreeLibrary(shcore);
        if (ok)
            return dpiX;
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : 96u;
}

void ApplySystemTheme(HWND window)
{
    DWORD light = 1;
    DWORD size = sizeof(light);
    const LSTATUS status = ::RegGetValueW(
        HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return;
    // The registry value says light while the attribute wants dark: 0 gives TRUE, 1 gives FALSE.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark));
}

Win32Window::Win32Window() { ++activeWindowCount_; }

Win32Window::~Win32Window()
{
    // Lowered first, so that DestroyNativeWindow sees 0 for the last object and releases the
    // class.
    --activeWindowCount_;
    DestroyNativeWindow();
}

bool Win32Window::RegisterWindowClass()
{
    if (windowClassRegistered_)
        return true;
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProcedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kIconResource));
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    windowClassRegistered_ = ::RegisterClassW(&wc) != 0;
    return windowClassRegistered_;
}

void Win32Window::UnregisterWindowClass()
{
    ::UnregisterClassW(kWindowClass, ::GetModuleHandleW(nullptr));
    windowClassRegistered_ = false;
}

bool Win32Window::OpenWindow(const std::wstring& title, const Point& origin, const Size& size)
{
    DestroyNativeWindow();
    if (!RegisterWindowClass())
        return false;
    const POINT at = { origin.x, origin.y };
    HMONITOR monitor = ::MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
    // The monitor's DPI scales the origin as well as the size: at 144 DPI, (10, 10) and 1280 x 720
    // become (15, 15) and 1920 x 1080, window frame included.
    const PhysicalRect r = scaleForDpi(origin.x, origin.y, size.width, size.height, DpiForMonitor(monitor));
    // Messages arrive before this call returns; WM_NCCREATE has set window_ by then.
    HWND window = ::CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, static_cast<int>(r.x),
        static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height), nullptr, nullptr,
        ::GetModuleHandleW(nullptr), this);
    if (window == nullptr)
        return false;
    ApplySystemTheme(window);
    return OnWindowCreated();
}

void Win32Window::DestroyNativeWindow()
{
    // Runs on each call, with or without a window, and again from the nested WM_DESTROY, so an
    // override must bear repetition.
    OnWindowDestroyed();
    if (window_ != nullptr) {
        HWND window = window_;
        // Cleared before DestroyWindow, which sends WM_DESTROY at once; the nested call then finds
        // null and does not destroy the window a second time.
        window_ = nullptr;
        ::DestroyWindow(window);
    }
    if (activeWindowCount_ == 0)
        UnregisterWindowClass();
}

// Needs an open window. The child is sized here because the next WM_SIZE may not come until the
// user resizes.
void Win32Window::AttachContent(HWND content)
{
    child_ = content;
    ::SetParent(content, window_);
    const RECT frame = ClientBounds();
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    ::SetFocus(child_);
}

RECT Win32Window::ClientBounds() const
{
    RECT frame = {};
    ::GetClientRect(window_, &frame);
    return frame;
}

// Gives ShowWindow's result, which is whether the window was visible before: false on the first
// call after OpenWindow.
bool Win32Window::ShowNormal() { return ::ShowWindow(window_, SW_SHOWNORMAL) != 0; }

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowDestroyed() { }

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // EnableNonClientDpiScaling has to be called while WM_NCCREATE is being handled.
        EnableFullDpiSupportIfAvailable(window);
        self->window_ = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Null until WM_NCCREATE has stored the object, so earlier messages get the default handling.
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // The window may be going without DestroyNativeWindow, for example after a click on its
        // close button; clearing window_ keeps the call below from destroying it again.
        window_ = nullptr;
        DestroyNativeWindow();
        // Also applies when DestroyNativeWindow began the destruction.
        if (quitWhenClosed_)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Windows proposes a rectangle already in pixels for the new DPI, so it is used unscaled.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
            suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (child_ != nullptr) {
            const RECT frame = ClientBounds();
            ::MoveWindow(child_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (child_ != nullptr)
            ::SetFocus(child_);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED: ApplySystemTheme(window_); return 0;
    default: return ::DefWindowProcW(window_, message, wparam, lparam);
    }
}

} // namespace qx::win32
#endif
