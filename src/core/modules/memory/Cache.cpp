#include "core/modules/memory/Cache.h"

#include <algorithm>
#include <cassert>

#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/modules/cpu/Memory.h"
#include "core/utils/Log.h"

namespace sim::memory {

using logic::coherence::single::Ack;
using logic::coherence::single::Request;

namespace {

// The TLB-miss penalty: a signed setting widened with its sign.
engine::cycles_t read_tlb_latency(const engine::Config& config)
{
    const int latency = config.get_value_with_default<int>("tlb_latency", 0);
    return static_cast<engine::cycles_t>(static_cast<std::int64_t>(latency));
}

}  // namespace

Cache::Cache(engine::Simulator& simulator, logic::coherence::single::Directory& directory,
             logic::memory::MMU& mmu, engine::Config config, unsigned int id)
    : IModule(simulator, engine::CACHE),
      directory_(directory),
      tlb_(simulator, config),
      mmu_(mmu),
      id_(id),
      level_(config.get_value<std::uint32_t>("level")),
      // The statistics take the module's name and id now: level and id first.
      stats_(*this),
      controller_(id, stats_, simulator, directory, config),
      prefetcher_(config, simulator.get_config(), controller_, simulator, stats_),
      last_write_failed_(false),
      latency_(config.get_value<std::uint64_t>("latency")),
      tlb_latency_(read_tlb_latency(config)),
      stall_start_(0),
      bandwidth_limit_(
          static_cast<std::uint32_t>(config.get_value_with_default<std::uint64_t>("bandwidth_limit", 0))),
      tokens_(0),
      last_refill_(0),
      line_size_(config.get_value<std::uint32_t>("line-size")),
      inputs_(1, Input(*this)),
      output_(*this, static_cast<std::uint32_t>(config.get_value<std::uint64_t>("num-ports")))
{
    instrumentation_id_ = ~std::uint32_t{0};
    directory_.register_cache(*this);
    vulnerability_stat_ = stats::VulnerabilityStat::create_from_config(*this, config);
}

Cache::~Cache()
{
    // Close the statistic's open periods before it writes its output.
    if (vulnerability_stat_) {
        vulnerability_stat_->finalize(simulator_.get_clock());
    }
}

std::string Cache::get_name() const
{
    return "CacheL" + std::to_string(level_);
}

bool Cache::reset()
{
    return true;
}

void Cache::start()
{
    const engine::cycles_t now = simulator_.get_clock();
    end_stall(now);
    if (!controller_.is_stalled()) {
        feed_controller(now);
    }
    if (!controller_.is_stalled()) {
        prefetcher_.emit_prefetches();
    }
    report_evictions();
    send_requests();
    if (bandwidth_limit_ == 0) {
        send_acks();
    } else {
        send_acks_limited(now);
    }
}

void Cache::end()
{
    const engine::cycles_t now = simulator_.get_clock();
    if (!controller_.is_stalled()) {
        take_requests(now);
    }
    take_acks();
    set_next_cycle();
}

// A stall that has just ended delays every waiting request by its length.
void Cache::end_stall(engine::cycles_t now)
{
    if (stall_start_ == 0 || controller_.is_stalled()) {
        return;
    }
    const engine::cycles_t stalled = now - stall_start_;
    stall_start_ = 0;
    stats_.stalled_cycles_ += stalled;
    switch (controller_.get_stall_reason()) {
    case 0:
        stats_.stalled_cycles_full_cache_set_ += stalled;
        break;
    case 1:
        stats_.stalled_cycles_full_victim_cache_ += stalled;
        break;
    case 2:
        stats_.stalled_cycles_full_mshr_ += stalled;
        break;
    case 3:
        stats_.stalled_cycles_coherence_ += stalled;
        break;
    default:  // a full output buffer counts only in the total
        break;
    }
    for (pending_t& pending : pending_) {
        pending.ready_ += stalled;
    }
}

// Hands the ready requests to the controller in arrival order. A request
// that stalls the controller stays at the head and is offered again later.
void Cache::feed_controller(engine::cycles_t now)
{
    while (!pending_.empty() && pending_.front().ready_ <= now) {
        // The list keeps the entry in place until it is popped.
        const Request& request = pending_.front().request_;
        const bool hit = controller_.process_request(pending_.front().port_, request);
        prefetcher_.notify_access(request, hit);
        if (controller_.is_stalled()) {
            stall_start_ = now;
            return;
        }
        if (vulnerability_stat_) {
            vulnerability_stat_->mem_access(now, request);
        }
        stats_.requests_processed_[request.wd_id]++;
        pending_.pop_front();
    }
}

// Tells the processor side (when it is a memory CPU) and the prefetchers
// about every line the controller pushed out.
void Cache::report_evictions()
{
    for (const engine::addr_t address : controller_.evicted_lines_) {
        if (auto* const cpu = dynamic_cast<cpu::Memory*>(&inputs_[0].get_peer())) {
            cpu->notify_cache_eviction(address);
        }
        prefetcher_.notify_eviction(address);
    }
    controller_.evicted_lines_.clear();
}

void Cache::send_requests()
{
    while (!controller_.is_empty_output_request_buffer()) {
        if (!controller_.send_request(output_)) {
            last_write_failed_ = true;
            return;
        }
        stats_.requests_sent_++;
    }
}

// Without a bandwidth limit: every acknowledgement the ports take.
void Cache::send_acks()
{
    for (std::uint32_t port = 0; port < inputs_.size(); ++port) {
        while (controller_.send_ack(port, inputs_[port])) {
            stats_.acks_sent_++;
        }
    }
}

// Token bucket on port 0: the limit in bytes refills every cycle up to
// limit + max(limit, line size), and every acknowledgement costs one line.
// The credit is stored only after a send, so idle cycles keep filling it from
// the last stored cycle. The arithmetic is 64-bit and the refill saturates at
// the bucket size, so a long idle time cannot wrap it.
void Cache::send_acks_limited(engine::cycles_t now)
{
    const std::uint64_t limit = bandwidth_limit_;
    const std::uint64_t cost = line_size_;
    const std::uint64_t capacity = limit + std::max(limit, cost);
    const engine::cycles_t elapsed = now - last_refill_;
    std::uint64_t available = capacity;
    if (elapsed <= capacity / limit) {
        available = std::min(tokens_ + limit * elapsed, capacity);
    }
    while (available >= cost) {
        if (!controller_.send_ack(0, inputs_[0])) {
            return;
        }
        stats_.acks_sent_++;
        available -= cost;
        tokens_ = available;
        last_refill_ = now;
    }
}

// Takes new requests while fewer than the MSHR size are pending; the rest
// stay in the port and push back on the level above.
void Cache::take_requests(engine::cycles_t now)
{
    for (std::uint32_t port = 0; port < inputs_.size(); ++port) {
        Input& input = inputs_[port];
        while (pending_.size() < controller_.get_mshr_size() && input.has_request()) {
            // Read straight into the new entry: one copy of the message.
            pending_t& entry = pending_.append_slot();
            const bool success = input.read_request(entry.request_);
            assert(success == true);
            (void)success;
            const Request& request = entry.request_;
            const bool tlb_hit = tlb_.inspect(request.get_tag());
            simulator_.get_instrumentation().record_tlb(request.instruction_id, tlb_hit);
            stats_.requests_received_[request.wd_id]++;
            entry.ready_ = now + latency_ + (tlb_hit ? 0 : tlb_latency_);
            entry.port_ = port;
        }
    }
}

void Cache::take_acks()
{
    while (output_.has_ack()) {
        Ack ack;
        const bool success = output_.read_ack(ack);
        assert(success == true);
        stats_.acks_received_++;
        controller_.process_ack(ack);
        prefetcher_.notify_fill(ack);
    }
}

void Cache::set_next_cycle()
{
    if (!controller_.is_empty_output_ack_buffer()) {
        set_module_activity(engine::NEXT);
        return;
    }
    // Once a write has failed, waiting requests keep the module scheduled
    // only while the port has room: a full port wakes it when the next level
    // consumes from it, but a request queued after the port drained (a CLEAR
    // sent on by an acknowledgement, say) would wait forever.
    if (!controller_.is_empty_output_request_buffer() && (!last_write_failed_ || output_has_room())) {
        set_module_activity(engine::NEXT);
        return;
    }
    for (const Input& input : inputs_) {
        if (input.has_request()) {
            set_module_activity(engine::NEXT);
            return;
        }
    }
    engine::cycles_t next = prefetcher_.get_next_cycle();
    // A stalled controller hides the pending requests: an acknowledgement or
    // a new request wakes the module.
    if (!controller_.is_stalled() && !pending_.empty()) {
        next = std::min(next, pending_.front().ready_);
    }
    const engine::cycles_t now = simulator_.get_clock();
    if (next == engine::NEVER) {
        set_module_activity(engine::NEVER);
    } else if (next <= now) {
        set_module_activity(engine::NEXT);
    } else {
        set_module_activity(next - now);
    }
}

bool Cache::output_has_room() const
{
    const auto& port = output_.get_request_port();
    return port.size() < port.get_capacity();
}

void Cache::print_hardware_counters(engine::cycles_t cycle, bool propagate, std::uint32_t cpu)
{
    if (level_ < 1 || level_ > 3) {
        return;
    }
    if (propagate) {
        output_.get_peer().print_hardware_counters(cycle, true, cpu);
    }
}

void Cache::print_status() const
{
    utils::InfoLog() << "[STATUS] Cache L" << level_ << "with ID " << id_ << " deadlock report:";
    utils::InfoLog() << " - Last write request failed? " << (last_write_failed_ ? 1 : 0);
    for (const pending_t& pending : pending_) {
        const Request& request = pending.request_;
        utils::InfoLog() << " - Request pending at " << pending.ready_ << " from port " << pending.port_
                         << " req: " << static_cast<unsigned>(request.get_op()) << ":0x" << std::hex
                         << request.get_tag() << std::dec << ":" << request.get_size() << ":"
                         << request.get_data_size() << ":" << request.get_data() << ":" << request.wd_id;
    }
    controller_.print_status();
}

bool Cache::inspect(const Request& /*request*/)
{
    return true;
}

bool Cache::inspect(const Ack& ack)
{
    return controller_.inspect(ack);
}

void Cache::touch_addr(unsigned long address)
{
    controller_.touch_addr(address);
}

void Cache::flush_cache_contents()
{
    controller_.flush_contents();
    prefetcher_.clear();
}

}  // namespace sim::memory
