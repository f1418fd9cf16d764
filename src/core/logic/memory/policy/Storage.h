#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/logic/memory/TagIndex.h"

namespace sim::logic::memory::policy {

// The way table of one policy: one slot per way, mapping the way numbers the
// policies keep their state by to the tags and to the lines in the set.
// Freed slots are handed out again last in, first out; a new table hands out
// slot 0 first, then 1, and so on. A slot keeps only the position of its
// entry in the set: the tag and the line are read from that entry, which
// holds them for as long as the slot is valid (a set frees an entry only
// after its policy has forgotten the tag). An empty slot holds a null
// position. The tag index holds slot numbers and reads the tags through the
// slots.
template <typename Tag, typename CacheSet>
class Storage {
public:
    using position_t = typename CacheSet::iterator;
    using line_t = typename CacheSet::line_t;

    explicit Storage(std::size_t ways) : container_(ways), map_(ways)
    {
        reset_free_indices();
    }

    Storage(const Storage& other)
        : container_(other.container_), free_indices_(other.free_indices_),
          map_(other.container_.size())
    {
        index_valid_slots();
    }

    Storage& operator=(const Storage& other)
    {
        copy_from(other);
        return *this;
    }

    // Puts tag (held at position in the set) into the next free slot.
    std::size_t insert(const Tag& tag, position_t position)
    {
        assert(free_indices_.empty() == false);
        const std::size_t free_index = free_indices_.back();
        free_indices_.pop_back();
        assert(is_valid(free_index) == false);
        assert(position != position_t{} && position->first == tag);
        container_[free_index] = position;
        map_.insert(tag, static_cast<std::uint32_t>(free_index), tag_of());
        return free_index;
    }

    std::size_t find(const Tag& tag) const
    {
        const auto map_iter = map_.find(tag, tag_of());
        assert(map_iter != map_.end());
        return map_iter;
    }

    // The slot of tag, or end() when the table does not hold it.
    std::size_t lookup(const Tag& tag) const
    {
        const std::uint32_t slot = map_.find(tag, tag_of());
        return slot == map_.end() ? end() : slot;
    }
    static constexpr std::size_t end() { return ~std::size_t{0}; }

    const Tag& get_tag(std::size_t index) const
    {
        assert(index < container_.size());
        assert(is_valid(index));
        return container_[index]->first;
    }

    const line_t& get_cache_line(std::size_t index) const
    {
        assert(index < container_.size());
        assert(is_valid(index));
        return container_[index]->second;
    }

    // Frees slot index; it is the next one handed out.
    void remove(std::size_t index)
    {
        assert(index < container_.size());
        assert(is_valid(index));
        map_.erase(container_[index]->first, tag_of());
        container_[index] = position_t{};
        free_indices_.push_back(static_cast<std::uint32_t>(index));
    }

    // Back to the state of a new table with the same number of slots.
    void clear()
    {
        const std::size_t slots = container_.size();
        map_.clear();
        container_.assign(slots, position_t{});
        reset_free_indices();
    }

    bool is_valid(std::size_t index) const { return container_[index] != position_t{}; }
    // Slot index is valid and holds the line at position.
    bool holds(std::size_t index, position_t position) const
    {
        return index < container_.size() && is_valid(index) && container_[index] == position;
    }
    std::size_t size() const { return container_.size(); }
    std::size_t free_slots() const { return free_indices_.size(); }

    // Copies another table's slots; the tag map is rebuilt from the valid
    // slots in index order, a tag keeping the first slot it was found in.
    void copy_from(const Storage& other)
    {
        map_.clear();
        if (&other != this) {
            if (other.container_.size() != container_.size()) {
                map_ = TagIndex<Tag>(other.container_.size());
            }
            container_ = other.container_;
            free_indices_ = other.free_indices_;
        }
        index_valid_slots();
    }

private:
    // The key function of the tag index: the tag a slot holds.
    auto tag_of() const
    {
        return [slots = container_.data()](std::uint32_t slot) -> const Tag& { return slots[slot]->first; };
    }

    void index_valid_slots()
    {
        for (std::size_t index = 0; index < container_.size(); ++index) {
            if (is_valid(index)) {
                map_.insert(container_[index]->first, static_cast<std::uint32_t>(index), tag_of());
            }
        }
    }

    void reset_free_indices()
    {
        free_indices_.clear();
        free_indices_.reserve(container_.size());
        for (std::size_t index = container_.size(); index > 0; --index) {
            free_indices_.push_back(static_cast<std::uint32_t>(index - 1));
        }
    }

    std::vector<position_t> container_;
    std::vector<std::uint32_t> free_indices_;
    TagIndex<Tag> map_;
};

}  // namespace sim::logic::memory::policy
