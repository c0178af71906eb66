/*
 * Exports the entry point that hands the host to boot.
 */
#include "qx_gui/app_entry.h"
#include "qx_gui/boot.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT QWidget* qx2_app_entry(const qx::AppHost* host)
{
    if (!host)
        return nullptr;
    return qx::boot(*host);
}
