#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace sim::utils {

namespace detail {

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

    void* take(std::size_t size)
    {
        for (auto& [kept_size, blocks] : free_) {
            if (kept_size == size && !blocks.empty()) {
                void* block = blocks.back();
                blocks.pop_back();
                return block;
            }
        }
        return ::operator new(size);
    }

    void give_back(void* block, std::size_t size) noexcept
    {
        try {
            for (auto& [kept_size, blocks] : free_) {
                if (kept_size == size) {
                    blocks.push_back(block);
                    return;
                }
            }
            if (free_.size() < kMaxSizes) {
                free_.emplace_back(size, std::vector<void*>{block});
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

// An allocator for std::deque on hot paths: the element blocks a deque frees
// when its front moves on are kept and handed out again when its back needs
// a new one, so a deque whose size stays within a bound stops allocating.
// The copies of an allocator (and its rebinds) share one pool, released with
// the last of them.
template <typename T>
class BlockPoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    BlockPoolAllocator() : pool_(std::make_shared<detail::BlockPool>()) {}
    template <typename U>
    BlockPoolAllocator(const BlockPoolAllocator<U>& other) noexcept : pool_(other.pool_)
    {
    }

    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned blocks are not pooled");
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        return static_cast<T*>(pool_->take(n * sizeof(T)));
    }

    void deallocate(T* block, std::size_t n) noexcept { pool_->give_back(block, n * sizeof(T)); }

    template <typename U>
    bool operator==(const BlockPoolAllocator<U>& other) const noexcept
    {
        return pool_ == other.pool_;
    }

private:
    template <typename U>
    friend class BlockPoolAllocator;

    std::shared_ptr<detail::BlockPool> pool_;
};

}  // namespace sim::utils
