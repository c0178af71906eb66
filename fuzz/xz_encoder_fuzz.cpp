#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/xz_encoder.h"

#include <cstdint>
#include <cstdlib>

// Any input must come back exactly through a standard xz decoder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView in(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray xz = qx::xzCompress(in);
    QByteArray back;
    try {
        back = qx::codecs::unxz(xz, in.size());
    } catch (const qx::FormatError&) {
        std::abort();
    }
    if (back != in)
        std::abort();
    // A repeated input exercises long matches, reps and chunk limits.
    if (size > 0 && size < 4096 && data[0] % 8 == 0) {
        const QByteArray big
            = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).repeated(int(70000 / size) + 1);
        if (qx::codecs::unxz(qx::xzCompress(big), big.size()) != big)
            std::abort();
    }
    return 0;
}
