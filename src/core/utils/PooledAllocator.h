#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace sim::utils {

namespace detail {

// Free blocks of one size: the size of the first single object asked
// for. Blocks of any other size are not kept.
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

    void* take(std::size_t size)
    {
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

    void give_back(void* block, std::size_t size) noexcept
    {
        if (size == size_) {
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

}  // namespace detail

// An allocator for node-based containers (lists, hash maps) on hot paths:
// single nodes that the container frees are kept and handed out again, so a
// container whose size goes up and down within a bound stops allocating once
// it has reached that bound. Each container has its own pool, shared by the
// copies of its allocator and released with the last of them. Requests for
// several objects (a hash map's bucket array) go straight to the heap.
//
// Containers with different pools must not exchange nodes (splice between
// two lists): their allocators compare unequal.
template <typename T>
class PooledAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    PooledAllocator() : pool_(std::make_shared<detail::NodePool>()) {}
    template <typename U>
    PooledAllocator(const PooledAllocator<U>& other) noexcept : pool_(other.pool_)
    {
    }

    T* allocate(std::size_t n)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned nodes are not pooled");
        if (n == 1) {
            return static_cast<T*>(pool_->take(sizeof(T)));
        }
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* object, std::size_t n) noexcept
    {
        if (n == 1) {
            pool_->give_back(object, sizeof(T));
        } else {
            std::allocator<T>().deallocate(object, n);
        }
    }

    template <typename U>
    bool operator==(const PooledAllocator<U>& other) const noexcept
    {
        return pool_ == other.pool_;
    }

private:
    template <typename U>
    friend class PooledAllocator;

    std::shared_ptr<detail::NodePool> pool_;
};

}  // namespace sim::utils
