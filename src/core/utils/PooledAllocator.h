#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim::utils {

namespace detail {

// Free blocks of one size: the size of the first single object asked for.
// Requests for several objects (a hash map's bucket array) and blocks of
// any other size are not kept.
class NodePool {
public:
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool()
    {
        for (void* block : free_) {
            ::operator delete(block);
        }
    }

    void* take(std::size_t count, std::size_t size)
    {
        if (count != 1) {
            return ::operator new(count * size);
        }
        if (size_ == 0) {
            size_ = size;
        }
        if (size == size_ && !free_.empty()) {
            void* block = free_.back();
            free_.pop_back();
            return block;
        }
        return ::operator new(size);
    }

    void give_back(void* block, std::size_t count, std::size_t size) noexcept
    {
        if (count == 1 && size == size_) {
            try {
                free_.push_back(block);
                return;
            } catch (...) {
                // No room to remember it: release it instead.
            }
        }
        ::operator delete(block);
    }

private:
    std::size_t size_ = 0;
    std::vector<void*> free_;
};

// Freed blocks by byte size, for containers that allocate a few block sizes
// over and over (a deque's element blocks and its map).
class BlockPool {
public:
    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool()
    {
        for (auto& [size, blocks] : free_) {
            for (void* block : blocks) {
                ::operator delete(block);
            }
        }
    }

    void* take(std::size_t count, std::size_t size)
    {
        const std::size_t bytes = count * size;
        for (auto& [kept_size, blocks] : free_) {
            if (kept_size == bytes && !blocks.empty()) {
                void* block = blocks.back();
                blocks.pop_back();
                return block;
            }
        }
        return ::operator new(bytes);
    }

    void give_back(void* block, std::size_t count, std::size_t size) noexcept
    {
        const std::size_t bytes = count * size;
        try {
            for (auto& [kept_size, blocks] : free_) {
                if (kept_size == bytes) {
                    blocks.push_back(block);
                    return;
                }
            }
            if (free_.size() < kMaxSizes) {
                free_.emplace_back(bytes, std::vector<void*>{block});
                return;
            }
        } catch (...) {
            // No room to remember it: release it instead.
        }
        ::operator delete(block);
    }

private:
    // A deque needs two sizes; anything beyond a few goes back to the heap.
    static constexpr std::size_t kMaxSizes = 4;
    std::vector<std::pair<std::size_t, std::vector<void*>>> free_;
};

}  // namespace detail

// An allocator for containers on hot paths: the blocks a container frees are
// kept in its Pool and handed out again, so a container whose size goes up
// and down within a bound stops allocating once it has reached that bound.
// Each container has its own pool, shared by the copies of its allocator
// (and their rebinds) and released with the last of them.
//
// Containers with different pools must not exchange nodes (splice between
// two lists): their allocators compare unequal.
template <typename T, typename Pool>
class PoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    PoolAllocator() : pool_(std::make_shared<Pool>()) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U, Pool>& other) noexcept : pool_(other.pool_)
    {
    }

    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned blocks are not pooled");
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(pool_->take(n, sizeof(T)));
    }

    void deallocate(T* block, std::size_t n) noexcept { pool_->give_back(block, n, sizeof(T)); }

    template <typename U>
    bool operator==(const PoolAllocator<U, Pool>& other) const noexcept
    {
        return pool_ == other.pool_;
    }

private:
    template <typename U, typename OtherPool>
    friend class PoolAllocator;

    std::shared_ptr<Pool> pool_;
};

// For node-based containers (lists, hash maps): single nodes are pooled.
template <typename T>
using PooledAllocator = PoolAllocator<T, detail::NodePool>;

// For deques: element blocks and maps are pooled by size.
template <typename T>
using BlockPoolAllocator = PoolAllocator<T, detail::BlockPool>;

}  // namespace sim::utils
