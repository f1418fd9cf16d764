#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

// Shadow cache of the multiperspective predictor: a set-associative LRU cache
// of block numbers only, with the geometry of the first-level data cache.
class FakeCache {
public:
    // Block number -> LRU age; age 1 is the most recently used block and the
    // n blocks of a set always carry the ages 1 to n.
    using CacheSet = std::map<uint64_t, uint64_t>;

    // Requires ways > 0, a power-of-two line size and size > ways * line_size.
    FakeCache(unsigned long ways, unsigned long line_size, unsigned long size);

    // Hit or miss. A probe changes nothing but the burst flag; a miss with
    // bypass does not fill the block.
    bool access(unsigned long address, bool probe, bool bypass);
    // Whether the last access hit the most recently used block of its set.
    bool was_burst_last_access() const { return burst_last_access_; }

    // Whether the block of address is held; changes nothing.
    bool holds(unsigned long address) const;
    unsigned long get_set(unsigned long address) const { return get_set_from_block(address >> offset_bits_); }
    unsigned long get_set_from_block(unsigned long block) const { return block & set_mask_; }

    // Makes block the most recently used; only the blocks younger than it age.
    void update_lru(CacheSet* set, unsigned long block);
    // Removes the least recently used block of a full set and returns it.
    unsigned long evict_victim_line(CacheSet* set);

    unsigned long get_set_number() const { return sets_; }
    unsigned long get_size() const { return size_; }

    friend std::ostream& operator<<(std::ostream& out, const FakeCache& cache);

private:
    unsigned long ways_;
    unsigned long line_size_;
    unsigned long size_;
    unsigned long sets_;
    bool burst_last_access_ = false;
    unsigned long offset_bits_;
    unsigned long set_mask_;
    std::vector<CacheSet> cache_sets_;
};
