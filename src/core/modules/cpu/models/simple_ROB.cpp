/*
 * Retires entries strictly from the head of data_ and keeps a pool of instruction copies. retire
 * stops at the first unserved non-store. An unserved store is sent at the moment it retires, and a
 * discarded one retires unsent. send_store issues the writes before releasing dependants, so any
 * load it frees issues its reads after those writes. make_instruction draws from
 * spare_instructions_, and recycle_instruction refills it as entries retire.
 */
#include "core/modules/cpu/models/simple_ROB.h"

#include <algorithm>
#include <cassert>
#include <typeinfo>
#include <utility>

namespace sim::cpu::timing_models {

simple_ROB::simple_ROB(const engine::Config& cpu_config, const engine::Config& DL1_config,
                       OutputBuffer& out, engine::Simulator& sim, unsigned cpu_id, ROAStats& stats)
    : ROB(cpu_config, DL1_config, out, sim, cpu_id, stats)
{
}

simple_ROB::~simple_ROB() = default;

unsigned simple_ROB::retire(unsigned ins)
{
    // A request may not exceed the buffer's capacity.
    assert(ins <= max_size_);
    // An empty buffer retires nothing; size_ and data_ must agree.
    if (size_ == 0) {
        assert(data_.empty());
        return 0;
    }
    assert(not data_.empty() and size_ > 0);

    unsigned retired = 0;
    while (retired < ins && !data_.empty()) {
        elem_t& head = data_.front();
        const bool is_store = head.item_->is_store();
        if (!is_store && !head.served_) {
            break;
        }
        // A discarded store leaves without sending its writes.
        if (is_store && !head.served_ && !head.discarded_) {
            head.served_ = true;
            send_store(head);
        }
        // Whatever still waits for the head waits no longer; a sent store
        // has released its dependants already.
        release_dependants(head);
        recycle_instruction(head);
        data_.pop_front();
        --size_;
        ++retired;
    }
    return retired;
}

engine::cycles_t simple_ROB::get_next_commit_cycle() const
{
    // A commit is possible next cycle only when the head is served; an unserved head, store or
    // not, gives NEVER.
    if (data_.empty() || !data_.front().served_) {
        return engine::NEVER;
    }
    return engine::NEXT;
}

void simple_ROB::send_store(elem_t& store)
{
    // The writes go first, so they leave before the reads they release.
    issue_write_requests(store);
    store.served_ = true;
    release_dependants(store);
}

void simple_ROB::release_dependants(elem_t& entry)
{
    for (elem_t* dependant : entry.mem_dependants_) {
        auto& waits_for = dependant->mem_dependencies_;
        waits_for.erase(std::remove(waits_for.begin(), waits_for.end(), &entry), waits_for.end());
        // A dependant still waiting on other entries stays put, and a discarded one is never
        // issued or served.
        if (!waits_for.empty() || dependant->discarded_) {
            continue;
        }
        const base_instruction_t& instruction = *dependant->item_;
        if (sent_as_load(instruction)) {
            if (dependant->merged_) {
                // Merged into an older load that has its data now.
                dependant->served_ = true;
            } else {
                issue_read_requests(*dependant);
            }
        } else if (instruction.is_memory_fence()) {
            dependant->served_ = true;
        }
        // A store goes on waiting for its own retirement, which sends it.
    }
    // Emptying the list makes a second release of the same entry do nothing.
    entry.mem_dependants_.clear();
}

std::unique_ptr<base_instruction_t> simple_ROB::make_instruction(
    const base_instruction_t& instruction) const
{
    std::unique_ptr<base_instruction_t> copy;
    // Allocates only when the pool is empty, so steady use reuses retired copies.
    if (spare_instructions_.empty()) {
        copy = std::make_unique<base_instruction_t>();
    } else {
        copy = std::move(spare_instructions_.back());
        spare_instructions_.pop_back();
    }
    copy->source_ = instruction.source_;
    copy->op_ = instruction.op_;
    copy->addr_ = instruction.addr_;
    copy->size_ = instruction.size_;
    return copy;
}

void simple_ROB::recycle_instruction(elem_t& entry)
{
    // Only plain copies: make_instruction hands out base_instruction_t.
    if (!entry.item_) {
        return;
    }
    const base_instruction_t& item = *entry.item_;
    // Only exact base_instruction_t copies go to the pool. A derived item stays in the entry and
    // is destroyed when the entry is popped.
    if (typeid(item) == typeid(base_instruction_t)) {
        spare_instructions_.push_back(std::move(entry.item_));
    }
}

}  // namespace sim::cpu::timing_models
