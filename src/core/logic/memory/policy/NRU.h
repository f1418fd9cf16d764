#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "core/logic/memory/policy/Policy.h"

namespace sim::logic::memory::policy {

// Not recently used: one flag per way, 1 = not recently used. A victim is
// the first candidate with flag 1; when there is none, every flag is set
// again and the first candidate is taken.
template <typename CacheSet>
class NRU : public Policy<CacheSet> {
    using Base = Policy<CacheSet>;
    using Tag = typename Base::tag_t;
    using CacheLine = typename Base::line_t;

public:
    NRU(CacheSet* set, const Parameters& params) : Base(set, params), nru_bits_(params.size_, 1) {}

    void insert(const Tag& tag, const CacheLine& line) override { nru_bits_[this->place(tag, line)] = 0; }

    void update(const Tag& tag) override { update_way(this->storage_.find(tag)); }

    std::string get_name() const override { return "NRU"; }

    void clear() override
    {
        Base::clear();
        std::fill(nru_bits_.begin(), nru_bits_.end(), 1);
    }

    std::uint64_t get_evict_index(bool clean_only) override
    {
        std::uint64_t candidate_index = this->params_.size_;
        for (std::uint64_t way = 0; way < nru_bits_.size(); ++way) {
            if (!this->is_candidate(way, clean_only)) {
                continue;
            }
            if (nru_bits_[way] == 1) {
                return way;
            }
            if (candidate_index == this->params_.size_) {
                candidate_index = way;
            }
        }
        assert(candidate_index != this->params_.size_);
        std::fill(nru_bits_.begin(), nru_bits_.end(), 1);
        return candidate_index;
    }

    const std::vector<std::uint32_t>& get_bits() const { return nru_bits_; }

protected:
    void update_way(std::size_t way) override { nru_bits_[way] = 0; }

private:
    std::vector<std::uint32_t> nru_bits_;
};

}  // namespace sim::logic::memory::policy
