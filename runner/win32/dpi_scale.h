#pragma once
// Window placement from logical pixels to a monitor's physical pixels (96 DPI = 100 %).
// Plain arithmetic, so it is shared by the Windows layer and checked on every system.

namespace qx::win32 {

struct PhysicalRect {
    long x;
    long y;
    long width;
    long height;
};

// Each product is truncated towards zero.
constexpr PhysicalRect scaleForDpi(long x, long y, long width, long height, unsigned dpi)
{
    const double scale = dpi / 96.0;
    return { static_cast<long>(x * scale), static_cast<long>(y * scale), static_cast<long>(width * scale),
        static_cast<long>(height * scale) };
}

} // namespace qx::win32
