/*
 * Passes the port's calls and change notices through to a RawConfigLibrary; while there is none,
 * revision() gives -1 and the other calls leave the controller untouched.
 */
#include "qx_mobile/state/library_configs.h"

#include "qx_mobile/services/rawdaq/config/raw_config_library.h"

namespace qx {

LibraryConfigs::LibraryConfigs(RawConfigLibrary* library, QObject* parent)
    : ConfigLibraryPort(parent)
    , library_(library)
{
    if (library_)
        connect(library_, &RawConfigLibrary::changed, this, &ConfigLibraryPort::changed);
}

qint64 LibraryConfigs::revision() const { return library_ ? library_->revision() : -1; }

void LibraryConfigs::applyActiveTo(RawDaqController& daq)
{
    // active() is asked for only when the library holds at least one configuration.
    if (!library_ || library_->configs().empty())
        return;
    library_->active().applyTo(daq);
}

void LibraryConfigs::capture(RawDaqController& daq, const QString& visualStyle, std::function<void()> done)
{
    if (library_ && !library_->configs().empty())
        library_->capture(daq, visualStyle);
    // The callback runs even when nothing was captured, so a caller waiting for it still goes on.
    if (done)
        done();
}

} // namespace qx
