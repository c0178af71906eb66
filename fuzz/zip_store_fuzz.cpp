#include "qx_mobile/services/rawdaq/formats/zip_store.h"

#include <cstdint>
#include <cstdlib>

// Arbitrary bytes as an archive; whatever reads must survive a write and a second read unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qx::ZipEntries got;
    try {
        got = qx::ZipStore::read(bytes, 1 << 20, 4 << 20);
    } catch (const qx::FormatError&) {
        return 0;
    }
    for (bool deflate : { false, true }) {
        const qx::ZipEntries again = qx::ZipStore::read(qx::ZipStore::write(got, deflate), 1 << 20, 4 << 20);
        if (again.size() != got.size())
            std::abort();
        for (qsizetype i = 0; i < got.size(); ++i) {
            if (again.at(i) != got.at(i))
                std::abort();
        }
    }
    return 0;
}
