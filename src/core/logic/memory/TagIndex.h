#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sim::logic::memory {

// A fixed-size hash index from tags to slot numbers for one cache set. The
// tags themselves stay where their owner keeps them: the index holds only
// slot numbers and asks a key function for the tag of a slot, so an entry
// costs four bytes. The bits of an entry that the slot
// number does not need hold a fingerprint of the tag, so that a probe reads
// the owner's tag only when the fingerprints agree. Open addressing with
// linear probing at a load of at most one half; erasing shifts the following
// entries back, so no tombstones build up. Nothing is allocated after
// construction.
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
        assert(capacity <= (std::size_t{1} << 32));
        mask_ = static_cast<std::uint32_t>(capacity - 1);
        shift_ = 64 - bits;
        // Slot numbers below max_entries, and the all-ones entry kept for
        // "empty", fit in slot_bits bits.
        unsigned slot_bits = 1;
        while (slot_bits < 32 && (std::uint64_t{1} << slot_bits) <= max_entries) {
            ++slot_bits;
        }
        slot_mask_ = static_cast<std::uint32_t>((std::uint64_t{1} << slot_bits) - 1);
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
        const std::uint64_t hash = hash_of(tag);
        const std::uint32_t print = fingerprint(hash);
        for (std::size_t bucket = home(hash);; bucket = (bucket + 1) & mask_) {
            const std::uint32_t entry = table_[bucket];
            if (entry == npos) {
                return npos;
            }
            if ((entry & ~slot_mask_) == print && key_of(entry & slot_mask_) == tag) {
                return entry & slot_mask_;
            }
        }
    }

    std::uint32_t end() const { return npos; }

    // Adds (tag, slot); false, with nothing changed, when tag is present.
    template <typename KeyOf>
    bool insert(const Tag& tag, std::uint32_t slot, const KeyOf& key_of)
    {
        assert(slot < slot_mask_);
        const std::uint64_t hash = hash_of(tag);
        const std::uint32_t print = fingerprint(hash);
        std::size_t bucket = home(hash);
        for (; table_[bucket] != npos; bucket = (bucket + 1) & mask_) {
            const std::uint32_t entry = table_[bucket];
            if ((entry & ~slot_mask_) == print && key_of(entry & slot_mask_) == tag) {
                return false;
            }
        }
        assert(std::uint64_t{size_} * 2 < std::uint64_t{mask_} + 1);
        table_[bucket] = print | slot;
        ++size_;
        return true;
    }

    // Removes tag; its slot, or end() when it is absent.
    template <typename KeyOf>
    std::uint32_t erase(const Tag& tag, const KeyOf& key_of)
    {
        const std::uint64_t hash = hash_of(tag);
        const std::uint32_t print = fingerprint(hash);
        std::size_t hole = home(hash);
        for (;; hole = (hole + 1) & mask_) {
            const std::uint32_t entry = table_[hole];
            if (entry == npos) {
                return npos;
            }
            if ((entry & ~slot_mask_) == print && key_of(entry & slot_mask_) == tag) {
                break;
            }
        }
        const std::uint32_t slot = table_[hole] & slot_mask_;
        // Entries after the hole move back into it unless their home lies
        // cyclically between the hole and their own bucket.
        for (std::size_t next = (hole + 1) & mask_; table_[next] != npos; next = (next + 1) & mask_) {
            const std::size_t wanted = home(hash_of(key_of(table_[next] & slot_mask_)));
            if (((next - wanted) & mask_) >= ((next - hole) & mask_)) {
                table_[hole] = table_[next];
                hole = next;
            }
        }
        table_[hole] = npos;
        --size_;
        return slot;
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
    static std::uint64_t hash_of(const Tag& tag)
    {
        return static_cast<std::uint64_t>(tag) * 0x9E3779B97F4A7C15ULL;
    }
    // The bucket from the high bits of the hash.
    std::size_t home(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_) & mask_; }
    // The fingerprint from lower bits of the hash, in the bits above the
    // slot number. An entry never reads as empty: its slot bits are never
    // all ones.
    std::uint32_t fingerprint(std::uint64_t hash) const
    {
        return static_cast<std::uint32_t>(hash >> 16) & ~slot_mask_;
    }

    std::unique_ptr<std::uint32_t[]> table_;
    std::uint32_t mask_ = 0;
    std::uint32_t shift_ = 0;
    std::uint32_t slot_mask_ = 0;
    std::uint32_t size_ = 0;
};

}  // namespace sim::logic::memory
