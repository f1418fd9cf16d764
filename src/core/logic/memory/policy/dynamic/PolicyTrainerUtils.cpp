/*
 * Implements the period counter and the per-probability cost histories that the trainer averages
 * to pick a candidate.
 */
#include "core/logic/memory/policy/dynamic/PolicyTrainerUtils.h"

#include <cassert>

namespace sim::logic::memory::policy::dynamic {

void Counter::increment(std::size_t step)
{
    count_ += step;
    // Crossing the limit flags the period and keeps the overshoot. With limit 3, count 2 and step
    // 2, the count becomes 4, the flag is set, and the count ends at 1.
    if (count_ >= limit_) {
        assert(limit_ > 0);
        reached_limit_ = true;
        count_ %= limit_;
    }
}

void Counter::set_limit(std::size_t limit)
{
    assert(count_ == 0);
    assert(reached_limit_ == false);
    limit_ = limit;
}

void RecordProbability::ListRecords::add(std::uint32_t cost)
{
    assert(max_size_ > 0);
    // A full history drops its oldest cost from the sum before the new cost is added, so sum_
    // always covers exactly the listed values.
    if (values_.size() >= max_size_) {
        sum_ -= values_.front();
        values_.pop_front();
    }
    values_.push_back(cost);
    sum_ += cost;
}

std::uint32_t RecordProbability::ListRecords::average() const
{
    return values_.empty() ? 0 : static_cast<std::uint32_t>(sum_ / values_.size());
}

void RecordProbability::add(double probability, std::uint32_t cost)
{
    auto [entry, added] = lists_.try_emplace(probability);
    if (added) {
        entry->second.max_size_ = max_records_;
    }
    entry->second.add(cost);
}

std::pair<std::uint32_t, double> RecordProbability::get_min() const
{
    std::pair<std::uint32_t, double> minimum{0, 0.0};
    bool first = true;
    for (const auto& [probability, list] : lists_) {
        const std::uint32_t average = list.average();
        // first takes the first list whatever its average, so an average of 0 still replaces the
        // (0, 0) placeholder.
        if (first || average < minimum.first) {
            minimum = {average, probability};
            first = false;
        }
    }
    return minimum;
}

}  // namespace sim::logic::memory::policy::dynamic
