#pragma once
// A top-level Win32 window scaled to its monitor's DPI, with a child that fills the client area and a
// title bar that follows the user's light or dark app theme.
#ifdef _WIN32
#include <string>
// Kept out of the way of std::min and std::max in the Qt code that includes this.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qx::win32 {

// Sets the dark title bar when the user's app theme is dark; leaves it when the setting cannot be read.
void ApplySystemTheme(HWND window);
// The DPI of a monitor (96 = 100 %).
unsigned DpiForMonitor(HMONITOR monitor);

class Win32Window {
public:
    struct Point {
        long x;
        long y;
    };
    struct Size {
        long width;
        long height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the native window, hidden, at origin and size in logical pixels; false when it cannot.
    bool OpenWindow(const std::wstring& title, const Point& origin, const Size& size);
    void DestroyNativeWindow();
    void AttachContent(HWND content);
    RECT ClientBounds() const;
    HWND NativeHandle() const { return window_; }
    void SetQuitWhenClosed(bool quitWhenClosed) { quitWhenClosed_ = quitWhenClosed; }
    bool ShowNormal();

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // Runs at the end of OpenWindow; false makes opening fail.
    virtual bool OnWindowCreated();
    virtual void OnWindowDestroyed();

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static bool RegisterWindowClass();
    static void UnregisterWindowClass();

    HWND window_ = nullptr;
    HWND child_ = nullptr;
    bool quitWhenClosed_ = false;
    static int activeWindowCount_;
    static bool windowClassRegistered_;
};

} // namespace qx::win32
#endif
