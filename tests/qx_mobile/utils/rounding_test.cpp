#include "qx_mobile/utils/rounding.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace qx;

TEST(Rounding, HalvesAwayFromZeroAndTheEdgesOfTheRange)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        std::optional<qint64> checked;
        qint64 saturated;
    } cases[] = {
        { 2.5, 3, 3 },
        { -2.5, -3, -3 },
        { 0.5, 1, 1 },
        { -0.5, -1, -1 },
        { 1.4999999999999998, 1, 1 },
        { 0.49999999999999994, 0, 0 }, // adding 0.5 and truncating would give 1
        { 4503599627370497.0, 4503599627370497, 4503599627370497 }, // above 2^52: already whole
        { -0.0, 0, 0 },
        { std::nan(""), std::nullopt, 0 },
        { inf, std::nullopt, 0 },
        { -inf, std::nullopt, 0 },
        { 9.3e18, std::nullopt, kMax },
        { -9.3e18, std::nullopt, kMin },
        { 1e300, std::nullopt, kMax },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfAway(c.v), c.checked) << c.v;
        EXPECT_EQ(roundHalfAwaySaturated(c.v), c.saturated) << c.v;
    }
}
