#pragma once

#include <cassert>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>

#include "core/logic/memory/policy/Policy.h"

namespace sim::logic::memory::policy {

// Least recently used: the recency list holds the ways of the present tags,
// most recent at the front. List nodes are taken from a pool of one node per
// way and given back on removal, so no operation allocates a list node.
template <typename CacheSet>
class LRU : public Policy<CacheSet> {
protected:
    using Base = Policy<CacheSet>;
    using Tag = typename Base::tag_t;
    using CacheLine = typename Base::line_t;
    using recency_list_t = std::list<std::uint64_t>;
    using recency_iterator = typename recency_list_t::iterator;

public:
    LRU(CacheSet* set, const Parameters& params) : Base(set, params), spare_nodes_(params.size_)
    {
        map_.reserve(params.size_);
    }

    void insert(const Tag& tag, const CacheLine& line) override
    {
        link(tag, this->place(tag, line), recency_list_.begin());
    }

    void update(const Tag& tag) override
    {
        const auto it = map_.find(tag);
        assert(it != map_.end());
        recency_list_.splice(recency_list_.begin(), recency_list_, it->second);
    }

    void remove(const Tag& tag) override
    {
        Base::remove(tag);
        const auto it = map_.find(tag);
        assert(it != map_.end());
        spare_nodes_.splice(spare_nodes_.begin(), recency_list_, it->second);
        map_.erase(it);
    }

    std::string get_name() const override { return "LRU"; }

    // Takes over the other policy's slots; the highest valid way ends most
    // recently used.
    void initialize_from_other_policy(const Base* other) override
    {
        Base::initialize_from_other_policy(other);
        forget_order();
        for (std::uint64_t way = 0; way < this->ways(); ++way) {
            if (this->storage_.is_valid(way)) {
                link(this->storage_.get_tag(way), way, recency_list_.begin());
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
        for (auto it = recency_list_.rbegin(); it != recency_list_.rend(); ++it) {
            if (this->is_candidate(*it, clean_only)) {
                return *it;
            }
        }
        assert(0);
        return this->ways();
    }

protected:
    // Puts way, holding tag, just before position in the recency list.
    void link(const Tag& tag, std::uint64_t way, recency_iterator position)
    {
        assert(!spare_nodes_.empty());
        spare_nodes_.front() = way;
        recency_list_.splice(position, spare_nodes_, spare_nodes_.begin());
        map_.emplace(tag, std::prev(position));
    }

    void forget_order()
    {
        spare_nodes_.splice(spare_nodes_.end(), recency_list_);
        map_.clear();
    }

    recency_list_t recency_list_;
    std::unordered_map<Tag, recency_iterator> map_;

private:
    recency_list_t spare_nodes_;
};

}  // namespace sim::logic::memory::policy
