#pragma once
// Start-up of the application: stores, controllers and the root widget.
#include "qx_mobile/platform/app_host.h"

class QWidget;

namespace qx {
QWidget* boot(const AppHost& host);
} // namespace qx
