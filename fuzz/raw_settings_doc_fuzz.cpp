/*
 * Decodes arbitrary bytes as a settings document and traps unless encoding the result and decoding
 * it again gives an equal document; only RawSettingsFormatException counts as a proper refusal.
 */
#include "qx_mobile/services/rawdaq/config/raw_settings_doc.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const qx::RawSettingsDoc doc = qx::RawSettingsDoc::decode(text);
        // What the reader accepts, the writer reproduces.
        if (!(qx::RawSettingsDoc::decode(doc.encode()) == doc))
            __builtin_trap();
    } catch (const qx::RawSettingsFormatException&) { }
    return 0;
}
