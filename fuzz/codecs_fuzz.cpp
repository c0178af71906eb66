#include "qx_mobile/services/rawdaq/formats/codecs.h"

#include <cstdint>
#include <cstdlib>

// First byte: codec and feeding step; next two: the output cap in KiB; the rest is the compressed input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    constexpr qx::Codec codecs[] = { qx::Codec::deflate, qx::Codec::gzip, qx::Codec::xz, qx::Codec::bzip2 };
    const qx::Codec codec = codecs[data[0] & 3];
    const qsizetype step = 1 + (data[0] >> 2) * 97;
    const qint64 cap = (qint64(data[1]) << 8 | data[2]) * 1024;
    const QByteArrayView in(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    QByteArray whole;
    bool wholeOk = true;
    try {
        whole = qx::codecs::decompress(codec, in, cap);
    } catch (const qx::FormatError&) {
        wholeOk = false;
    }
    QByteArray streamed;
    bool streamOk = true;
    try {
        qx::codecs::StreamDecoder dec(codec, cap);
        for (qsizetype i = 0; i < in.size(); i += step)
            streamed += dec.write(in.sliced(i, std::min(step, in.size() - i)));
        streamed += dec.finish();
        if (streamed.size() > cap)
            std::abort();
    } catch (const qx::FormatError&) {
        streamOk = false;
    }
    // Feeding in pieces must not change the verdict or the bytes.
    if (wholeOk != streamOk || (wholeOk && whole != streamed))
        std::abort();
    return 0;
}
