#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

#include "core/logic/memory/TagIndex.h"
#include "core/logic/memory/policy/Policy.h"

namespace sim::logic::memory {

namespace detail {

// The links of one node of a set's entry array: the numbers of its
// neighbours in the list it is on.
struct EntryLinks {
    std::uint32_t prev_ = 0;
    std::uint32_t next_ = 0;
};

// One node of a set's entry array: its links and the (tag, line) it holds.
template <typename Value>
struct EntryNode : EntryLinks {
    Value value_{};
};

// A position in one of a set's entry lists: the entry array and a node
// number; bidirectional. A default position is the null position.
template <typename Value, bool Const>
class EntryIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Value*, Value*>;
    using reference = std::conditional_t<Const, const Value&, Value&>;
    using node_t = EntryNode<Value>;

    EntryIterator() = default;
    EntryIterator(node_t* nodes, std::uint32_t at) : nodes_(nodes), at_(at) {}
    // A position may always be read only.
    template <bool OtherConst, typename = std::enable_if_t<Const && !OtherConst>>
    EntryIterator(const EntryIterator<Value, OtherConst>& other) : nodes_(other.nodes()), at_(other.index())
    {
    }

    reference operator*() const { return nodes_[at_].value_; }
    pointer operator->() const { return &**this; }
    EntryIterator& operator++()
    {
        at_ = nodes_[at_].next_;
        return *this;
    }
    EntryIterator operator++(int)
    {
        EntryIterator before = *this;
        ++*this;
        return before;
    }
    EntryIterator& operator--()
    {
        at_ = nodes_[at_].prev_;
        return *this;
    }
    EntryIterator operator--(int)
    {
        EntryIterator before = *this;
        --*this;
        return before;
    }
    friend bool operator==(const EntryIterator& a, const EntryIterator& b)
    {
        return a.nodes_ == b.nodes_ && a.at_ == b.at_;
    }

    node_t* nodes() const { return nodes_; }
    std::uint32_t index() const { return at_; }

private:
    node_t* nodes_ = nullptr;
    std::uint32_t at_ = 0;
};

// A doubly linked list of a set's entries, threaded by node numbers through
// the set's entry array, where its head is a node too: linking and
// unlinking never allocate, and the array may change owner without any
// link changing. Read access mirrors a standard list; the set alone relinks.
template <typename Value>
class EntryList {
public:
    using value_type = Value;
    using node_t = EntryNode<Value>;
    using iterator = EntryIterator<Value, false>;
    using const_iterator = EntryIterator<Value, true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // The list whose head is node head of nodes; it starts empty.
    EntryList(node_t* nodes, std::uint32_t head) : nodes_(nodes), head_(head) { reset(); }
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;
    // The nodes stay where they are: the new list takes the same ones.
    EntryList(EntryList&&) noexcept = default;

    iterator begin() { return iterator(nodes_, nodes_[head_].next_); }
    iterator end() { return iterator(nodes_, head_); }
    const_iterator begin() const { return const_iterator(nodes_, nodes_[head_].next_); }
    const_iterator end() const { return const_iterator(nodes_, head_); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
    Value& front() { return *begin(); }
    Value& back() { return *std::prev(end()); }
    const Value& front() const { return *begin(); }
    const Value& back() const { return *std::prev(end()); }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    // The number of the first node (the head's own when empty).
    std::uint32_t first() const { return nodes_[head_].next_; }
    std::uint32_t head() const { return head_; }

    // Links node just before position (a node of this list or its head).
    void link_before(std::uint32_t position, std::uint32_t node)
    {
        const std::uint32_t prev = nodes_[position].prev_;
        nodes_[node].prev_ = prev;
        nodes_[node].next_ = position;
        nodes_[prev].next_ = node;
        nodes_[position].prev_ = node;
        ++size_;
    }

    // Unlinks node, a node of this list.
    void unlink(std::uint32_t node)
    {
        const EntryLinks links = nodes_[node];
        nodes_[links.prev_].next_ = links.next_;
        nodes_[links.next_].prev_ = links.prev_;
        --size_;
    }

    // Forgets every entry without touching them.
    void reset()
    {
        nodes_[head_].prev_ = head_;
        nodes_[head_].next_ = head_;
        size_ = 0;
    }

private:
    node_t* nodes_;
    std::uint32_t head_;
    std::uint32_t size_ = 0;
};

}  // namespace detail

// One set of a set-associative cache: the lines present, one spare entry per
// free way (built in advance), a tag index and the set's replacement policy.
// The entries of every way live in one array, after them the heads of the
// two lists; entries move between the lists by relinking, never by
// allocating, so positions in the contents stay valid while a line stays in
// the set. The tag index holds entry numbers and reads the tags from the
// entries.
template <typename Tag, typename Line>
class CacheSet {
public:
    using tag_t = Tag;
    using line_t = Line;
    using value_type = std::pair<tag_t, line_t>;
    using list_t = detail::EntryList<value_type>;
    using iterator = typename list_t::iterator;
    using const_iterator = typename list_t::const_iterator;
    using policy_t = policy::Policy<CacheSet>;

    explicit CacheSet(std::size_t ways)
        : size_(checked_ways(ways)),
          entries_(std::make_unique<node_t[]>(ways + 2)),
          contents_(entries_.get(), static_cast<std::uint32_t>(ways)),
          free_(entries_.get(), static_cast<std::uint32_t>(ways + 1)),
          map_(ways)
    {
        link_spares();
    }

    // Takes over every entry and the policy, which is re-pointed to this set;
    // positions held by the policy stay valid since entries do not move.
    CacheSet(CacheSet&& other)
        : size_(other.size_),
          entries_(std::move(other.entries_)),
          contents_(std::move(other.contents_)),
          free_(std::move(other.free_)),
          map_(std::move(other.map_)),
          policy_(std::move(other.policy_))
    {
        if (policy_) {
            policy_->rebind_set(this);
        }
    }

    CacheSet(const CacheSet&) = delete;
    CacheSet& operator=(const CacheSet&) = delete;
    CacheSet& operator=(CacheSet&&) = delete;

    void reset_policy(std::unique_ptr<policy_t> policy) { policy_ = std::move(policy); }
    policy_t* get_policy() const { return policy_.get(); }

    // False when the set is full; otherwise the policy places the line.
    bool insert(const tag_t& tag, const line_t& line)
    {
        if (is_full()) {
            return false;
        }
        policy_->insert(tag, line);
        return true;
    }

    // Moves the first spare entry, holding (tag, line), just before position.
    // Refused (false, null position) when the set is full or holds the tag.
    std::pair<bool, iterator> insert_and_get_iterator(iterator position, const tag_t& tag,
                                                      const line_t& line)
    {
        if (free_.empty()) {
            return {false, iterator{}};
        }
        const std::uint32_t spare = free_.first();
        if (!map_.insert(tag, spare, tag_of())) {
            return {false, iterator{}};
        }
        entries_[spare].value_.first = tag;
        entries_[spare].value_.second = line;
        free_.unlink(spare);
        contents_.link_before(position.index(), spare);
        return {true, position_of(spare)};
    }

    iterator find(const tag_t& tag)
    {
        const std::uint32_t entry = map_.find(tag, tag_of());
        return entry == map_.end() ? contents_.end() : position_of(entry);
    }

    bool contains(const tag_t& tag) const { return map_.find(tag, tag_of()) != map_.end(); }

    // The number of the entry holding tag, or a number beyond the last
    // entry when the set lacks it.
    std::size_t find_entry(const tag_t& tag) const
    {
        const std::uint32_t entry = map_.find(tag, tag_of());
        return entry == map_.end() ? ~std::size_t{0} : entry;
    }

    iterator end() { return contents_.end(); }
    bool is_full() const { return free_.empty(); }
    std::size_t get_free_size() const { return free_.size(); }
    std::size_t get_size() const { return size_; }
    list_t& get_contents() { return contents_; }
    const list_t& get_contents() const { return contents_; }
    // The number of the entry at position (a position in the contents).
    std::size_t get_entry_number(const_iterator position) const { return position.index(); }
    // The position of entry number entry.
    iterator position_of(std::size_t entry)
    {
        assert(entry < size_);
        return iterator(entries_.get(), static_cast<std::uint32_t>(entry));
    }
    // The (tag, line) of entry number entry.
    const value_type& entry_value(std::size_t entry) const
    {
        assert(entry < size_);
        return entries_[entry].value_;
    }

    // The policy forgets the tag and its entry becomes spare; an absent tag
    // changes nothing.
    void remove(const tag_t& tag)
    {
        if (contains(tag)) {
            policy_->remove(tag);
            free_entry(tag);
        }
    }

    // Turns the tag's entry back into a spare way without telling the policy
    // (the caller has already made the policy forget it). The freed entry is
    // the next one reused. False when the tag is absent.
    bool free_entry(const tag_t& tag)
    {
        const std::uint32_t entry = map_.erase(tag, tag_of());
        if (entry == map_.end()) {
            return false;
        }
        contents_.unlink(entry);
        free_.link_before(free_.first(), entry);
        return true;
    }

    // Every way becomes spare, holding a default entry again, and the policy
    // forgets every line.
    void flush()
    {
        link_spares();
        if (policy_) {
            policy_->clear();
        }
        map_.clear();
    }

private:
    using node_t = detail::EntryNode<value_type>;

    // Entry numbers, and the two list heads after them, fit in 32 bits.
    static std::size_t checked_ways(std::size_t ways)
    {
        assert(ways < (std::size_t{1} << 31));
        return ways;
    }

    // The key function of the tag index: the tag an entry holds.
    auto tag_of() const
    {
        return [entries = entries_.get()](std::uint32_t entry) -> const tag_t& { return entries[entry].value_.first; };
    }

    // Every entry back to a default spare, in entry order; no contents.
    void link_spares()
    {
        contents_.reset();
        free_.reset();
        for (std::size_t entry = 0; entry < size_; ++entry) {
            entries_[entry].value_ = value_type{};
            free_.link_before(free_.head(), static_cast<std::uint32_t>(entry));
        }
    }

    // Destroyed in reverse: the policy first, then the index and the entries.
    std::size_t size_;
    std::unique_ptr<node_t[]> entries_;
    list_t contents_;
    list_t free_;
    TagIndex<tag_t> map_;
    std::unique_ptr<policy_t> policy_;
};

}  // namespace sim::logic::memory
