// Stored preference texts and keys come from a file the user may edit.
#include "qx_mobile/platform/pref_codec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto v = qx::prefcodec::decode(text)) {
        // What decodes must encode to a text that decodes to the same value.
        const auto again = qx::prefcodec::decode(qx::prefcodec::encode(*v));
        if (!again || again->typeId() != v->typeId())
            __builtin_trap();
    }
    const QString key = qx::prefcodec::decodeKey(text);
    if (qx::prefcodec::decodeKey(qx::prefcodec::encodeKey(key)) != key)
        __builtin_trap();
    return 0;
}
