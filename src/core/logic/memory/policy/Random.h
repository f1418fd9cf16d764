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

    void remove(const Tag& tag) override { remove_way(this->storage_.find(tag)); }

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
        for (const std::uint32_t way : way_order_) {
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

    // The remembered victim is forgotten when its line leaves.
    void remove_way(std::size_t way) override
    {
        if (victim_chosen_ && way == chosen_way_) {
            forget_victim();
        }
        this->storage_.remove(way);
    }

private:
    // Fisher-Yates over the way order. The engine works on a local copy,
    // which the stores into the way order cannot alias.
    void shuffle()
    {
        MinStdEngine engine = random_engine_;
        std::uint32_t* const order = way_order_.data();
        for (std::size_t last = way_order_.size(); last > 1; --last) {
            std::swap(order[last - 1], order[draw_below(engine, last)]);
        }
        random_engine_ = engine;
    }

    void forget_victim()
    {
        victim_chosen_ = false;
        chosen_way_ = 0;
    }

    MinStdEngine random_engine_;
    // Way numbers fit in 32 bits, as the factory takes them.
    std::vector<std::uint32_t> way_order_;
    bool victim_chosen_ = false;
    std::uint64_t chosen_way_ = 0;
};

}  // namespace sim::logic::memory::policy
