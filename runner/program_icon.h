#pragma once
// The program's icon for the window and the notification area, drawn at run time.
#include <QIcon>

namespace qx {
QIcon programIcon();
} // namespace qx
