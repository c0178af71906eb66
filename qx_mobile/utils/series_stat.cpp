/*
 * Feeds a contiguous span to seriesStat through index lambdas, without copying the samples.
 */
#include "qx_mobile/utils/series_stat.h"

namespace qx {

NumStat numSeriesStat(std::span<const NumSample> s)
{
    return seriesStat(
        s.size(), [&](std::size_t i) { return s[i].value; }, [&](std::size_t i) { return s[i].time; });
}

} // namespace qx
