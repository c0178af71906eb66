#include "qx_mobile/platform/pref_store.h"
#include "qx_mobile/services/rawdaq/config/raw_config_library.h"

#include <cstdint>

// Arbitrary text as the stored library: loading must always end with a usable library and keep the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    qx::MemoryPrefStore prefs;
    prefs.setString(qx::RawConfigLibrary::kStoreKey, text);
    qx::RawConfigLibrary lib(prefs);
    lib.load();
    if (lib.configs().empty())
        __builtin_trap();
    (void)lib.active();
    if (lib.loadProblem() && prefs.getString(qx::RawConfigLibrary::kBackupKey) != text)
        __builtin_trap();
    return 0;
}
