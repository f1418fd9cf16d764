#pragma once

#include <cstdint>
#include <unordered_map>

namespace sim::memory {
class Cache;
}

namespace sim::logic::coherence::single {

// What the directory knows of one registered cache.
struct cache_info_t {
    std::uint32_t id_ = 0;
    std::uint32_t level_ = 1;
    bool last_level_ = false;  // the level is at or beyond the hierarchy's last level

    cache_info_t() = default;
    cache_info_t(std::uint32_t id, std::uint32_t level, bool last_level)
        : id_(id), level_(level), last_level_(last_level)
    {
    }
};

// Registry of the cache modules of one hierarchy, keyed by module id. Every
// cache module registers itself when it is built.
class Directory {
public:
    Directory(unsigned id, unsigned last_level) : id_(id), last_level_(last_level) {}

    // Records cache under its module id; a second registration replaces the first.
    void register_cache(sim::memory::Cache& cache);

    // The registered cache of a module id, or null.
    sim::memory::Cache* find_cache(std::uint32_t module_id) const;
    // The record of a module id, or null.
    const cache_info_t* find_info(std::uint32_t module_id) const;
    std::size_t size() const { return caches_.size(); }
    std::uint32_t get_last_level() const { return last_level_; }

private:
    std::uint32_t id_;          // kept as given; nothing reads it
    std::uint32_t last_level_;  // number of the last cache level
    std::unordered_map<std::uint32_t, sim::memory::Cache*> caches_;
    std::unordered_map<std::uint32_t, cache_info_t> cache_info_;
};

}  // namespace sim::logic::coherence::single
