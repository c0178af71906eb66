/*
 * Finds each row's group through a channel-to-group-index map in one pass, so channels 5, 3, 5
 * give the groups {0, 2} and {1}.
 */
#include "qx_mobile/services/rawdaq/acquire/channel_rows.h"

#include <unordered_map>

namespace qx {

std::vector<std::vector<int>> ChannelRows::of(std::span<const int> channels)
{
    std::vector<std::vector<int>> groups;
    std::unordered_map<int, std::size_t> groupOf;
    for (std::size_t row = 0; row < channels.size(); ++row) {
        const auto [it, isNew] = groupOf.try_emplace(channels[row], groups.size());
        if (isNew)
            groups.emplace_back();
        groups[it->second].push_back(int(row));
    }
    return groups;
}

} // namespace qx
