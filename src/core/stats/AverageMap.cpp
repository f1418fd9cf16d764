/*
 * On destruction prints each key with its mean, in the map's unspecified iteration order.
 */
#include "core/stats/AverageMap.h"

namespace sim::stats {

AverageMap::~AverageMap()
{
    const char* separator = "";
    for (const auto& [key, entry] : entries_) {
        out_ << separator << key << ':' << entry.first / static_cast<double>(entry.second);
        separator = ":";
    }
}

}  // namespace sim::stats
