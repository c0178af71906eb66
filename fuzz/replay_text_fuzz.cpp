// Any text as a replay record: every line converts or is skipped, and the source always ends.
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/replay/replay_sources.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    auto source = qx::textReplaySource(QStringLiteral("fuzz.qx2dat"), text);
    std::vector<qx::RawWlPoint> points;
    qx::RawOsFrame os;
    for (int pass = 0; pass < 2; ++pass) {
        while (auto p = source->next())
            if (!qx::raw_frame::decodeWl(*p, points))
                (void)qx::raw_frame::decodeOs(*p, os);
        source->reset();
    }
    (void)source->nativeHz();
    return 0;
}
