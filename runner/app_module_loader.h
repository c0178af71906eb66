#pragma once
// Loads data/app.so and calls its entry; the module stays loaded until unload().
#include "qx_gui/app_entry.h"

#include <QLibrary>
#include <QString>

namespace qx {

class AppModuleLoader {
public:
    // False (with the reason) when the file is missing, is no module or lacks the entry.
    bool load(const QString& path, QString* error);
    // The root widget, or null when the application could not start.
    QWidget* start(const AppHost& host) const;
    void unload();

private:
    QLibrary library_;
    AppEntryFn entry_ = nullptr;
};

} // namespace qx
