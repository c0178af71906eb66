// An application module whose entry gives no root widget, for the program's start-up test.
#include "qx_gui/app_entry.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT QWidget* qx2_app_entry(const qx::AppHost*) { return nullptr; }
