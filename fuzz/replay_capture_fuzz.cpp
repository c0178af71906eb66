// Any bytes as a capture to replay: refused with a format error or sent record by record to its end.
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/replay/replay_sources.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        auto source = qx::captureReplaySource(QStringLiteral("fuzz.pcapng"), bytes);
        qsizetype total = 0;
        while (auto p = source->next())
            total += p->size();
        source->reset();
        (void)source->next();
        source->close();
        (void)total;
    } catch (const qx::FormatError&) { }
    return 0;
}
