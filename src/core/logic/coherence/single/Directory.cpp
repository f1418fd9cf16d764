/*
 * Fills and reads the directory's two maps, keyed by module id: one holds the cache pointer and
 * the other its level record. Only register_cache writes them, and it writes both, so an id found
 * in one map is also found in the other.
 */
#include "core/logic/coherence/single/Directory.h"

#include "core/modules/memory/Cache.h"

namespace sim::logic::coherence::single {

void Directory::register_cache(sim::memory::Cache& cache)
{
    const std::uint32_t key = cache.get_module_id();
    const std::uint32_t level = cache.get_level();
    caches_[key] = &cache;
    // Example: with last_level_ 2, a level-2 or level-3 cache is marked last level and a level-1
    // cache is not.
    cache_info_[key] = cache_info_t(key, level, level >= last_level_);
}

sim::memory::Cache* Directory::find_cache(std::uint32_t module_id) const
{
    const auto found = caches_.find(module_id);
    return found == caches_.end() ? nullptr : found->second;
}

const cache_info_t* Directory::find_info(std::uint32_t module_id) const
{
    const auto found = cache_info_.find(module_id);
    return found == cache_info_.end() ? nullptr : &found->second;
}

}  // namespace sim::logic::coherence::single
