#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::logic::memory::policy {

// The way table of one policy: one slot per way, mapping the way numbers the
// policies keep their state by to the tags and to the lines in the set.
//
// A slot is one 32-bit word. A valid slot holds the number of its line's
// entry in the set (the tag and the line are read from that entry, which
// holds them for as long as the slot is valid: a set frees an entry only
// after its policy has forgotten the tag). A free slot holds the number of
// the free slot below it on the stack of free slots, marked free: freed
// slots are handed out again last in, first out, and a new table hands out
// slot 0 first, then 1, and so on.
//
// The table keeps no tag map of its own: a tag's slot is looked up through
// the set's index, whose entry numbers the slots usually equal (the set and
// the table hand out their entries in step, last freed first), and only when
// that guess misses are the slots searched in order.
template <typename Tag, typename CacheSet>
class Storage {
public:
    using position_t = typename CacheSet::iterator;
    using line_t = typename CacheSet::line_t;

    explicit Storage(std::size_t ways) : container_(ways)
    {
        assert(ways < kFree);
        reset_free_indices();
    }

    Storage(const Storage& other) = default;
    Storage& operator=(const Storage& other) = default;

    // The set whose entries the slots name.
    void bind_set(CacheSet* set) { set_ = set; }

    // Puts tag (held at position in the set) into the next free slot.
    std::size_t insert(const Tag& tag, position_t position)
    {
        assert(free_indices_.empty() == false);
        const std::size_t free_index = free_indices_.top_;
        const ValidBits valid_ = valid_bits();
        assert(valid_[free_index] == false);
        free_indices_.top_ = container_[free_index] & ~kFree;
        --free_indices_.size_;
        assert(position != position_t{} && position->first == tag);
        container_[free_index] = static_cast<std::uint32_t>(set_->get_entry_number(position));
        return free_index;
    }

    std::size_t find(const Tag& tag) const
    {
        const std::size_t map_iter = lookup(tag);
        assert(map_iter != map_.end());
        return map_iter;
    }

    // The slot of tag, or end() when the table does not hold it.
    std::size_t lookup(const Tag& tag) const
    {
        const std::size_t guess = set_->find_entry(tag);
        if (guess < container_.size() && container_[guess] == guess) {
            return guess;
        }
        for (std::size_t slot = 0; slot < container_.size(); ++slot) {
            if (is_valid(slot) && entry_of(slot).first == tag) {
                return slot;
            }
        }
        return end();
    }
    static constexpr std::size_t end() { return ~std::size_t{0}; }

    const Tag& get_tag(std::size_t index) const
    {
        check_valid(index);
        return entry_of(index).first;
    }

    // The position in the set of the line of valid slot index.
    position_t get_position(std::size_t index) const
    {
        check_valid(index);
        return set_->position_of(container_[index]);
    }

    const line_t& get_cache_line(std::size_t index) const
    {
        check_valid(index);
        return entry_of(index).second;
    }

    // Frees slot index; it is the next one handed out.
    void remove(std::size_t index)
    {
        check_valid(index);
        container_[index] = kFree | free_indices_.top_;
        free_indices_.top_ = static_cast<std::uint32_t>(index);
        ++free_indices_.size_;
    }

    // Back to the state of a new table with the same number of slots.
    void clear() { reset_free_indices(); }

    bool is_valid(std::size_t index) const { return (container_[index] & kFree) == 0; }
    // Slot index is valid and holds the line at position.
    bool holds(std::size_t index, position_t position) const
    {
        return index < container_.size() && container_[index] == set_->get_entry_number(position);
    }
    std::size_t size() const { return container_.size(); }
    std::size_t free_slots() const { return free_indices_.size_; }

    // Copies another table's slots (the set stays this table's own); a tag
    // held twice is found in its lowest slot.
    void copy_from(const Storage& other)
    {
        if (&other != this) {
            container_ = other.container_;
            free_indices_ = other.free_indices_;
        }
    }

private:
    // The mark of a free slot, and the number that ends the free stack.
    static constexpr std::uint32_t kFree = std::uint32_t{1} << 31;
    static constexpr std::uint32_t kNoSlot = kFree - 1;

    // The stack of free slots: its top and its height; the rest of the
    // stack is threaded through the free slots themselves.
    struct FreeSlots {
        std::uint32_t top_ = kNoSlot;
        std::uint32_t size_ = 0;
        bool empty() const { return size_ == 0; }
    };

    // The table's tag map is the set's index, read through lookup(): only
    // its end marker lives here.
    struct SlotMap {
        static constexpr std::size_t end() { return Storage::end(); }
    };

    // A read-only view of the slots' valid bits.
    struct ValidBits {
        const std::vector<std::uint32_t>& slots_;
        bool operator[](std::size_t index) const { return (slots_[index] & kFree) == 0; }
    };

    ValidBits valid_bits() const { return ValidBits{container_}; }

    void check_valid(std::size_t index) const
    {
        assert(index < container_.size());
        const ValidBits valid_ = valid_bits();
        assert(valid_[index] == true);
    }

    const typename CacheSet::value_type& entry_of(std::size_t slot) const
    {
        return set_->entry_value(container_[slot]);
    }

    // Every slot free, slot 0 on top of the stack.
    void reset_free_indices()
    {
        const auto slots = static_cast<std::uint32_t>(container_.size());
        for (std::uint32_t slot = 0; slot < slots; ++slot) {
            container_[slot] = kFree | (slot + 1 < slots ? slot + 1 : kNoSlot);
        }
        free_indices_.top_ = slots > 0 ? 0 : kNoSlot;
        free_indices_.size_ = slots;
    }

    std::vector<std::uint32_t> container_;
    FreeSlots free_indices_;
    [[no_unique_address]] SlotMap map_;
    CacheSet* set_ = nullptr;
};

}  // namespace sim::logic::memory::policy
