#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "core/logic/memory/policy/Policy.h"

namespace sim::logic::memory::policy {

// Least recently used: the recency order of the present ways, most recent at
// the front. The order is a doubly linked list threaded through one pair of
// links per way (the way numbers are those of the way table), so a hit finds
// its way with the way table's lookup and relinks it in constant time, and
// no operation allocates.
template <typename CacheSet>
class LRU : public Policy<CacheSet> {
protected:
    using Base = Policy<CacheSet>;
    using Tag = typename Base::tag_t;
    using CacheLine = typename Base::line_t;

public:
    LRU(CacheSet* set, const Parameters& params)
        : Base(set, params), links_(params.size_ + 1)
    {
        forget_order();
    }

    void insert(const Tag& tag, const CacheLine& line) override { link_front(this->place(tag, line)); }

    void update(const Tag& tag) override
    {
        // The way table is this policy's map from tags to recency entries.
        const auto& map_ = this->storage_;
        const auto it = map_.lookup(tag);
        assert(it != map_.end());
        update_way(it);
    }

    void remove(const Tag& tag) override { remove_way(this->storage_.find(tag)); }

    std::string get_name() const override { return "LRU"; }

    // Takes over the other policy's slots; the highest valid way ends most
    // recently used.
    void initialize_from_other_policy(const Base* other) override
    {
        Base::initialize_from_other_policy(other);
        forget_order();
        for (std::uint64_t way = 0; way < this->ways(); ++way) {
            if (this->storage_.is_valid(way)) {
                link_front(way);
            }
        }
    }

    void clear() override
    {
        Base::clear();
        forget_order();
    }

    std::uint64_t get_evict_index(bool clean_only) override
    {
        for (std::uint64_t way = links_[head()].prev_; way != head(); way = links_[way].prev_) {
            if (this->is_candidate(way, clean_only)) {
                return way;
            }
        }
        assert(0);
        return this->ways();
    }

protected:
    void update_way(std::size_t way) override
    {
        unlink(way);
        link_front(way);
    }

    void remove_way(std::size_t way) override
    {
        this->storage_.remove(way);
        unlink(way);
    }

    // Puts way at the most recently used end.
    void link_front(std::uint64_t way) { link_after(head(), way); }
    // Puts way at the least recently used end.
    void link_back(std::uint64_t way) { link_after(links_[head()].prev_, way); }

private:
    // The links of one way; entry ways() heads the list.
    struct Links {
        std::uint32_t prev_;
        std::uint32_t next_;
    };

    std::uint32_t head() const { return static_cast<std::uint32_t>(this->ways()); }

    void link_after(std::uint32_t position, std::uint64_t way)
    {
        const auto at = static_cast<std::uint32_t>(way);
        const std::uint32_t next = links_[position].next_;
        links_[at] = {position, next};
        links_[position].next_ = at;
        links_[next].prev_ = at;
    }

    void unlink(std::uint64_t way)
    {
        const Links links = links_[way];
        links_[links.prev_].next_ = links.next_;
        links_[links.next_].prev_ = links.prev_;
    }

    void forget_order()
    {
        links_[head()] = {head(), head()};
    }

    std::vector<Links> links_;
};

}  // namespace sim::logic::memory::policy
