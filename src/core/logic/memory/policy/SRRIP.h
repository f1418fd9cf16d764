#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/TaskDependence.h"
#include "core/logic/memory/policy/Policy.h"
#include "core/logic/memory/policy/RandomSource.h"

namespace sim::logic::memory::policy {

// Per dependence kind, a list whose entry 0 is the default and whose later
// entries come from the per-kind keys (see srrip_pick for how a task type
// selects an entry).
using insert_policy_table_t = std::unordered_map<runtime::task_dep_t, std::vector<insert_policy_t>>;
using brrip_probability_table_t = std::unordered_map<runtime::task_dep_t, std::vector<float>>;

struct SRRIP_Parameters : public Parameters {
    explicit SRRIP_Parameters(std::uint64_t size) : Parameters(size) {}

    // The four kinds with [brrip_long_probability or 1], extended by the
    // values of the kinds' "_prob" keys.
    static brrip_probability_table_t init_brrip_probs(const engine::Config& config);
    // The four kinds with [insert_policy], extended by the values of the
    // kinds' "_ip" keys. Unknown names end the run with status 1.
    static insert_policy_table_t init_IPs(const engine::Config& config);

    std::uint8_t rrpv_width_ = 0;
    hit_promotion_policy_t hit_promotion_policy_ = HIT_PRIORITY;
    // The tables are shared by every set built from these parameters, and
    // never changed while shared (a set that changes its probabilities
    // takes its own copy first).
    std::shared_ptr<const insert_policy_table_t> insert_policies_ = std::make_shared<const insert_policy_table_t>();
    std::shared_ptr<brrip_probability_table_t> brrip_long_probabilities_ =
        std::make_shared<brrip_probability_table_t>();
    bool seed_given_ = false;
    float rnd_seed_ = 0.0F;
};

// The entry of a list for task type t: a list of 1 or 2 entries gives its
// last entry for every t, a longer one gives entry t; null when t is beyond
// such a longer list.
template <typename T>
const T* srrip_pick(const std::vector<T>& list, std::uint64_t task_type)
{
    if (list.size() <= 2) {
        return list.empty() ? nullptr : &list.back();
    }
    return task_type < list.size() ? &list[task_type] : nullptr;
}

// Fatal reports of SRRIP (status 1).
[[noreturn]] void srrip_width_error(unsigned width);
[[noreturn]] void srrip_no_insert_policy(std::uint64_t task_type, runtime::task_dep_t kind);
[[noreturn]] void srrip_no_probability(std::uint64_t task_type, runtime::task_dep_t kind);
[[noreturn]] void srrip_unknown_kind(runtime::task_dep_t kind);
[[noreturn]] void srrip_bad_insert_policy(const std::string& name, unsigned value);
void srrip_print_probabilities(const brrip_probability_table_t& table);

// Static re-reference interval prediction. Every way holds an RRPV; the
// first candidate at the distant value is the victim, and when none is there
// every way ages until the oldest candidate reaches it.
template <typename CacheSet>
class SRRIP : public Policy<CacheSet> {
    using Base = Policy<CacheSet>;
    using Tag = typename Base::tag_t;
    using CacheLine = typename Base::line_t;

public:
    struct rri_values_t {
        std::uint32_t distant_;
        std::uint32_t long_;
        std::uint32_t immediate_;
    };

    SRRIP(CacheSet* set, const SRRIP_Parameters& params)
        : Base(set, params),
          rrpv_width_(checked_width(params.rrpv_width_)),
          kRRI_(rri_values(rrpv_width_)),
          rrpv_(params.size_, kRRI_.distant_),
          hit_promotion_policy_(params.hit_promotion_policy_),
          insert_policies_(params.insert_policies_),
          brrip_long_probabilities_(params.brrip_long_probabilities_)
    {
        if (!seed_set_ && params.seed_given_) {
            seed_set_ = true;
            random_generator_.seed(static_cast<std::uint64_t>(params.rnd_seed_));
        }
        static bool printed = false;
        if (!printed) {
            srrip_print_probabilities(*brrip_long_probabilities_);
            printed = true;
        }
    }

    void insert(const Tag& tag, const CacheLine& line) override
    {
        const std::uint64_t way = this->place(tag, line);
        const runtime::task_dep_t kind = line.get_dep_type();
        const std::uint64_t task_type = line_task_type(line);
        const auto ip_list = insert_policies_->find(kind);
        if (ip_list == insert_policies_->end()) {
            srrip_unknown_kind(kind);
        }
        const insert_policy_t* ip = srrip_pick(ip_list->second, task_type);
        if (ip == nullptr) {
            srrip_no_insert_policy(task_type, kind);
        }
        rrpv_[way] = insertion_value(*ip, kind, task_type);
    }

    void update(const Tag& tag) override { update_way(this->storage_.find(tag)); }

    std::string get_name() const override { return "SRRIP"; }

    // Forgets every line; every way is distant again, as in a new set.
    void clear() override
    {
        Base::clear();
        std::fill(rrpv_.begin(), rrpv_.end(), kRRI_.distant_);
    }

    std::uint64_t get_evict_index(bool clean_only) override
    {
        // The largest RRPV among the candidates, and the first way holding it
        // (none, the way count, until a candidate is seen).
        struct {
            bool valid_ = false;
            std::uint32_t val_ = 0;
        } max;
        struct {
            std::uint64_t index_;
        } candidate{this->params_.size_};
        for (std::uint64_t way = 0; way < rrpv_.size(); ++way) {
            if (!this->is_candidate(way, clean_only)) {
                continue;
            }
            if (rrpv_[way] == kRRI_.distant_) {
                return way;
            }
            if (!max.valid_ || rrpv_[way] > max.val_) {
                max = {true, rrpv_[way]};
                candidate.index_ = way;
            }
        }
        assert(max.valid_);
        assert(kRRI_.distant_ > max.val_);
        assert(candidate.index_ != this->params_.size_);
        const std::uint64_t step = kRRI_.distant_ - max.val_;
        for (std::uint32_t& rrpv : rrpv_) {
            rrpv = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(kRRI_.distant_, std::uint64_t{rrpv} + step));
        }
        return candidate.index_;
    }

    // The trainer's way of changing the BRRIP long probability of a task
    // type: entry t of every kind's list, lengthened with zeros as needed.
    // A table shared with other sets is copied first: only this set changes.
    void set_brrip_long_probability(std::uint16_t task_type, double probability)
    {
        if (brrip_long_probabilities_.use_count() > 1) {
            brrip_long_probabilities_ = std::make_shared<brrip_probability_table_t>(*brrip_long_probabilities_);
        }
        for (auto& [kind, list] : *brrip_long_probabilities_) {
            if (list.size() <= task_type) {
                list.resize(std::size_t{task_type} + 1, 0.0F);
            }
            list[task_type] = static_cast<float>(probability);
        }
    }

    const rri_values_t& get_rri_values() const { return kRRI_; }
    const std::vector<std::uint32_t>& get_rrpvs() const { return rrpv_; }
    std::vector<std::uint32_t>& access_rrpvs() { return rrpv_; }
    const brrip_probability_table_t& get_brrip_long_probabilities() const { return *brrip_long_probabilities_; }

    // Shared by every SRRIP set of this line kind; reseeded at most once,
    // by the first set built with rnd_seed.
    inline static MinStdEngine random_generator_{seed_from_device()};
    inline static UniformFloat random_distribution_{0.0F, 1.0F};
    inline static bool seed_set_ = false;

protected:
    void update_way(std::size_t way) override
    {
        std::uint32_t& rrpv = rrpv_[way];
        if (hit_promotion_policy_ == HIT_PRIORITY) {
            rrpv = kRRI_.immediate_;
        } else if (hit_promotion_policy_ == FREQUENCY_PRIORITY && rrpv != kRRI_.immediate_) {
            --rrpv;
        }
    }

private:
    static std::uint8_t checked_width(std::uint8_t width)
    {
        if (width == 0 || width > 32) {
            srrip_width_error(width);
        }
        return width;
    }

    static rri_values_t rri_values(std::uint8_t width)
    {
        const std::uint64_t distant = (std::uint64_t{1} << width) - 1;
        return {static_cast<std::uint32_t>(distant), static_cast<std::uint32_t>(distant - 1), 0};
    }

    std::uint32_t insertion_value(insert_policy_t ip, runtime::task_dep_t kind, std::uint64_t task_type)
    {
        switch (ip) {
        case LONG:
            return kRRI_.long_;
        case DISTANT:
            return kRRI_.distant_;
        case IMMEDIATE:
            return kRRI_.immediate_;
        case BIMODAL: {
            const float* probability = srrip_pick(brrip_long_probabilities_->at(kind), task_type);
            if (probability == nullptr) {
                srrip_no_probability(task_type, kind);
            }
            const float draw = random_distribution_(random_generator_);
            return *probability > draw ? kRRI_.long_ : kRRI_.distant_;
        }
        }
        srrip_bad_insert_policy(get_name(), ip);
    }

    std::uint8_t rrpv_width_;
    rri_values_t kRRI_;
    std::vector<std::uint32_t> rrpv_;
    hit_promotion_policy_t hit_promotion_policy_;
    std::shared_ptr<const insert_policy_table_t> insert_policies_;
    // Shared with the other sets of the same parameters until changed.
    std::shared_ptr<brrip_probability_table_t> brrip_long_probabilities_;
};

}  // namespace sim::logic::memory::policy
