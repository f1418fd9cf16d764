#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/engine/Config.h"
#include "core/logic/memory/LineTraits.h"
#include "core/logic/memory/policy/types-impl.h"
#include "core/logic/memory/policy/types.h"
#include "core/utils/NonCopyable.h"

namespace sim::logic::memory::policy {

// Construction parameters every policy has: the number of ways of its set.
struct Parameters {
    explicit Parameters(std::uint64_t size = 0) : size_(size) {}
    virtual ~Parameters() = default;
    Parameters(const Parameters&) = default;
    Parameters& operator=(const Parameters&) = default;

    std::uint64_t size_;
};

// The set configurations seen so far, by policy name; the first one
// registered under a name stays.
class PolicyConfigRegister {
public:
    // True when the name was new and a copy of config is now kept under it.
    bool add(std::string name, const engine::Config& config);
    // The configuration kept under name; a name never added is fatal.
    engine::Config get(std::string name) const;

private:
    std::unordered_map<std::string, engine::Config> configs_;
};

// Appends the per-benchmark SRRIP probabilities of the global configuration's
// section "SRRIP_<benchmark>" to a set configuration that asks for them.
void inject_per_benchmark_config(engine::Config& set_config, const engine::Config& global_config,
                                 std::uint64_t cache_bytes);

// The replacement policy of one cache set. The set owns its policy; the
// policy keeps a way table (storage_) whose slot numbers are the ways that
// the concrete policies keep their own state by.
template <typename CacheSet>
class Policy : private utils::NonCopyable {
public:
    using tag_t = typename CacheSet::tag_t;
    using line_t = typename CacheSet::line_t;
    using iterator = typename CacheSet::iterator;
    using entry_t = typename CacheSet::value_type;

    Policy(CacheSet* set, const Parameters& params) : set_(set), params_(params), storage_(params.size_)
    {
        assert(set != nullptr);
        storage_.bind_set(set);
    }
    virtual ~Policy() = default;

    // Places a new line in the set; the set has room and lacks the tag.
    virtual void insert(const tag_t& tag, const line_t& line) = 0;
    // A hit on a present tag.
    virtual void update(const tag_t& tag) = 0;
    // A hit on the line at position, which holds tag: the same as
    // update(tag). The set and the way table hand out their entries in step
    // (both reuse the most recently freed one first, and both start again
    // from the first after a flush), so the way usually has the entry's own
    // number; when the table confirms that, no tag lookup is needed.
    void update_at(iterator position, const tag_t& tag)
    {
        const std::size_t way = set_->get_entry_number(position);
        if (storage_.holds(way, position)) {
            update_way(way);
        } else {
            update(tag);
        }
    }
    // Chooses a victim and forgets it; the set still holds the returned
    // entry until the caller frees it.
    virtual entry_t evict(bool clean_only);
    // The set's entry that evict would choose; nothing is forgotten.
    virtual const entry_t* inspect_evict(bool clean_only);
    // Forgets a tag the policy holds.
    virtual void remove(const tag_t& tag);
    virtual std::string get_name() const = 0;
    // Takes over the lines of another policy of the same set.
    virtual void initialize_from_other_policy(const Policy* other);
    // Forgets every line.
    virtual void clear();
    // The way of the victim; the set holds at least one candidate.
    virtual std::uint64_t get_evict_index(bool clean_only) = 0;

    // Builds the policy that the configuration's "type" names (the factory,
    // defined with the concrete policies in Policy-impl.h).
    static std::unique_ptr<Policy> Create(CacheSet* set, std::uint32_t ways, const engine::Config& config);

    static void populate_cache_config_runtime_info(engine::Config& set_config,
                                                   const engine::Config& global_config,
                                                   std::uint64_t cache_bytes)
    {
        inject_per_benchmark_config(set_config, global_config, cache_bytes);
    }

    // One register per cache-set type.
    inline static PolicyConfigRegister policy_config_register_;

    // Points the policy at the set that took it over when a set moved.
    void rebind_set(CacheSet* set)
    {
        assert(set != nullptr);
        set_ = set;
        storage_.bind_set(set);
    }

    const Storage<tag_t, CacheSet>& get_storage() const { return storage_; }

protected:
    // A hit on the line of a valid way; by default, update with its tag.
    virtual void update_way(std::size_t way) { update(storage_.get_tag(way)); }
    // Forgets the line of a valid way; by default, remove with its tag. A
    // policy that keeps its state by way overrides it to save the lookup.
    virtual void remove_way(std::size_t way) { remove(storage_.get_tag(way)); }

    // The common first steps of insert: the set puts the line at the front
    // of its contents and the way table gives it a way.
    std::size_t place(const tag_t& tag, const line_t& line)
    {
        auto& contents = set_->get_contents();
        const auto success_and_iterator = set_->insert_and_get_iterator(contents.begin(), tag, line);
        assert(success_and_iterator.first == true);
        return storage_.insert(tag, success_and_iterator.second);
    }

    // A way may be named as victim: it holds a line that is not locked and,
    // for a clean victim, not dirty.
    bool is_candidate(std::size_t way, bool clean_only) const
    {
        return storage_.is_valid(way) && is_victim_candidate(storage_.get_cache_line(way), clean_only);
    }

    std::size_t ways() const { return params_.size_; }

    CacheSet* set_;
    Parameters params_;
    Storage<tag_t, CacheSet> storage_;
};

template <typename CacheSet>
typename Policy<CacheSet>::entry_t Policy<CacheSet>::evict(bool clean_only)
{
    const std::uint64_t index = get_evict_index(clean_only);
    // The way table holds the victim's position in the set; the set's tag
    // map must agree with it.
    const iterator retval = storage_.get_position(index);
    const tag_t evicted_tag = retval->first;
    assert(retval != this->set_->get_contents().end());
    assert(retval->first == evicted_tag);
    assert(retval == set_->find(evicted_tag));
    remove_way(index);
    return *retval;
}

template <typename CacheSet>
const typename Policy<CacheSet>::entry_t* Policy<CacheSet>::inspect_evict(bool clean_only)
{
    const std::uint64_t index = get_evict_index(clean_only);
    const iterator found = set_->find(storage_.get_tag(index));
    return found == set_->end() ? nullptr : &*found;
}

template <typename CacheSet>
void Policy<CacheSet>::remove(const tag_t& tag)
{
    storage_.remove(storage_.find(tag));
}

template <typename CacheSet>
void Policy<CacheSet>::initialize_from_other_policy(const Policy* other)
{
    storage_.copy_from(other->storage_);
}

template <typename CacheSet>
void Policy<CacheSet>::clear()
{
    storage_.clear();
}

}  // namespace sim::logic::memory::policy
