#include "qx_mobile/utils/series_stat.h"

#include <gtest/gtest.h>
#include <vector>

using namespace qx;

namespace {
constexpr qint64 kSec = 1000000;
}

TEST(SeriesStat, DeviationAndRate)
{
    const struct {
        const char* name;
        std::vector<NumSample> in;
        NumStat want;
    } cases[] = {
        { "empty", {}, {} },
        { "one sample: no rate", { { 7.5, 0 } }, { 0.0, std::nullopt } },
        { "same time: rate 0", { { 1, 5 * kSec }, { 3, 5 * kSec } }, { 1.0, 0.0 } },
        { "10 apart over 2 s", { { 0, 0 }, { 10, 2 * kSec } }, { 5.0, 5.0 } },
        { "falling over 0.5 s, mean of three", { { 6, 0 }, { 3, kSec / 4 }, { 0, kSec / 2 } }, { -3.0, -12.0 } },
        { "one microsecond apart", { { 0, 0 }, { 1, 1 } }, { 0.5, 1000000.0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(numSeriesStat(c.in), c.want) << c.name;
}
