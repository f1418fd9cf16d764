#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sim::logic::memory {

// A fixed-size hash index from tags to slot numbers for one cache set or
// one way table. The tags themselves stay where their owner keeps them: the
// index holds only slot numbers and asks a key function for the tag of a
// slot, so an entry costs four bytes. Open addressing with linear probing at
// a load of at most one half; erasing shifts the following entries back, so
// no tombstones build up. Nothing is allocated after construction.
//
// The key function of a slot must give the tag the slot was inserted with
// for as long as the slot is in the index.
template <typename Tag>
class TagIndex {
public:
    static constexpr std::uint32_t npos = ~std::uint32_t{0};

    // Room for at most max_entries entries.
    explicit TagIndex(std::size_t max_entries)
    {
        std::size_t capacity = 4;
        unsigned bits = 2;
        while (capacity < 2 * max_entries) {
            capacity *= 2;
            ++bits;
        }
        mask_ = capacity - 1;
        shift_ = 64 - bits;
        table_ = std::make_unique<std::uint32_t[]>(capacity);
        clear();
    }

    TagIndex(const TagIndex&) = delete;
    TagIndex& operator=(const TagIndex&) = delete;
    TagIndex(TagIndex&&) noexcept = default;
    TagIndex& operator=(TagIndex&&) noexcept = default;

    // The slot of tag, or end() when absent.
    template <typename KeyOf>
    std::uint32_t find(const Tag& tag, const KeyOf& key_of) const
    {
        for (std::size_t bucket = home(tag);; bucket = (bucket + 1) & mask_) {
            const std::uint32_t slot = table_[bucket];
            if (slot == npos) {
                return npos;
            }
            if (key_of(slot) == tag) {
                return slot;
            }
        }
    }

    std::uint32_t end() const { return npos; }

    // Adds (tag, slot); false, with nothing changed, when tag is present.
    template <typename KeyOf>
    bool insert(const Tag& tag, std::uint32_t slot, const KeyOf& key_of)
    {
        std::size_t bucket = home(tag);
        for (; table_[bucket] != npos; bucket = (bucket + 1) & mask_) {
            if (key_of(table_[bucket]) == tag) {
                return false;
            }
        }
        assert(size_ * 2 < mask_ + 1);
        table_[bucket] = slot;
        ++size_;
        return true;
    }

    // Removes tag; false when it is absent.
    template <typename KeyOf>
    bool erase(const Tag& tag, const KeyOf& key_of)
    {
        std::size_t hole = home(tag);
        for (;; hole = (hole + 1) & mask_) {
            if (table_[hole] == npos) {
                return false;
            }
            if (key_of(table_[hole]) == tag) {
                break;
            }
        }
        // Entries after the hole move back into it unless their home lies
        // cyclically between the hole and their own bucket.
        for (std::size_t next = (hole + 1) & mask_; table_[next] != npos; next = (next + 1) & mask_) {
            const std::size_t wanted = home(key_of(table_[next]));
            if (((next - wanted) & mask_) >= ((next - hole) & mask_)) {
                table_[hole] = table_[next];
                hole = next;
            }
        }
        table_[hole] = npos;
        --size_;
        return true;
    }

    void clear()
    {
        for (std::size_t bucket = 0; bucket <= mask_; ++bucket) {
            table_[bucket] = npos;
        }
        size_ = 0;
    }

    std::size_t size() const { return size_; }

private:
    std::size_t home(const Tag& tag) const
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(tag) * 0x9E3779B97F4A7C15ULL) >> shift_) &
               mask_;
    }

    std::unique_ptr<std::uint32_t[]> table_;
    std::size_t mask_ = 0;
    unsigned shift_ = 0;
    std::size_t size_ = 0;
};

}  // namespace sim::logic::memory
