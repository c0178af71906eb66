// Any document text must either read as settings of the four kinds or raise FormatError.
#include "qx_mobile/services/rawdaq/formats/format_error.h"
#include "qx_mobile/services/rawdaq/record/save_settings.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const qx::SaveSettings s
            = qx::SaveSettings::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        if (s.jobs.size() != 4)
            std::abort();
        // What was read must survive its own round trip.
        if (qx::SaveSettings::parse(s.encode()).encode() != s.encode())
            std::abort();
    } catch (const qx::FormatError&) { }
    return 0;
}
