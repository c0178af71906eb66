#pragma once
// Groups list rows by channel, in the order of each channel's first row.
#include <span>
#include <vector>

namespace qx {

class ChannelRows {
public:
    // channels: one channel number per row. Each group lists its row indices ascending.
    static std::vector<std::vector<int>> of(std::span<const int> channels);
};

} // namespace qx
