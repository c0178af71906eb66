// Any bytes read as a capture give records or a FormatError, and the summary of them never fails otherwise.
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        qx::Qx2Items items = qx::Qx2Items::memory(bytes);
        qint64 seen = 0;
        while (auto item = items.next()) {
            if (const auto* d = std::get_if<qx::Qx2Datagram>(&*item))
                seen += d->payload.size() > 0 ? d->payload[d->payload.size() - 1] : 0;
        }
        (void)seen;
        qx::Qx2Items again = qx::Qx2Items::memory(bytes);
        const qx::Qx2Summary s = qx::summarizeQx2Items(again);
        if (qx::qx2SummaryText(s).isEmpty())
            std::abort();
    } catch (const qx::FormatError&) { }
    return 0;
}
