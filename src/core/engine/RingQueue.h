#pragma once

#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace sim::engine {

// A first-in, first-out queue in one ring of slots that grows (doubling) only
// when it is full and never shrinks, so a queue in steady use allocates
// nothing. Popped slots keep their old value until they are reused. The slot
// count is always a power of two, so positions wrap with a mask.
template <typename T>
class RingQueue {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    T& front()
    {
        assert(size_ != 0);
        return slots_[head_];
    }
    const T& front() const
    {
        assert(size_ != 0);
        return slots_[head_];
    }

    void push_back(T&& item)
    {
        if (size_ == slots_.size()) {
            grow();
        }
        slots_[(head_ + size_) & (slots_.size() - 1)] = std::move(item);
        ++size_;
    }

    // Copies item straight into its slot.
    void push_back(const T& item)
    {
        if (size_ == slots_.size()) {
            grow();
        }
        slots_[(head_ + size_) & (slots_.size() - 1)] = item;
        ++size_;
    }

    void pop_front()
    {
        assert(size_ != 0);
        head_ = (head_ + 1) & (slots_.size() - 1);
        --size_;
    }

private:
    // Twice the slots (at least four), the items moved to the front in order.
    void grow()
    {
        std::vector<T> larger(slots_.empty() ? 4 : 2 * slots_.size());
        for (std::size_t i = 0; i < size_; ++i) {
            larger[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
        }
        slots_ = std::move(larger);
        head_ = 0;
    }

    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace sim::engine
