/*
 * Simulates set-associative LRU lookups over block numbers. access splits an address into block
 * and set and looks the block up in that set's map. Unless it is a probe, a hit updates ages
 * through update_lru, and a miss fills through evict_victim_line. Each access overwrites the burst
 * flag, so it has to be read before the next access.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/FakeCache.h"

#include <bit>
#include <cassert>

FakeCache::FakeCache(unsigned long ways, unsigned long line_size, unsigned long size)
    : ways_(ways),
      line_size_(line_size),
      size_(size),
      sets_(ways != 0 && line_size != 0 ? size / (ways * line_size) : 0),
      offset_bits_(std::bit_width(line_size) - 1),  // floor(log2(line_size))
      set_mask_(sets_ - 1),
      cache_sets_(sets_)
{
    assert(ways_ > 0 && std::has_single_bit(line_size_));
    assert(size_ > ways_ * line_size_);
}

bool FakeCache::access(unsigned long address, bool probe, bool bypass)
{
    const unsigned long block = address >> offset_bits_;
    CacheSet& set = cache_sets_[get_set_from_block(block)];
    const auto it = set.find(block);
    if (it != set.end()) {
        // A hit on age 1, the set's most recently used block, counts as a burst.
        burst_last_access_ = it->second == 1;
        if (!probe) {
            update_lru(&set, block);
        }
        return true;
    }
    burst_last_access_ = false;
    if (probe || bypass) {
        return false;
    }
    if (set.size() == ways_) {
        evict_victim_line(&set);
    }
    // The new block enters with the oldest age, ways_, so update_lru ages every other block once
    // and gives it age 1. Example, 4 ways: after evicting age 4, ages 1,2,3 become 2,3,4.
    set.emplace(block, ways_);
    update_lru(&set, block);
    return false;
}

bool FakeCache::holds(unsigned long address) const
{
    const unsigned long block = address >> offset_bits_;
    return cache_sets_[get_set_from_block(block)].count(block) != 0;
}

void FakeCache::update_lru(CacheSet* set, unsigned long block)
{
    const auto it = set->find(block);
    assert(it != set->end());
    const uint64_t age = it->second;
    for (auto& [other, other_age] : *set) {
        // Only blocks younger than the touched one age: touching age 3 of ages 1 to 4 turns 1 and
        // 2 into 2 and 3 and leaves 4.
        if (other_age < age) {
            ++other_age;
        }
    }
    it->second = 1;
}

unsigned long FakeCache::evict_victim_line(CacheSet* set)
{
    assert(set->size() == ways_);
    for (auto it = set->begin(); it != set->end(); ++it) {
        if (it->second == ways_) {
            const unsigned long victim = it->first;
            set->erase(it);
            return victim;
        }
    }
    assert(0 && "a full set holds a block of age ways_");
    return 0;
}

std::ostream& operator<<(std::ostream& out, const FakeCache& cache)
{
    out << "FakeCache with : " << std::endl;
    out << " size:" << cache.size_ << " Bytes" << std::endl;
    out << " line size:" << cache.line_size_ << " Bytes" << std::endl;
    out << " sets:" << cache.sets_ << std::endl;
    out << " ways:" << cache.ways_ << std::endl;
    out << " offsset:" << cache.offset_bits_ << std::endl;
    return out;
}
