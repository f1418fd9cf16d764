#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>


namespace sim::logic::memory::policy {

// The way table of one policy: one slot per way, mapping the way numbers the
// policies keep their state by to the tags and to the lines in the set.
// Freed slots are handed out again last in, first out; a new table hands out
// slot 0 first, then 1, and so on. A slot keeps only the position of its
// entry in the set: the tag and the line are read from that entry, which
// holds them for as long as the slot is valid (a set frees an entry only
// after its policy has forgotten the tag). An empty slot holds a null
// position. The table keeps no tag index of its own: a tag's slot is
// looked up through the set's index, whose entry numbers the slots usually
// equal (the set and the table hand out their entries in step, last freed
// first), and only when that guess misses are the slots searched in order.
template <typename Tag, typename CacheSet>
class Storage {
public:
    using position_t = typename CacheSet::iterator;
    using line_t = typename CacheSet::line_t;

    explicit Storage(std::size_t ways) : container_(ways)
    {
        reset_free_indices();
    }

    Storage(const Storage& other) = default;
    Storage& operator=(const Storage& other) = default;

    // The set whose index the lookups ask first (none: the slots alone).
    void bind_set(const CacheSet* set) { set_ = set; }

    // Puts tag (held at position in the set) into the next free slot.
    std::size_t insert(const Tag& tag, position_t position)
    {
        assert(free_indices_.empty() == false);
        const std::size_t free_index = free_indices_.back();
        free_indices_.pop_back();
        assert(is_valid(free_index) == false);
        assert(position != position_t{} && position->first == tag);
        container_[free_index] = position;
        return free_index;
    }

    std::size_t find(const Tag& tag) const
    {
        const std::size_t slot = lookup(tag);
        assert(slot != end());
        return slot;
    }

    // The slot of tag, or end() when the table does not hold it.
    std::size_t lookup(const Tag& tag) const
    {
        if (set_ != nullptr) {
            const std::size_t guess = set_->find_entry(tag);
            if (guess < container_.size() && is_valid(guess) && container_[guess]->first == tag) {
                return guess;
            }
        }
        for (std::size_t slot = 0; slot < container_.size(); ++slot) {
            if (is_valid(slot) && container_[slot]->first == tag) {
                return slot;
            }
        }
        return end();
    }
    static constexpr std::size_t end() { return ~std::size_t{0}; }

    const Tag& get_tag(std::size_t index) const
    {
        assert(index < container_.size());
        assert(is_valid(index));
        return container_[index]->first;
    }

    // The position in the set of the line of valid slot index.
    position_t get_position(std::size_t index) const
    {
        assert(is_valid(index));
        return container_[index];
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
        container_[index] = position_t{};
        free_indices_.push_back(static_cast<std::uint32_t>(index));
    }

    // Back to the state of a new table with the same number of slots.
    void clear()
    {
        const std::size_t slots = container_.size();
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

    // Copies another table's slots (the set it asks first stays this
    // table's own); a tag held twice is found in its lowest slot.
    void copy_from(const Storage& other)
    {
        if (&other != this) {
            container_ = other.container_;
            free_indices_ = other.free_indices_;
        }
    }

private:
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
    const CacheSet* set_ = nullptr;
};

}  // namespace sim::logic::memory::policy
