// Any bytes as an old high-speed record: the header is refused with a message or every whole frame is sent.
#include "qx_mobile/services/rawdaq/acquire/raw_frame.h"
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/replay/replay_sources.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto device = std::make_unique<QBuffer>();
    device->setData(reinterpret_cast<const char*>(data), int(size));
    device->open(QIODevice::ReadOnly);
    try {
        auto source = qx::hs2ReplaySource(QStringLiteral("fuzz.hs2"), std::move(device));
        std::vector<qx::RawWlPoint> points;
        while (auto p = source->next())
            if (!qx::raw_frame::decodeWl(*p, points))
                __builtin_trap(); // every frame built here must decode
        source->close();
    } catch (const qx::FormatError&) { }
    return 0;
}
