#include "qx_mobile/services/rawdaq/formats/codecs.h"
#include "qx_mobile/services/rawdaq/formats/xz_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

QByteArray unxzOrAbort(const QByteArray& xz, qsizetype size)
{
    try {
        return qx::codecs::unxz(xz, size);
    } catch (const qx::FormatError&) {
        std::abort();
    }
}

} // namespace

// Any input must come back exactly through a standard xz decoder, whole or fed in pieces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView in(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray xz = qx::xzCompress(in);
    if (unxzOrAbort(xz, in.size()) != in)
        std::abort();
    // Pieces sized by the input's first byte, with a larger dictionary than needed and the exact one.
    if (size > 1) {
        const qsizetype step = 1 + data[0] % 61;
        for (const qint64 hint : { qint64(size) + 70000, qint64(size) }) {
            QByteArray out;
            const qx::XzStreamEncoder::Sink sink = [&](QByteArrayView piece) { out.append(piece); };
            qx::XzStreamEncoder enc(hint);
            for (qsizetype at = 0; at < in.size(); at += step)
                enc.write(in.sliced(at, std::min(step, in.size() - at)), sink);
            enc.finish(sink);
            if (unxzOrAbort(out, in.size()) != in || (hint == qint64(size) && out != xz))
                std::abort();
        }
    }
    // A repeated input exercises long matches, reps and chunk limits.
    if (size > 0 && size < 4096 && data[0] % 8 == 0) {
        const QByteArray big
            = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).repeated(int(70000 / size) + 1);
        if (unxzOrAbort(qx::xzCompress(big), big.size()) != big)
            std::abort();
    }
    return 0;
}
