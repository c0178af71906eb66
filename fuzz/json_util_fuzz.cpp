/*
 * Gives the same bytes to both parsers: the strict one may throw JsonError, the lenient one may
 * only return nothing, and the field readers run on whatever parsed strictly, object or not.
 */
#include "qx_mobile/utils/json_util.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto lenient = qx::json::parseLenient(bytes);
    try {
        const qx::Json j = qx::json::parseStrict(bytes);
        (void)qx::json::dump(j);
        (void)qx::json::lenientString(j, "a");
        (void)qx::json::lenientInt(j, "a");
        (void)qx::json::lenientNumber(j, "a");
        (void)qx::json::requiredInt(j, "a");
    } catch (const qx::JsonError&) { }
    if (lenient)
        (void)qx::json::dump(*lenient, -1);
    return 0;
}
