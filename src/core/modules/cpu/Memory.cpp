#include "core/modules/cpu/Memory.h"

#include <cassert>

#include "core/modules/memory/Cache.h"
#include "core/utils/Log.h"

namespace sim::cpu {

using logic::coherence::single::Ack;
using logic::coherence::single::Message;
using logic::coherence::single::req_op_t;
using logic::coherence::single::Request;

Memory::Memory(engine::Simulator& sim, const engine::Config& cpu, const engine::Config& l1, unsigned id)
    : DModule(sim, engine::CPU),
      roa_(id, sim, cpu, l1, &input_buffer_),
      cpu_id_(id),
      load_size_histogram_(*this, "Memory CPU load size histogram", 0, 128, 16, true),
      store_size_histogram_(*this, "Memory CPU store size histogram", 0, 128, 16, true),
      output_(*this, cpu.get_value<unsigned>("num-ports"))
{
    instrumentation_id_ = ~std::uint32_t{0};
    vulnerability_stat_ = stats::VulnerabilityStat::create_from_config(*this, cpu);
    roa_.update_ev_policy([this](unsigned long addr) { update_policy(addr); });
}

Memory::~Memory()
{
    if (vulnerability_stat_) {
        vulnerability_stat_->finalize(simulator_.get_clock());
    }
    // The members go in reverse order: the link (whose request port must be
    // empty), the vulnerability statistic, the two histograms, the ROA.
}

void Memory::start()
{
    send_mem_request();
}

void Memory::send_mem_request()
{
    const engine::cycles_t now = simulator_.get_clock();
    while (roa_.has_mem_request()) {
        Request& request = roa_.peek_mem_request();
        // Stamped in place: a request that must wait keeps the stamp.
        request.wd_id = wd_id_;
        assert(request.get_op() < Message::Request::op_t::LAST);
        if (!output_.write_request(request)) {
            return;  // the link is full: the rest goes in a later cycle
        }
        if (vulnerability_stat_) {
            vulnerability_stat_->mem_access(now, request);
        }
        if (request.get_op() == req_op_t::READ) {
            load_size_histogram_.add_sample(request.get_size());
        } else if (request.get_op() == req_op_t::WRITE) {
            store_size_histogram_.add_sample(request.get_data_size());
        }
        roa_.pop_mem_request();
    }
}

void Memory::end()
{
    roa_.cycle();
    const bool acknowledged = get_mem_response();
    const engine::cycles_t next = roa_.compute_next_cycle();
    // An acknowledgement handed over now is seen by the ROA's next cycle, so
    // that cycle is needed whatever the ROA's own delay says; a drain in
    // progress polls every cycle.
    if (drain_state_ == DRAINING || roa_.has_mem_request() || acknowledged) {
        set_module_activity(engine::NEXT);
    } else {
        set_module_activity(next);
    }
}

bool Memory::get_mem_response()
{
    bool any = false;
    while (output_.has_ack()) {
        Ack ack;
        const bool success = output_.read_ack(ack);
        assert(success == true);
        (void)success;
        roa_.ack_mem_response(ack);
        any = true;
    }
    return any;
}

void Memory::print_hardware_counters(engine::cycles_t cycle, bool propagate, std::uint32_t id)
{
    roa_.print_hardware_counters(cycle, id == 0 ? get_instrumentation_id() : id);
    if (propagate) {
        output_.get_peer().print_hardware_counters(cycle, true, id);
    }
}

bool Memory::cpu_activity_poll()
{
    return roa_.cpu_activity_poll();
}

void Memory::print_status() const
{
    utils::InfoLog() << "[STATUS] Memory cpu " << get_id() << " deadlock report:";
    utils::InfoLog() << "         Model has a request? " << (roa_.has_mem_request() ? 1 : 0);
    roa_.print_status();
}

bool Memory::drain()
{
    if (drain_state_ == DRAINED) {
        return true;
    }
    const bool input_empty = input_buffer_ == nullptr || input_buffer_->empty();
    if (roa_.finished() && input_empty) {
        roa_.end_of_phase();
        drain_state_ = DRAINED;
        return true;
    }
    // The module may have unscheduled itself waiting for nothing but the
    // pairing of its last acknowledgements: run it until the drain ends.
    drain_state_ = DRAINING;
    simulator_.wake_up_module(*this);
    return false;
}

void Memory::drain_resume()
{
    if (drain_state_ != DRAINED) {
        return;
    }
    roa_.start_of_phase();
    drain_state_ = RUNNING;
    set_module_activity(engine::NEXT);
}

void Memory::update_policy(unsigned long addr)
{
    // In the systems this module serves the peer is the first-level cache
    // module; any other peer has no replacement policy to refresh.
    if (auto* const cache = dynamic_cast<memory::Cache*>(&output_.get_peer())) {
        cache->touch_addr(addr);
    }
}

void Memory::notify_cache_eviction(unsigned long addr)
{
    roa_.ev_update_raac(addr);
}

void Memory::set_current_wd_id(unsigned long wd)
{
    wd_id_ = wd;
    roa_.set_current_wd_id(wd);
}

void Memory::context_switch(unsigned long wd)
{
    roa_.context_switch(wd);
}

}  // namespace sim::cpu
