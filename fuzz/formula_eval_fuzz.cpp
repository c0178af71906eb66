#include "qx_mobile/services/pv/formula_eval.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// Input: 8 bytes of x, 8 bytes of e, then the formula. Evaluating at once and running the
// compiled form must agree bit for bit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double x = 3, e = 9;
    if (size >= 16) {
        std::memcpy(&x, data, 8);
        std::memcpy(&e, data + 8, 8);
        data += 16;
        size -= 16;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    qx::FormulaEval ev;
    ev.setVar("x", x);
    ev.setVar("e", e);
    ev.setVar("w", -x);
    const auto direct = ev.evaluate(text);
    const auto compiled = qx::FormulaProgram::compile(text)->run(ev);
    if (direct.has_value() != compiled.has_value())
        std::abort();
    if (direct && std::memcmp(&*direct, &*compiled, sizeof(double)) != 0)
        std::abort();
    if (direct && !std::isfinite(*direct))
        std::abort();
    return 0;
}
