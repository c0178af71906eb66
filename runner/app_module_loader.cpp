/*
 * Loads a module through QLibrary and keeps the address of its entry, which start calls; before a
 * successful load, start returns null.
 */
#include "runner/app_module_loader.h"

#include <QFileInfo>

namespace qx {

bool AppModuleLoader::load(const QString& path, QString* error)
{
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("no such file");
        return false;
    }
    library_.setFileName(path);
    if (!library_.load()) {
        *error = library_.errorString();
        return false;
    }
    entry_ = reinterpret_cast<AppEntryFn>(library_.resolve(kAppEntrySymbol));
    if (!entry_) {
        *error = library_.errorString();
        library_.unload();
        return false;
    }
    return true;
}

QWidget* AppModuleLoader::start(const AppHost& host) const { return entry_ ? entry_(&host) : nullptr; }

void AppModuleLoader::unload()
{
    // The address points into the module's code, so it is dropped before the library is unloaded.
    entry_ = nullptr;
    if (library_.isLoaded())
        library_.unload();
}

} // namespace qx
