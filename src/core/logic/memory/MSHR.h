#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

#include "core/engine/Config.h"
#include "core/engine/types.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/utils/PooledAllocator.h"

namespace sim::logic::memory {

// Miss-status holding registers: one entry per cache line with a miss in
// flight. Entries are keyed by line address; any address inside a line finds
// the line's entry. The table only stores entries and checks their
// bookkeeping: the cache controller moves them through their states.
class MSHR {
public:
    using Request = coherence::single::Request;

    struct MSHRState {
        enum state_t : std::uint32_t {
            NEW = 0,     // just allocated, miss not queued yet
            QUEUED = 2,  // miss queued for sending; time_ holds the queuing cycle
            SENT = 3,    // miss request issued to the next level
            ACKED = 4,   // an acknowledgement was accepted while SENT
            READY = 5,   // data arrived; the waiting requests are being answered
        };

        state_t value_;
        std::uint64_t time_ = 0;

        MSHRState(state_t value) : value_(value) {}
    };

    // A request waiting for the line, with the input port its answer goes to.
    struct subentry_t {
        Request request_;
        std::uint32_t port_;

        subentry_t(unsigned port, const Request& request) : request_(request), port_(port) {}
    };

    using subentry_list_t = std::list<subentry_t, utils::PooledAllocator<subentry_t>>;

    struct entry_t {
        std::uint64_t tag_;             // line address, equal to the entry's key
        MSHRState state_;
        Request request_;               // the request that opened the entry (address unmasked)
        subentry_list_t list_;          // waiting requests, oldest first
        bool write_ = false;            // a write opened or joined the entry

        explicit entry_t(engine::addr_t tag = 0) : tag_(tag), state_(MSHRState::NEW) {}
        entry_t(engine::addr_t tag, const Request& request)
            : tag_(tag), state_(MSHRState::NEW), request_(request)
        {
        }
        // With the waiting list's nodes taken from pool.
        entry_t(engine::addr_t tag, const Request& request, const subentry_list_t::allocator_type& pool)
            : tag_(tag), state_(MSHRState::NEW), request_(request), list_(pool)
        {
        }
        entry_t(const entry_t&) = delete;
        entry_t& operator=(const entry_t&) = delete;
        ~entry_t();
    };

    // Capacity from key "size" of config (label "Global"; required).
    MSHR(const engine::Config& config, std::uint64_t line_size);
    ~MSHR();
    MSHR(const MSHR&) = delete;
    MSHR& operator=(const MSHR&) = delete;

    std::uint64_t get_size() const { return size_; }
    std::uint64_t get_free_size() const { return size_ - data_.size(); }

    // The entry of addr's line, or null.
    entry_t* lookup_entry(const engine::addr_t& addr);
    // A new NEW entry for addr's line, or null when the table is full. The
    // line must not have an entry yet.
    entry_t* allocate_entry(const engine::addr_t& addr, const Request& request);
    // Erases an entry whose waiting list is empty; pointers to it go stale.
    void remove_entry(entry_t& entry);
    // Discards every waiting request, then every entry.
    void clear_entries();
    void print_status() const;

private:
    // Node-based, so an entry keeps its address until it is removed: the
    // controller holds pointers to entries while the table changes.
    // Nodes are pooled: an entry is opened and closed on every miss.
    std::unordered_map<engine::addr_t, entry_t, std::hash<engine::addr_t>, std::equal_to<engine::addr_t>,
                       utils::PooledAllocator<std::pair<const engine::addr_t, entry_t>>>
        data_;
    std::uint64_t size_;
    std::uint64_t line_mask_;
    // One pool for the waiting lists of every entry.
    subentry_list_t::allocator_type subentry_pool_;
};

}  // namespace sim::logic::memory
