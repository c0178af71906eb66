/*
 * Runs both parsers over the raw bytes, then checks that a double taken from those bytes survives
 * being written as text and read back.
 */
#include "qx_mobile/utils/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* begin = reinterpret_cast<const char*>(data);
    (void)qx::num::parseDouble(begin, begin + size);
    (void)qx::num::parseInt(QString::fromUtf8(begin, qsizetype(size)));
    if (size >= 9) {
        double v;
        std::memcpy(&v, data, sizeof v);
        const std::string t = qx::num::textStd(v);
        const auto back = qx::num::parseDouble(t.data(), t.data() + t.size());
        // NaN never equals itself, so it is matched by isnan; the sign test separates -0.0 from
        // 0.0, which compare equal.
        if (!back || (std::isnan(v) ? !std::isnan(*back) : (*back != v || std::signbit(*back) != std::signbit(v))))
            std::abort(); // the text must read back to the same number
        (void)qx::num::fixedStd(v, data[8] % 21);
    }
    return 0;
}
