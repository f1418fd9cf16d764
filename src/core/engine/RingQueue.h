#pragma once

#include <cassert>
#include <cstddef>
#include <iterator>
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
    // Walks the items from the oldest to the newest.
    template <typename Ring, typename Item>
    class basic_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        basic_iterator() = default;
        basic_iterator(Ring* ring, std::size_t index) : ring_(ring), index_(index) {}

        reference operator*() const { return ring_->at(index_); }
        pointer operator->() const { return &ring_->at(index_); }
        basic_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        basic_iterator operator++(int)
        {
            basic_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const basic_iterator& other) const { return index_ == other.index_; }

    private:
        Ring* ring_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = basic_iterator<RingQueue, T>;
    using const_iterator = basic_iterator<const RingQueue, const T>;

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
    T& back()
    {
        assert(size_ != 0);
        return at(size_ - 1);
    }
    const T& back() const
    {
        assert(size_ != 0);
        return at(size_ - 1);
    }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    void push_back(T&& item) { append_slot() = std::move(item); }
    // Copies item straight into its slot.
    void push_back(const T& item) { append_slot() = item; }

    // Adds one item at the back and returns its slot, which still holds
    // whatever it held before: the caller sets every field it needs.
    T& append_slot()
    {
        if (size_ == slots_.size()) {
            grow();
        }
        ++size_;
        return at(size_ - 1);
    }

    void pop_front()
    {
        assert(size_ != 0);
        head_ = (head_ + 1) & (slots_.size() - 1);
        --size_;
    }

    // Forgets every item; the slots stay.
    void clear()
    {
        head_ = 0;
        size_ = 0;
    }

    // The item index places after the oldest.
    T& at(std::size_t index) { return slots_[(head_ + index) & (slots_.size() - 1)]; }
    const T& at(std::size_t index) const { return slots_[(head_ + index) & (slots_.size() - 1)]; }

private:
    // Twice the slots (at least four), the items moved to the front in order.
    void grow()
    {
        std::vector<T> larger(slots_.empty() ? 4 : 2 * slots_.size());
        for (std::size_t i = 0; i < size_; ++i) {
            larger[i] = std::move(at(i));
        }
        slots_ = std::move(larger);
        head_ = 0;
    }

    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace sim::engine
