#pragma once
// On Windows the window's title bar follows the user's light or dark app theme, also when it changes while
// the program runs. Elsewhere the desktop's own theme applies and this does nothing.
class QWidget;

namespace qx {
void followSystemTitleBarTheme(QWidget* window);
} // namespace qx
