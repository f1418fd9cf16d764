#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/engine/TaskDependence.h"
#include "core/logic/memory/CacheSet.h"
#include "core/logic/memory/LineTraits.h"
#include "core/logic/memory/policy/Policy-impl.h"
#include "core/logic/memory/policy/SetDueling.h"
#include "core/logic/memory/policy/dynamic/PolicyTrainer.h"
#include "core/utils/Log.h"
#include "core/utils/PooledAllocator.h"

namespace sim::logic::memory {

// Set-associative storage: an array of sets, each with its own replacement
// policy, a per-set hit counter and an optional queue of dirty lines waiting
// for write-back. Set dueling and the policy trainer decide the policies.
template <typename CacheSet>
class Cache {
public:
    using tag_t = typename CacheSet::tag_t;
    using line_t = typename CacheSet::line_t;
    using entry_t = std::pair<tag_t, line_t>;
    using policy_t = policy::Policy<CacheSet>;
    using set_dueling_t = policy::SetDueling<CacheSet, Cache>;
    using trainer_t = policy::dynamic::PolicyTrainer<CacheSet, Cache>;

    // size in lines; config is the cache's policy section.
    Cache(engine::Simulator& simulator, std::uint64_t size, std::uint64_t ways, std::uint64_t line_size,
          bool track_dirty, const engine::Config& config);
    ~Cache() = default;

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The stored line, or null when absent. A hit is counted, and reported
    // to the set's policy when update is set.
    line_t* access(const tag_t& tag, bool update = true)
    {
        const std::size_t index = set_index(tag);
        CacheSet& set = sets_[index];
        const auto found = set.find(tag);
        if (found == set.end()) {
            return nullptr;
        }
        ++set_hits_[index];
        if (update) {
            set.get_policy()->update_at(found, tag);
        }
        return &found->second;
    }

    // False when the tag's set is full; the tag must not be present.
    bool insert(const tag_t& tag, const line_t& line)
    {
        CacheSet& set = sets_[set_index(tag)];
        if (!set.insert(tag, line)) {
            return false;
        }
        if constexpr (has_dirty_v<line_t>) {
            if (track_dirty_ && line.dirty()) {
                queue_dirty(tag, line);
            }
        }
        return true;
    }

    // The victim of the tag's full set, which frees its way.
    entry_t evict(const tag_t& tag, bool clean_only = false)
    {
        const std::size_t set = set_index(tag);
        assert(sets_[set].is_full() == true);
        entry_t victim = sets_[set].get_policy()->evict(clean_only);
        sets_[set].free_entry(victim.first);
        if (track_dirty_) {
            drop_dirty(victim.first);
        }
        return victim;
    }

    // The set's entry that evict would take next; nothing leaves the set.
    const entry_t* inspect_evict(const tag_t& tag, bool clean_only = false)
    {
        return sets_[set_index(tag)].get_policy()->inspect_evict(clean_only);
    }

    // The tag leaves the dirty-line queue and, when present, the set.
    bool remove(const tag_t& tag)
    {
        if (track_dirty_) {
            drop_dirty(tag);
        }
        sets_[set_index(tag)].remove(tag);
        return true;
    }

    // The tag's set has a free way or a line that is not locked.
    bool can_evict(const tag_t& tag) const
    {
        const CacheSet& set = sets_[set_index(tag)];
        if (!set.is_full()) {
            return true;
        }
        for (const auto& entry : set.get_contents()) {
            if (!entry.second.locked()) {
                return true;
            }
        }
        return false;
    }

    bool is_full(const tag_t& tag) const { return sets_[set_index(tag)].is_full(); }

    std::size_t get_set_free_size(std::size_t set) const
    {
        assert(set < sets_.size());
        return sets_[set].get_free_size();
    }

    // The stored line takes the given line's state; false when it had it.
    bool mark_line(const tag_t& tag, const line_t& line)
    {
        line_t& stored = present_line(tag);
        if (stored.state_ == line.state_) {
            return false;
        }
        stored.state_ = line.state_;
        return true;
    }

    // Marks the line dirty and queues it for write-back (once) when tracking.
    bool mark_as_dirty(const tag_t& tag)
    {
        const bool changed = mark_line(tag, line_t(line_t::state_t::DIRTY, runtime::NON_IN_OUT, 0));
        if (changed && track_dirty_) {
            queue_dirty(tag, present_line(tag));
        }
        return changed;
    }

    bool mark_as_clean(const tag_t& tag)
    {
        return mark_line(tag, line_t(line_t::state_t::VALID, runtime::NON_IN_OUT, 0));
    }

    std::uint32_t get_num_sets() const { return num_sets_; }
    std::uint32_t get_set_size() const { return set_size_; }
    std::vector<CacheSet>& get_sets() { return sets_; }
    const std::vector<CacheSet>& get_sets() const { return sets_; }
    std::uint32_t get_set_hits(std::size_t set) const { return set_hits_.at(set); }

    bool has_dirty_lines() const { return !dirty_lines_.empty(); }

    // The oldest dirty line, removed from the queue; the queue is not empty.
    entry_t pop_dirty_line()
    {
        assert(!dirty_lines_.empty());
        entry_t oldest = dirty_lines_.front();
        dirty_index_.erase(oldest.first);
        dirty_lines_.pop_front();
        return oldest;
    }

    // Empties every set. The dirty-line queue goes too: its lines are gone.
    void flush()
    {
        for (CacheSet& set : sets_) {
            set.flush();
        }
        dirty_lines_.clear();
        dirty_index_.clear();
    }

    set_dueling_t* get_set_dueling() const { return set_dueling_.get(); }
    trainer_t* get_policy_trainer() const { return policy_trainer_.get(); }

    // The set a tag lives in.
    std::size_t set_index(const tag_t& tag) const
    {
        const auto line_number = static_cast<std::uint32_t>(static_cast<std::uint64_t>(tag) >> offset_bits_);
        return line_number % num_sets_;
    }

private:
    static void check_geometry(std::uint64_t size, std::uint64_t ways);

    line_t& present_line(const tag_t& tag)
    {
        const std::size_t set = set_index(tag);
        assert(set < sets_.size());
        const auto found = sets_[set].find(tag);
        assert(sets_[set].find(tag) != sets_[set].end());
        return found->second;
    }

    void queue_dirty(const tag_t& tag, const line_t& line)
    {
        if (dirty_index_.count(tag) != 0) {
            return;
        }
        dirty_lines_.emplace_back(tag, line);
        dirty_index_.emplace(tag, std::prev(dirty_lines_.end()));
    }

    void drop_dirty(const tag_t& tag)
    {
        const auto found = dirty_index_.find(tag);
        if (found != dirty_index_.end()) {
            dirty_lines_.erase(found->second);
            dirty_index_.erase(found);
        }
    }

    // Declared so that destruction runs: trainer, set dueling, dirty-line
    // queue, hit counters, sets.
    std::vector<CacheSet> sets_;
    std::vector<std::uint32_t> set_hits_;
    // Lines come and go on every dirty fill or write-back: nodes are pooled.
    using dirty_list_t = std::list<entry_t, utils::PooledAllocator<entry_t>>;
    dirty_list_t dirty_lines_;
    // Where each queued tag stands in dirty_lines_: a tag is queued once.
    std::unordered_map<tag_t, typename dirty_list_t::iterator, std::hash<tag_t>, std::equal_to<tag_t>,
                       utils::PooledAllocator<std::pair<const tag_t, typename dirty_list_t::iterator>>>
        dirty_index_;
    std::uint32_t num_sets_ = 0;
    std::uint32_t set_size_ = 0;
    std::uint32_t offset_bits_ = 0;
    bool track_dirty_ = false;
    std::unique_ptr<set_dueling_t> set_dueling_;
    std::unique_ptr<trainer_t> policy_trainer_;
    engine::Simulator* simulator_ = nullptr;
};

template <typename CacheSet>
void Cache<CacheSet>::check_geometry(std::uint64_t size, std::uint64_t ways)
{
    if (size == 0 || ways == 0) {
        std::cerr << "[ERROR] Cache needs at least one line and one way, but has " << size << " lines and " << ways
                  << " ways." << std::endl;
        utils::fatal_exit(-1);
    }
    const std::uint64_t num_sets = size / ways + (size % ways != 0 ? 1 : 0);
    if (ways > std::numeric_limits<std::uint32_t>::max() || num_sets > std::numeric_limits<std::uint32_t>::max()) {
        std::cerr << "[ERROR] Cache of " << size << " lines and " << ways
                  << " ways is too large: sets and ways have to fit in 32 bits." << std::endl;
        utils::fatal_exit(-1);
    }
}

template <typename CacheSet>
Cache<CacheSet>::Cache(engine::Simulator& simulator, std::uint64_t size, std::uint64_t ways,
                       std::uint64_t line_size, bool track_dirty, const engine::Config& config)
{
    check_geometry(size, ways);
    num_sets_ = static_cast<std::uint32_t>(size / ways + (size % ways != 0 ? 1 : 0));
    set_size_ = static_cast<std::uint32_t>(ways);
    track_dirty_ = track_dirty;
    const engine::Config& simulator_config = simulator.get_config();
    set_dueling_ = set_dueling_t::Create(this, num_sets_, config);
    policy_trainer_ = trainer_t::Create(this, config, simulator_config);
    simulator_ = &simulator;
    if (line_size == 0 || (line_size & (line_size - 1)) != 0) {
        std::cerr << "[ERROR] Cache line size should be a power of 2." << std::endl;
        utils::fatal_exit(-1);
    }
    while ((std::uint64_t{1} << offset_bits_) < line_size) {
        ++offset_bits_;
    }

    // Room for every set first: a set never moves once built.
    sets_.reserve(num_sets_);
    set_hits_.reserve(num_sets_);
    const bool configured = simulator_config.is_valid() && config.is_valid();
    // Sets of one configuration name have equal configurations: their
    // policies share what is read from it.
    std::unordered_map<std::string, policy::SharedPolicyParameters> shared_parameters;
    for (std::uint32_t set = 0; set < num_sets_; ++set) {
        CacheSet& new_set = sets_.emplace_back(ways);
        engine::Config set_config;
        std::string name;
        if (configured) {
            name = set_dueling_->enabled_ ? set_dueling_->get_set_policy(set)
                                          : config.get_value<std::string>("Global", "default-policy");
            set_config = engine::Config(simulator_config, name);
            policy_t::populate_cache_config_runtime_info(set_config, simulator_config, size * line_size);
            policy_t::policy_config_register_.add(name, set_config);
        } else {
            set_config.add_value("LRU", "type", "Global");
        }
        set_config.add_value(ways, "size", "Global");
        new_set.reset_policy(policy::create_policy(&new_set, set_size_, set_config, shared_parameters[name]));
        set_hits_.push_back(0);
    }
    if (policy_trainer_) {
        policy_trainer_->init_policies();
    }
}

}  // namespace sim::logic::memory
