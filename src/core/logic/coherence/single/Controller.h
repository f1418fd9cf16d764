#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/Config.h"
#include "core/engine/RingQueue.h"
#include "core/engine/TaskDependence.h"
#include "core/engine/types.h"
#include "core/logic/coherence/single/CacheLine.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/logic/memory/Cache.h"
#include "core/logic/memory/MSHR.h"
#include "core/modules/interconnect/Direct.h"
#include "core/utils/PooledAllocator.h"

namespace sim::engine {
class Simulator;
}

namespace sim::memory {
struct CacheStats;
}

namespace sim::logic::coherence::single {

class Directory;

// The logic of one cache level: a set-associative main cache, a small fully
// associative victim cache, the miss-status holding registers, the table of
// outstanding write-backs (evict table), the table of writes forwarded
// without allocation, a bounded buffer of requests for the next level, one
// acknowledgement list per input port and the CLEAR requests in progress.
// The cache module drives it by calls only.
class Controller {
public:
    using storage_t = logic::memory::Cache<logic::memory::CacheSet<unsigned long, CacheLine>>;
    using MSHR = logic::memory::MSHR;
    using Output = interconnect::Direct<Message>::Output;
    using Input = interconnect::Direct<Message>::Input;

    static constexpr engine::addr_t TASK_START_TAG = 0xF800000000000000;
    static constexpr engine::addr_t TASK_END_TAG = 0xF800000000000007;
    // Input port of a request without a requester: served, never acknowledged.
    static constexpr std::uint32_t NO_PORT = 0xffffffff;

    // Stall reasons (get_stall_reason).
    enum stall_reason_t : std::uint32_t {
        STALL_FULL_SET = 0,       // every way of the line's set is ALLOCATED
        STALL_WRITEBACK = 1,      // a dirty line must be written back but the output buffer is full
        STALL_FULL_MSHR = 2,      // no free MSHR entry
        STALL_COHERENCE = 3,      // the line is busy with an outstanding write or miss
        STALL_OUTPUT_BUFFER = 4,  // a request to forward finds the output buffer full
    };

    // One queued acknowledgement; mshr_entry_ is the entry whose waiting
    // request it answers, or null.
    struct ack_entry_t {
        Ack ack_;
        MSHR::entry_t* mshr_entry_ = nullptr;
    };
    // Every request passes through these lists. Acknowledgements only join
    // at the back and leave at the front: a ring of entries.
    using ack_list_t = engine::RingQueue<ack_entry_t>;
    using pending_list_t = std::list<MSHR::entry_t*, utils::PooledAllocator<MSHR::entry_t*>>;
    using request_list_t = std::list<Request, utils::PooledAllocator<Request>>;
    using line_table_t = std::unordered_map<engine::addr_t, std::uint32_t, std::hash<engine::addr_t>,
                                            std::equal_to<engine::addr_t>,
                                            utils::PooledAllocator<std::pair<const engine::addr_t, std::uint32_t>>>;

    // Reads the cache module's configuration view (label "Global").
    Controller(unsigned long id, sim::memory::CacheStats& stats, engine::Simulator& simulator,
               Directory& directory, const engine::Config& config);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Requests from the processor side. True when the request was served at
    // once (its acknowledgement is queued for port); false when it waits or
    // the controller stalled (see is_stalled).
    bool process_request(unsigned port, const Request& request);
    // Acknowledgements from the next level.
    void process_ack(const Ack& ack);
    // Whether the controller waits for ack; marks what it accepts.
    bool inspect(const Ack& ack);
    // Write at most one message to a port; true when one was written.
    bool send_request(Output& output);
    bool send_ack(unsigned port, Input& input);

    // The line is used again; a line found only in the victim cache moves
    // back into the main cache.
    void touch_addr(engine::addr_t address);

    bool is_stalled() const { return stalled_; }
    const std::uint32_t& get_stall_reason() const { return stall_reason_; }
    std::uint64_t get_mshr_size() const { return mshr_.get_size(); }
    std::uint64_t get_free_mshr_size() const { return mshr_.get_free_size(); }
    // Free ways summed over every set of the main cache.
    std::uint64_t get_free_lines() const;
    // Nothing left for send_request to write.
    bool is_empty_output_request_buffer() const;
    bool is_empty_output_ack_buffer() const;
    bool is_request_buffer_full() const;
    // The line is in either cache or has a miss in flight.
    bool contains(engine::addr_t address);

    void add_output_ack(unsigned port, Ack&& ack, MSHR::entry_t* mshr_entry);
    // Appends to the output request buffer; more than num-ports requests is fatal.
    void add_output_request(Request&& request);

    // Handlers of FLUSH, INVALIDATE and CLEAR requests.
    Ack::op_t flush_req(unsigned port, const Request& request);
    Ack::op_t invalidate_req(unsigned port, const Request& request);
    Ack::op_t clear_req(unsigned port, const Request& request);
    void process_clear_request(std::list<ClearRequest>::iterator clear);

    // Drops every line of both caches, without write-backs.
    void flush_contents();
    // Drops every queued message and every MSHR entry.
    void clear_buffers();
    void print_status() const;

    // Read-only views of the controller's state.
    storage_t& get_cache() { return cache_; }
    storage_t& get_victim_cache() { return victim_cache_; }
    MSHR& get_mshr() { return mshr_; }
    const request_list_t& get_output_requests() const { return output_request_buffer_; }
    const request_list_t& get_overflow_requests() const { return overflow_requests_; }
    const ack_list_t& get_output_acks(unsigned port) const { return output_ack_buffer_.at(port); }
    const pending_list_t& get_pending_requests() const { return pending_requests_; }
    const line_table_t& get_evict_table() const { return evict_table_; }
    const line_table_t& get_write_not_allocate_table() const
    {
        return write_not_allocate_table_;
    }
    const std::list<ClearRequest>& get_clear_requests() const { return clear_requests_; }
    bool is_last_level() const { return last_level_; }
    std::uint64_t get_line_size() const { return line_size_; }
    std::uint32_t get_num_ports() const { return num_ports_; }

    // Line addresses of dirty lines pushed out of the victim cache; the cache
    // module reports and empties it every cycle.
    std::vector<engine::addr_t> evicted_lines_;

private:
    using req_handler_t = std::function<Ack::op_t(Controller&, unsigned, const Request&)>;
    using ack_handler_t = std::function<void(Controller&, const Ack&)>;

    static const std::array<req_handler_t, 9> Req_Handlers_;
    static const std::array<ack_handler_t, 10> Ack_Handlers_;

    // Construction helpers: validated values of the configuration.
    static std::uint64_t read_line_size(const engine::Config& config);
    std::uint64_t main_cache_lines(const engine::Config& config) const;
    static std::uint64_t read_victim_lines(const engine::Config& config);
    static runtime::task_dep_t read_victim_affinity(const engine::Config& config);
    static std::uint32_t read_num_ports(const engine::Config& config);

    // Request path.
    Ack::op_t unified_request(unsigned port, const Request& request);
    Ack::op_t serve_main_hit(const Request& request, engine::addr_t line_addr, CacheLine& line);
    Ack::op_t serve_victim_hit(const Request& request, engine::addr_t line_addr);
    Ack::op_t handle_miss(unsigned port, const Request& request, const CacheLine* main_line);
    void join_prefetch(MSHR::entry_t& entry, const Request& request);
    bool swap_into_main_cache(engine::addr_t line_addr, const Request* request);
    Ack::op_t process_special_request(const Request& request);
    static bool is_special_request(const Request& request);
    static bool is_task_request(const Request& request);
    static bool is_task_tag(engine::addr_t tag);
    bool insert(const Request& request);
    void allocate(const Request& request);
    void mshr_request(MSHR::entry_t& entry);
    bool mshr_lookup(engine::addr_t address);
    bool evict_table_lookup(engine::addr_t address) const;
    void add_output_request(req_op_t op, engine::addr_t tag, int size, unsigned long data_size);
    // Writes back an evicted dirty main-cache line and records it in the evict table.
    void write_back_evicted(engine::addr_t tag);
    // Queues a request for the next level, holding it back while the buffer is full.
    void forward_request(Request&& request);
    // Room for one more request in the output buffer, nothing held back.
    bool has_output_room() const;
    Ack::op_t stall(std::uint32_t reason);
    bool insertable_into_victim_cache(const CacheLine& line) const;
    static Ack::op_t ack_type(const Request& request);
    static bool is_write(const Request& request);
    static bool is_prefetch(const Request& request);
    static bool is_noncacheable_write(const Request& request);
    static bool is_noncacheable(req_op_t op);

    // Acknowledgement path.
    void data_ack(const Ack& ack);
    void write_ack(const Ack& ack);
    void prefetch_ack(const Ack& ack);
    void clear_ack(const Ack& ack);
    void null_ack(const Ack& ack);
    void miss_ack(const Ack& ack);
    void acknowledge_waiters(MSHR::entry_t& entry);
    // A write of address was acknowledged: the clears waiting for a
    // write-back in its range count one off.
    void count_off_clear_write_backs(engine::addr_t address);

    // A request sent to the next level whose acknowledgement needs pairing
    // with it and has not come back: what was sent, what kind of request it
    // is and, for a forwarded write, its requester's port.
    enum class awaited_kind_t {
        FLUSH_WRITE_BACK,  // the write-back of a flushed line
        FORWARDED,         // a requester's write sent on without allocation
        TASK_REQUEST,      // a task request sent on, of any operation
        EVICT_WRITE_BACK,  // an evict-table write-back, recorded only for a task tag's line
    };
    struct awaited_request_t {
        Request request_;
        awaited_kind_t kind_;
        std::uint32_t port_;
    };
    void await_ack(const Request& sent, awaited_kind_t kind, std::uint32_t port = NO_PORT);
    // The awaited request ack answers, taken out of the record: the oldest
    // of its address that it mirrors exactly, among the task requests or
    // among the writes.
    std::optional<awaited_request_t> take_awaited(const Ack& ack, bool task_request = false);
    // Whether ack mirrors a write forwarded without allocation.
    bool awaits_forwarded_write(const Ack& ack) const;
    // Whether a task request or recorded evict-table write-back of address is awaited.
    bool awaits_evict_write(engine::addr_t address) const;
    // Enters a sent write-back (kind EVICT_WRITE_BACK) or task request
    // (TASK_REQUEST) in the evict table, recording those of a task tag: a
    // task line's write-back may be in flight with its task request.
    void enter_evict_table(const Request& sent, awaited_kind_t kind);
    // A write-back or task request of address was acknowledged: the address
    // leaves the evict table unless another recorded write of it is awaited.
    void release_evict_entry(engine::addr_t address);
    // The miss of entry is over: the line takes its final state and the entry leaves.
    void complete_entry(MSHR::entry_t& entry);
    bool clear_covers(const ClearRequest& clear, engine::addr_t address) const;
    Request write_back_request(engine::addr_t tag) const;

    // Statistics of the request path.
    void update_stats_hit(const Request& request);
    void update_stats_miss(const Request& request);
    void update_stats_half_miss(const Request& request);
    void update_stats_vc_hit(const Request& request);
    void update_stats_vc_miss(const Request& request);
    void update_stats_prefetch(const Request& request);
    void update_stats_late_prefetch(const Request& request, engine::cycles_t queued);
    void update_stats_vc_swap(const Request& request);
    void update_stats_vc_insert(const Request& request);

    std::uint64_t size_;
    std::uint64_t line_size_;
    std::uint64_t assoc_;
    bool last_level_;
    std::uint64_t level_;
    std::uint64_t id_;
    storage_t cache_;
    engine::Simulator& simulator_;
    std::uint64_t line_mask_;
    Directory& directory_;
    MSHR mshr_;
    storage_t victim_cache_;
    bool stalled_ = false;
    runtime::task_dep_t victim_cache_affinity_;
    std::uint32_t num_ports_;
    request_list_t output_request_buffer_;
    std::vector<ack_list_t> output_ack_buffer_;
    line_table_t evict_table_;
    line_table_t write_not_allocate_table_;
    pending_list_t pending_requests_;
    std::list<ClearRequest> clear_requests_;
    sim::memory::CacheStats& stats_;
    std::uint32_t stall_reason_ = 0;
    bool write_not_allocate_;
    // Requests that had to be queued while the output buffer was full (the
    // forward of a served task request, the write-backs and forwards of
    // FLUSH and CLEAR, a CLEAR completed by an acknowledgement); they move
    // into the output buffer, in order, as it drains.
    // Shares the output buffer's pool: requests move between the two lists.
    request_list_t overflow_requests_{output_request_buffer_.get_allocator()};
    // Flush write-backs, forwarded writes, task requests and the write-backs
    // of task lines not yet acknowledged, by address, oldest first. An
    // acknowledgement is paired with a request it mirrors exactly, never by
    // address alone; a write acknowledgement that mirrors none of them
    // answers a write-back of the evict table. A task line's write-back is
    // recorded because it may share its evict-table address with a task
    // request in flight: that address leaves the table with the last of them.
    std::unordered_map<engine::addr_t, std::list<awaited_request_t>> awaited_requests_;
};

}  // namespace sim::logic::coherence::single
