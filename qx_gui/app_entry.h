#pragma once
// The one function that data/app.so exports; the program resolves it by this name.
#include "qx_mobile/platform/app_host.h"

class QWidget;

namespace qx {
inline constexpr const char* kAppEntrySymbol = "qx2_app_entry";
// Returns the root widget (owned by the caller) or null when the application cannot start.
using AppEntryFn = QWidget* (*)(const AppHost* host);
} // namespace qx
