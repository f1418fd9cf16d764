#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "core/engine/types.h"

namespace sim::engine {

// The simulator's pending calls: a doubly linked list ordered by cycle whose
// nodes are the modules themselves, one node per module id, linked by index.
// Linking, unlinking and moving a node touch only the neighbours' indices,
// so scheduling allocates nothing once every module has registered, and the
// list keeps exactly the order a list of separately allocated (cycle, module
// id) nodes would have under the same operations.
class CallList {
public:
    // "No node": the end of the list.
    static constexpr std::uint32_t END = ~std::uint32_t{0};

    // One pending call: first is the cycle, second the module id.
    struct call_t {
        cycles_t first = NEVER;
        std::uint32_t second = 0;
        std::uint32_t prev = END;
        std::uint32_t next = END;
        bool listed = false;
    };

    // Room for the node of the next module id.
    void add_node()
    {
        call_t& node = nodes_.emplace_back();
        node.second = static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    bool empty() const { return head_ == END; }
    std::uint32_t front() const { return head_; }
    std::uint32_t back() const { return tail_; }
    const call_t& at(std::uint32_t id) const { return nodes_[id]; }
    bool is_listed(std::uint32_t id) const { return nodes_[id].listed; }

    // The first node from `from` on (END: none) whose cycle is at least when,
    // skipping node skip; END when there is none.
    std::uint32_t first_due_from(std::uint32_t from, cycles_t when, std::uint32_t skip = END) const
    {
        std::uint32_t id = from;
        while (id != END && (nodes_[id].first < when || id == skip)) {
            id = nodes_[id].next;
        }
        return id;
    }

    // Links the unlisted node id for cycle when just before position (END:
    // at the back).
    void link_before(std::uint32_t id, cycles_t when, std::uint32_t position)
    {
        call_t& node = nodes_[id];
        assert(!node.listed);
        node.first = when;
        node.listed = true;
        node.next = position;
        node.prev = position == END ? tail_ : nodes_[position].prev;
        if (node.prev == END) {
            head_ = id;
        } else {
            nodes_[node.prev].next = id;
        }
        if (position == END) {
            tail_ = id;
        } else {
            nodes_[position].prev = id;
        }
    }

    void unlink(std::uint32_t id)
    {
        call_t& node = nodes_[id];
        assert(node.listed);
        if (node.prev == END) {
            head_ = node.next;
        } else {
            nodes_[node.prev].next = node.next;
        }
        if (node.next == END) {
            tail_ = node.prev;
        } else {
            nodes_[node.next].prev = node.prev;
        }
        node.prev = END;
        node.next = END;
        node.listed = false;
    }

    // Moves the listed node id to cycle when, just before position, which
    // is not id itself; before its own successor it stays where it is.
    void move_before(std::uint32_t id, cycles_t when, std::uint32_t position)
    {
        assert(position != id);
        if (nodes_[id].next == position) {
            nodes_[id].first = when;
            return;
        }
        unlink(id);
        link_before(id, when, position);
    }

private:
    std::vector<call_t> nodes_;
    std::uint32_t head_ = END;
    std::uint32_t tail_ = END;
};

}  // namespace sim::engine
