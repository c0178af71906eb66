// Any bytes must open as a capture or raise FormatError, and reading blocks must end.
#include "qx_mobile/services/rawdaq/formats/pcapng.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first byte picks a compressed form, so that whole-file decompression is driven too.
    if (size > 0) {
        static const char* const names[] = { "a.pcapng", "a.pcapng.gz", "a.pcapng.xz", "a.pcapng.bz2", "a.pcapng.zip" };
        try {
            bytes = qx::inflatePcapngBytes(bytes.mid(1), QString::fromLatin1(names[data[0] % 5]));
        } catch (const qx::FormatError&) {
            return 0;
        }
    }
    // Read once from memory and once in small chunks, so that refills are exercised too.
    for (int pass = 0; pass < 2; ++pass) {
        qsizetype at = 0;
        qx::PcapngReader r
            = pass == 0 ? qx::PcapngReader::memory(bytes) : qx::PcapngReader([&]() -> std::optional<QByteArray> {
                  if (at >= bytes.size())
                      return std::nullopt;
                  QByteArray c = bytes.mid(at, 7);
                  at += c.size();
                  return c;
              });
        try {
            r.open();
            while (auto b = r.next()) {
                if (b->type == qx::pcapng::kEnhancedPacket)
                    (void)r.parsePacket(*b).data.size();
                else if (b->type == qx::pcapng::kInterfaceStatistics)
                    (void)r.parseStats(*b);
            }
        } catch (const qx::FormatError&) { }
    }
    return 0;
}
