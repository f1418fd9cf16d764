#pragma once

#include <cassert>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/logic/memory/policy/Policy.h"
#include "core/logic/memory/policy/RandomSource.h"

namespace sim::logic::memory::policy {

// Random replacement: a victim is the first candidate of a fresh uniform
// permutation of the ways, drawn from the policy's own engine. The victim is
// remembered until its line leaves, so an inspection and the eviction that
// follows name the same way.
template <typename CacheSet>
class Random : public Policy<CacheSet> {
    using Base = Policy<CacheSet>;
    using Tag = typename Base::tag_t;
    using CacheLine = typename Base::line_t;

public:
    Random(CacheSet* set, const Parameters& params)
        : Base(set, params), random_engine_(seed_from_device()), way_order_(params.size_)
    {
        std::iota(way_order_.begin(), way_order_.end(), 0);
    }

    void insert(const Tag& tag, const CacheLine& line) override { this->place(tag, line); }
    void update(const Tag&) override {}

    void remove(const Tag& tag) override
    {
        if (victim_chosen_ && this->storage_.find(tag) == chosen_way_) {
            forget_victim();
        }
        Base::remove(tag);
    }

    void clear() override
    {
        forget_victim();
        Base::clear();
    }

    std::string get_name() const override { return "Random"; }

    std::uint64_t get_evict_index(bool clean_only) override
    {
        if (victim_chosen_) {
            return chosen_way_;
        }
        shuffle();
        std::size_t index = static_cast<std::size_t>(-1);
        for (const std::uint64_t way : way_order_) {
            if (this->is_candidate(way, clean_only)) {
                index = way;
                break;
            }
        }
        assert(index != (size_t)-1);
        victim_chosen_ = true;
        chosen_way_ = index;
        return index;
    }

    // Reseeds the engine, for reproducible runs of a test.
    void seed(std::uint64_t value) { random_engine_.seed(value); }

protected:
    void update_way(std::size_t) override {}

private:
    // Fisher-Yates over the way order.
    void shuffle()
    {
        for (std::size_t last = way_order_.size(); last > 1; --last) {
            std::swap(way_order_[last - 1], way_order_[draw_below(random_engine_, last)]);
        }
    }

    void forget_victim()
    {
        victim_chosen_ = false;
        chosen_way_ = 0;
    }

    MinStdEngine random_engine_;
    std::vector<std::uint64_t> way_order_;
    bool victim_chosen_ = false;
    std::uint64_t chosen_way_ = 0;
};

}  // namespace sim::logic::memory::policy
