#include "qx_mobile/state/library_configs.h"

#include "qx_mobile/services/rawdaq/config/raw_config_library.h"
#include "qx_mobile/services/rawdaq/config/raw_daq_controller_settings.h"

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
    if (!library_ || library_->configs().empty())
        return;
    RawDaqControllerSettings settings(daq);
    library_->active().applyTo(settings);
}

void LibraryConfigs::capture(RawDaqController& daq, const QString& visualStyle, std::function<void()> done)
{
    if (library_ && !library_->configs().empty()) {
        // The controller holds no automatic-configuration parameters: the active configuration keeps its own.
        const RawDaqControllerSettings settings(daq, library_->active().settings().autoConf);
        library_->capture(settings, visualStyle);
    }
    if (done)
        done();
}

} // namespace qx
