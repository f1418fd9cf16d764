#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/logic/memory/policy/Policy.h"

namespace sim::logic::memory {

// One set of a set-associative cache: the lines present, one spare entry per
// free way (built in advance), a tag map and the set's replacement policy.
// Entries move between the two lists by relinking, never by allocating, so
// positions in the contents stay valid while a line stays in the set.
template <typename Tag, typename Line>
class CacheSet {
public:
    using tag_t = Tag;
    using line_t = Line;
    using value_type = std::pair<tag_t, line_t>;
    using list_t = std::list<value_type>;
    using iterator = typename list_t::iterator;
    using policy_t = policy::Policy<CacheSet>;

    explicit CacheSet(std::size_t ways) : size_(ways), free_(ways) { map_.reserve(ways); }

    // Takes over every entry and the policy, which is re-pointed to this set;
    // positions held by the policy stay valid since list nodes do not move.
    CacheSet(CacheSet&& other)
        : size_(other.size_),
          contents_(std::move(other.contents_)),
          free_(std::move(other.free_)),
          map_(std::move(other.map_)),
          policy_(std::move(other.policy_))
    {
        if (policy_) {
            policy_->rebind_set(this);
        }
    }

    CacheSet(const CacheSet&) = delete;
    CacheSet& operator=(const CacheSet&) = delete;
    CacheSet& operator=(CacheSet&&) = delete;

    void reset_policy(std::unique_ptr<policy_t> policy) { policy_ = std::move(policy); }
    policy_t* get_policy() const { return policy_.get(); }

    // False when the set is full; otherwise the policy places the line.
    bool insert(const tag_t& tag, const line_t& line)
    {
        if (is_full()) {
            return false;
        }
        policy_->insert(tag, line);
        return true;
    }

    // Moves the first spare entry, holding (tag, line), just before position.
    // Refused (false, null position) when the set is full or holds the tag.
    std::pair<bool, iterator> insert_and_get_iterator(iterator position, const tag_t& tag,
                                                      const line_t& line)
    {
        if (free_.empty()) {
            return {false, iterator{}};
        }
        const auto [slot, added] = map_.emplace(tag, free_.begin());
        if (!added) {
            return {false, iterator{}};
        }
        free_.front().first = tag;
        free_.front().second = line;
        contents_.splice(position, free_, free_.begin());
        return {true, slot->second};
    }

    iterator find(const tag_t& tag)
    {
        const auto found = map_.find(tag);
        return found == map_.end() ? contents_.end() : found->second;
    }

    bool contains(const tag_t& tag) const { return map_.count(tag) != 0; }

    iterator end() { return contents_.end(); }
    bool is_full() const { return free_.empty(); }
    std::size_t get_free_size() const { return free_.size(); }
    std::size_t get_size() const { return size_; }
    list_t& get_contents() { return contents_; }
    const list_t& get_contents() const { return contents_; }

    // The policy forgets the tag and its entry becomes spare; an absent tag
    // changes nothing.
    void remove(const tag_t& tag)
    {
        if (contains(tag)) {
            policy_->remove(tag);
            free_entry(tag);
        }
    }

    // Turns the tag's entry back into a spare way without telling the policy
    // (the caller has already made the policy forget it). The freed entry is
    // the next one reused. False when the tag is absent.
    bool free_entry(const tag_t& tag)
    {
        const auto found = map_.find(tag);
        if (found == map_.end()) {
            return false;
        }
        free_.splice(free_.begin(), contents_, found->second);
        map_.erase(found);
        return true;
    }

    // Every way becomes spare, holding a default entry again, and the policy
    // forgets every line.
    void flush()
    {
        free_.splice(free_.end(), contents_);
        for (value_type& entry : free_) {
            entry = value_type{};
        }
        if (policy_) {
            policy_->clear();
        }
        map_.clear();
    }

private:
    // Destroyed in reverse: the policy first, then the map, spares and lines.
    std::size_t size_;
    list_t contents_;
    list_t free_;
    std::unordered_map<tag_t, iterator> map_;
    std::unique_ptr<policy_t> policy_;
};

}  // namespace sim::logic::memory
