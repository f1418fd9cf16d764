/*
 * Implements the complex reorder buffer's timing: dependence tracking, destination-register
 * allocation, issue to the output buffer or the execution model, and in-order retirement. A new
 * entry goes through check_reg_deps_and_exec, which links it to older producers and ordering
 * constraints and asks for destination registers. exec_instruction marks the entry register-ready
 * and then memory-ready as its lists empty, then routes it to send_load or send_store, to the
 * resource model, or to immediate service. update_deps and remove_ready_dependencies wake
 * dependants and re-enter exec_instruction for them. retire advances the resource model, drains
 * the hold-back map, and pops served heads, freeing their registers and updating the
 * register-as-cache table.
 */
#include "core/modules/cpu/models/complex_ROB.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "core/utils/Log.h"

namespace sim::cpu::timing_models {

namespace {

RegMap make_reg_map(engine::Simulator& sim, const engine::Config& cpu_config)
{
    const std::string logfile = cpu_config.key_exists("reg_usage_logfile")
                                    ? cpu_config.get_value<std::string>("reg_usage_logfile")
                                    : std::string{};
    const unsigned available_regs = cpu_config.get_value<unsigned>("available_regs");
    return RegMap(sim, available_regs, logfile);
}

// Removes the first occurrence of entry from list. Answers whether the
// owner of list may now go on: the list was empty already, or became empty.
bool drop_dependency(std::vector<rob_entry_t*>& list, const rob_entry_t& entry)
{
    // An already empty list answers true even when entry is absent, so the owner is reported free
    // again.
    if (list.empty()) return true;
    const auto found = std::find(list.begin(), list.end(), &entry);
    // Not found answers false: other producers may still be listed.
    if (found == list.end()) return false;
    // Duplicates go one per call. A list holding the same producer twice empties only on the
    // second call, which matches the producer's dependants list holding this owner twice.
    list.erase(found);
    return list.empty();
}

// Both sides of a register or ordering link; a pair may be recorded twice.
void add_link(std::vector<rob_entry_t*>& dependencies, rob_entry_t& older,
              std::vector<rob_entry_t*>& dependants, rob_entry_t& younger)
{
    dependencies.push_back(&older);
    dependants.push_back(&younger);
}

// Latencies come from trace records; the front end schedules itself at most
// this many cycles ahead, so a longer one is no usable instruction.
constexpr std::uint32_t latency_limit = 1000000000;

void check_latencies(const complex_instruction_t& instruction)
{
    // Either latency at or above the limit ends the run.
    if (instruction.latency_ < latency_limit && instruction.blocking_latency_ < latency_limit) {
        return;
    }
    utils::ErrorLog() << "[ERROR] Instruction " << instruction.id_ << " has latency " << instruction.latency_
                      << " and blocking latency " << instruction.blocking_latency_
                      << "; latencies must be below " << latency_limit << " cycles";
    utils::fatal_exit(-1);
}

}  // namespace

complex_ROB::complex_ROB(const engine::Config& cpu_config, const engine::Config& DL1_config,
                         OutputBuffer& out, engine::Simulator& sim, unsigned cpu_id,
                         ROAStats& stats)
    : ROB(cpu_config, DL1_config, out, sim, cpu_id, stats),
      resources_(cpu_config, sim),
      reg_map_(make_reg_map(sim, cpu_config)),
      raac_table_(sim, cpu_config.get_value_with_default<unsigned>("max_raac_entries", 32u), reg_map_)
{
    strided_merge_limit_ = cpu_config.get_value_with_default<unsigned>("strided_merge_limit", 0u);
    if (cpu_config.key_exists("restrictive_memory_dependencies")) {
        restrictive_memory_dependencies_ = cpu_config.get_value<bool>("restrictive_memory_dependencies");
    }
    update_policy_raac_hit_ = cpu_config.get_value_with_default<bool>("update_policy_raac_hit", true);
    issue_memory_operations_in_order_ =
        cpu_config.get_value_with_default<bool>("issue_memory_operations_in_order", false);
    // Through the virtual members, so that a subclass's overrides answer.
    reg_map_.set_is_vector([this](unsigned short reg) { return is_vector_register(reg); });
    // Finished non-memory instructions and fences come back through serve_instruction; setting the
    // callback here means it exists before any entry is handed over.
    resources_.set_instruction_finished([this](rob_entry_t* entry) { serve_instruction(entry); });
}

// Members go in reverse order: store copies, the two waiting structures,
// the table, the register map (which writes its log), the resources.
complex_ROB::~complex_ROB() = default;

const complex_instruction_t& complex_ROB::instruction_of(const elem_t& entry)
{
    return static_cast<const complex_instruction_t&>(*entry.item_);
}

bool complex_ROB::is_vector_register(unsigned short reg) const
{
    return reg >= 68 && reg <= 99;
}

bool complex_ROB::outbuf_has_room() const
{
    // The output buffer counts as full once it holds num_ports_ items.
    return out_.size() < num_ports_;
}

bool complex_ROB::send_or_hold_back(elem_t& elem, bool store)
{
    // A non-empty hold-back map also forces waiting, so an access never overtakes one held back
    // earlier; update_pending_requests later sends them in id order.
    if (!outbuf_wait_.empty() || !outbuf_has_room()) {
        assert(elem.served_ == false);
        elem.wait_outbuf_ = true;
        outbuf_wait_[elem.ins_id_] = &elem;
        return false;
    }
    if (store) {
        send_store(elem);
    } else {
        send_load(elem);
    }
    return true;
}

// --- Insertion ---

ROB::elem_t* complex_ROB::insert(base_instruction_t& instruction)
{
    // Anything but a complex instruction stops the run, since instruction_of later casts item_
    // without checking.
    if (dynamic_cast<const complex_instruction_t*>(&instruction) == nullptr) {
        utils::ErrorLog() << "[ERROR] The complex reorder buffer takes only complex instructions, got "
                          << instruction.to_string();
        utils::fatal_exit(-1);
    }
    check_latencies(static_cast<const complex_instruction_t&>(instruction));
    return ROB::insert(instruction);
}

std::unique_ptr<base_instruction_t> complex_ROB::make_instruction(
    const base_instruction_t& instruction) const
{
    return std::make_unique<complex_instruction_t>(
        dynamic_cast<const complex_instruction_t&>(instruction));
}

std::pair<bool, ROB::elem_t*> complex_ROB::check_src_dest_reg_match(elem_t& entry,
                                                                    unsigned short reg)
{
    auto rit = data_.rbegin();
    while (rit != data_.rend() && &*rit != &entry) ++rit;
    // Walks from just older than entry toward the oldest and stops at the youngest writer of reg.
    // Example: entries 5 and 7 both write the register and 9 reads it; 9 links to 7, and if 7 is
    // served the answer is no match even though 5 is older.
    for (++rit; rit != data_.rend(); ++rit) {
        const auto& writes = instruction_of(*rit).output_regs_;
        if (std::find(writes.begin(), writes.end(), reg) == writes.end()) continue;
        if (rit->served_) return {false, nullptr};
        return {true, &*rit};
    }
    return {false, nullptr};
}

void complex_ROB::check_reg_deps_and_exec(elem_t& entry)
{
    const auto& sources = instruction_of(entry).input_regs_;
    for (auto reg = sources.begin(); reg != sources.end(); ++reg) {
        // Only vector source registers are linked. A register repeated among the sources is
        // handled once, because the search over earlier sources skips later copies.
        if (!is_vector_register(*reg) || std::find(sources.begin(), reg, *reg) != reg) continue;
        const auto [found, producer] = check_src_dest_reg_match(entry, *reg);
        if (found) {
            add_link(entry.reg_dependencies_, *producer, producer->reg_dependants_, entry);
        }
    }

    if (emit_vfma_loads_ && data_.size() > 1) {
        // The fused load directly before a fused multiply-add feeds it.
        elem_t& previous = data_[data_.size() - 2];
        // entry must be the newest and directly follow the load's id, so this link is made only
        // right at insertion.
        if (&data_.back() == &entry && previous.ins_id_ + 1 == entry.ins_id_ && !previous.served_ &&
            previous.item_->is_vfma_load()) {
            add_link(entry.reg_dependencies_, previous, previous.reg_dependants_, entry);
        }
    }

    // May set wait_dest_, which keeps exec_instruction from issuing the entry until
    // issue_waiting_registers clears it.
    acquire_output_register(entry);

    // With restrictive ordering, a store waits for every older entry not yet register-ready, and a
    // load for every such older store; two loads never get this link.
    if (restrictive_memory_dependencies_ && is_memory_access(*entry.item_)) {
        for (auto rit = data_.rbegin(); rit != data_.rend(); ++rit) {
            // Ids at or after entry's are skipped, which also skips entry itself.
            if (rit->ins_id_ >= entry.ins_id_ || rit->reg_ready_) continue;
            if (rit->item_->is_store() || entry.item_->is_store()) {
                add_link(entry.restrictive_dependencies_, *rit, rit->restrictive_dependants_, entry);
            }
        }
    }

    exec_instruction(entry);
}

// --- Destination registers ---

void complex_ROB::acquire_output_register(elem_t& entry)
{
    const complex_instruction_t& instruction = instruction_of(entry);
    // A non-empty queue forces waiting even when the registers fit, so allocation stays first in,
    // first out.
    if (dest_wait_queue_.empty() && reg_map_.fits(instruction)) {
        reg_map_.acquire_regs(instruction);
        return;
    }
    // First in, first out for every instruction: none overtakes a waiting one.
    dest_wait_queue_.push_back(&entry);
    entry.wait_dest_ = true;
}

void complex_ROB::issue_waiting_registers()
{
    while (!dest_wait_queue_.empty()) {
        elem_t& front = *dest_wait_queue_.front();
        // Stops at the first entry that does not fit, even if a later one would.
        if (!reg_map_.fits(instruction_of(front))) return;
        front.wait_dest_ = false;
        reg_map_.acquire_regs(instruction_of(front));
        dest_wait_queue_.pop_front();
        exec_instruction(front);
    }
}

void complex_ROB::check_register_limit()
{
    const elem_t& head = data_.front();
    if (!head.wait_dest_ || reg_map_.fits(instruction_of(head))) return;
    // Nothing older is left to retire, so no register will ever be freed.
    utils::ErrorLog() << "[ERROR] Too few vector registers: available_regs "
                      << reg_map_.get_available_regs()
                      << " cannot hold the destination registers of the oldest instruction "
                      << head.item_->to_string();
    utils::fatal_exit(-1);
}

// --- Execution ---

bool complex_ROB::exec_instruction(elem_t& elem)
{
    const base_instruction_t& instruction = *elem.item_;
    // !reg_ready_ holds only until readiness is set below, and wait_outbuf_ blocks a second
    // insertion, so each entry enters the map once.
    if (issue_memory_operations_in_order_ && !elem.reg_ready_ && is_memory_access(instruction) &&
        !elem.wait_outbuf_) {
        // Every memory instruction joins the map at insertion, in program order.
        outbuf_wait_[elem.ins_id_] = &elem;
        elem.wait_outbuf_ = true;
    }
    // Register readiness is reached once: it frees restrictive dependants and then checks memory
    // dependencies, which is why the memory test follows.
    if (elem.reg_dependencies_.empty() && elem.restrictive_dependencies_.empty() && !elem.reg_ready_) {
        elem.reg_ready_ = true;
        remove_ready_dependencies(elem);
        check_memory_dependencies(elem);
    }
    if (elem.reg_ready_ && !elem.mem_ready_ && elem.mem_dependencies_.empty()) {
        elem.mem_ready_ = true;
        notify_instruction_ready(elem);
    }
    // Any of these defers the entry. Whatever clears the condition later either calls back here or
    // issues the entry itself.
    if (elem.wait_dest_ || elem.wait_outbuf_ || !elem.mem_ready_) return false;

    // Discarded and merged entries need no request: they are served on the spot and their
    // dependants woken at once.
    if (elem.discarded_ || elem.merged_) {
        notify_instruction_submission(elem);
        assert(elem.wait_outbuf_ == false);
        elem.served_ = true;
        update_deps(elem);
        notify_instruction_completion(elem);
        return false;
    }

    // A fused load is sent like a load only when such loads are emitted; otherwise it completes
    // without a request.
    if (instruction.is_vfma_load() && emit_vfma_loads_) {
        if (!send_or_hold_back(elem, /*store=*/false)) return false;
    } else if (instruction.is_vfma_load()) {
        elem.served_ = true;
        notify_instruction_completion(elem);
    } else if (instruction.is_memory_fence()) {
        resources_.acquire_resources(elem);
    } else if (instruction.is_load()) {
        if (!send_or_hold_back(elem, /*store=*/false)) return false;
    } else if (instruction.is_store()) {
        if (raac_ && elem.update_raac_) {
            raac_table_.update(instruction_of(elem), elem.ins_id_);
        }
        // A store held until retirement is sent from retire. The table update above still
        // happened, but no submission is reported here.
        if (!send_stores_when_ready_) return false;  // sent when it retires
        if (!send_or_hold_back(elem, /*store=*/true)) return false;
    } else {
        // Vector operations and every other instruction.
        resources_.acquire_resources(elem);
    }

    notify_instruction_submission(elem);
    // With this option, a sent store counts as completed as soon as it is submitted.
    if (instruction.is_store() && retire_stores_on_submission_) {
        notify_instruction_completion(elem);
    }
    return true;
}

void complex_ROB::remove_ready_dependencies(elem_t& entry)
{
    // The list is walked from a local copy so re-entry through exec_instruction cannot change it.
    // It is cleared after the move because a moved-from vector need not be empty.
    const std::vector<elem_t*> dependants = std::move(entry.restrictive_dependants_);
    entry.restrictive_dependants_.clear();
    for (elem_t* dependant : dependants) {
        if (drop_dependency(dependant->restrictive_dependencies_, entry)) {
            exec_instruction(*dependant);
        }
    }
}

void complex_ROB::update_deps(elem_t& entry)
{
    // Each list is taken before it is walked: running a dependant can serve
    // further entries and re-enter here for them.
    const std::vector<elem_t*> reg_dependants = std::move(entry.reg_dependants_);
    entry.reg_dependants_.clear();
    // The first register dependant is the only register candidate examined below.
    elem_t* const reg_candidate = reg_dependants.empty() ? nullptr : reg_dependants.front();
    for (elem_t* dependant : reg_dependants) {
        if (drop_dependency(dependant->reg_dependencies_, entry)) {
            exec_instruction(*dependant);
        }
    }

    const std::vector<elem_t*> mem_dependants = std::move(entry.mem_dependants_);
    entry.mem_dependants_.clear();
    elem_t* mem_candidate = nullptr;
    // The first dependant is taken with no address test, then replaced by any smaller id with the
    // same address. Example: ids 12, 9 (same address), 10 yield 9; 10 is not smaller than 9.
    for (elem_t* dependant : mem_dependants) {
        if (mem_candidate == nullptr ||
            (dependant->ins_id_ < mem_candidate->ins_id_ &&
             dependant->item_->addr_ == entry.item_->addr_)) {
            mem_candidate = dependant;
        }
        if (drop_dependency(dependant->mem_dependencies_, entry)) {
            exec_instruction(*dependant);
            // A dependant that became merged is reported with its count of aligned requests.
            if (dependant->merged_) {
                notify_instruction_merge(*dependant, num_aligned_requests(*dependant->item_));
            }
        }
    }

    // A load whose data a younger store overwrites does not enter the
    // register-as-cache table when it retires.
    if (mem_candidate != nullptr && entry.item_->is_load()) {
        const auto overwrites = [](const elem_t* e) {
            // A candidate counts only when it is a store with no memory dependence left after the
            // walk above.
            return e != nullptr && e->item_->is_store() && e->mem_dependencies_.empty();
        };
        if (overwrites(mem_candidate) || overwrites(reg_candidate)) {
            entry.update_raac_ = false;
        }
    }
}

// --- The hold-back map ---

void complex_ROB::remove_waiting_buffer_entry(const elem_t& entry)
{
    // Erasing an id that is not in the map does nothing.
    outbuf_wait_.erase(entry.ins_id_);
}

void complex_ROB::update_pending_requests()
{
    // Drains strictly in id order and stops at the first entry that cannot go, so a younger
    // held-back access never passes an older one.
    while (!outbuf_wait_.empty()) {
        const auto first = outbuf_wait_.begin();
        elem_t& elem = *first->second;
        assert(elem.wait_outbuf_);
        if (!elem.mem_ready_) {
            assert(elem.mem_ready_ or issue_memory_operations_in_order_);
            return;
        }
        if (elem.wait_dest_) return;
        const base_instruction_t& instruction = *elem.item_;
        const bool load = sent_as_load(instruction);
        // Discarded entries and fences need no output-buffer slot; only real loads and stores wait
        // for room.
        if (!elem.discarded_ && (load || instruction.is_store()) && !outbuf_has_room()) return;

        elem.wait_outbuf_ = false;
        outbuf_wait_.erase(first);
        notify_instruction_submission(elem);
        if (elem.discarded_) {
            // Forwarded or found in a register after it joined the map.
        } else if (load) {
            send_load(elem);
        } else if (instruction.is_store()) {
            send_store(elem);
            if (retire_stores_on_submission_) notify_instruction_completion(elem);
        } else {
            // A fence held for program order goes on to be executed.
            resources_.acquire_resources(elem);
        }
    }
}

// --- Retirement ---

unsigned complex_ROB::retire(unsigned ins)
{
    // Advancing the resource model first serves entries due this cycle before the head is
    // examined. The hold-back map then drains into any room left.
    assert(ins <= max_size_);
    resources_.release_resources();
    update_pending_requests();
    if (size_ == 0) {
        assert(data_.empty());
        return 0;
    }
    assert(not data_.empty() and size_ > 0);
    check_register_limit();
    // A head that is not memory-ready blocks all retirement; ins 0 asks for nothing.
    if (!data_.front().mem_ready_ || ins == 0) return 0;

    const engine::cycles_t now = sim_.get_clock();
    unsigned retired = 0;
    while (retired < ins && !data_.empty()) {
        elem_t* top = &data_.front();
        // The head checked before the loop is checked again only for later heads.
        if (retired > 0) {
            check_register_limit();
            if (!top->mem_ready_) break;
        }
        const base_instruction_t& instruction = *top->item_;
        if (top->wait_outbuf_) {
            // Only the hold-back map sends a held-back access; a discarded
            // one has nothing to send and simply leaves the map.
            if (!top->discarded_) break;
            remove_waiting_buffer_entry(*top);
            top->wait_outbuf_ = false;
            notify_instruction_submission(*top);
        }
        // A non-store must be served to retire; a store may still have to be sent below.
        if (!top->served_ && !instruction.is_store()) break;
        // A store held until retirement is sent here at the head, then blocks at the served check
        // below until it is served.
        if (instruction.is_store() && !top->discarded_ && !top->served_ && !send_stores_when_ready_) {
            send_store(*top);
            notify_instruction_submission(*top);
        } else if (instruction.is_store() && top->discarded_) {
            notify_instruction_completion(*top);
        }
        if (!top->served_) break;
        // A served store still waits for all its requests to be acknowledged.
        if (instruction.is_store() && top->num_pending_requests_ != 0) break;
        assert(top->wait_outbuf_ == false);
        assert(top->wait_dest_ == false);

        // update_deps must precede the table update, because it may clear update_raac_ for a load
        // whose data a younger store overwrites.
        update_deps(*top);
        reg_map_.release_regs(instruction_of(*top));
        if (raac_ && (instruction.is_load() || instruction.is_vector()) && top->update_raac_) {
            raac_table_.update(instruction_of(*top), top->ins_id_);
        }
        // Registers freed just above may let queued entries allocate and execute.
        issue_waiting_registers();
        notify_instruction_retire(*top, true);
        if (instruction.is_vector()) --vector_instructions_in_flight_;
        count_commit_stall(instruction, now);

        // The resource model must drop its pointer before pop_front destroys the entry.
        resources_.forget(*top);
        data_.pop_front();
        --size_;
        last_commit_cycle_ = now;
        ++retired;
    }
    return retired;
}

void complex_ROB::count_commit_stall(const base_instruction_t& instruction, engine::cycles_t now)
{
    // Example: last commit at 10, now 14 gives a gap of 3 (cycles 11 to 13), charged to the class
    // of the instruction ending the stall. Back-to-back commits add nothing.
    if (last_commit_cycle_ + 1 >= now) return;
    const std::uint64_t gap = now - last_commit_cycle_ - 1;
    if (instruction.is_load()) {
        stats_.commit_stalls_load_[current_wd_id_] += gap;
    } else if (instruction.is_store()) {
        stats_.commit_stalls_store_[current_wd_id_] += gap;
    } else {
        stats_.commit_stalls_non_memory_[current_wd_id_] += gap;
    }
}

engine::cycles_t complex_ROB::get_next_commit_cycle() const
{
    // A served head can retire next cycle; otherwise the wait lasts until the resource model's
    // next event, given relative to now.
    if (!data_.empty() && data_.front().served_) return 1;
    const engine::cycles_t next = resources_.get_next_cycle();
    return next == engine::NEVER ? engine::NEVER : next - sim_.get_clock();
}

// --- Register-as-cache ---

short complex_ROB::check_raac(const elem_t& entry)
{
    const complex_instruction_t& instruction = instruction_of(entry);
    for (const std::uint16_t reg : instruction.output_regs_) {
        // Any non-vector destination rules the instruction out; one with no destinations goes on
        // to the table.
        if (!is_vector_register(reg)) return -1;
    }
    if (!raac_table_.enabled()) return -1;
    const short reg = static_cast<short>(raac_table_.check(instruction));
    // Accesses are counted only after the checks above, so a ruled-out instruction counts as
    // neither access nor hit.
    ++stats_.raac_accesses_[current_wd_id_];
    if (reg == -1) return -1;
    ++stats_.raac_hits_[current_wd_id_];
    // On a hit, the eviction-policy hook gets the address when the option is on and a hook is set.
    if (update_policy_raac_hit_ && ev_policy_) {
        ev_policy_(instruction.addr_);
    }
    return reg;
}

void complex_ROB::ev_update_raac(unsigned long address)
{
    if (raac_) raac_table_.update_on_ev(address);
}

// --- Requests ---

unsigned complex_ROB::number_of_requests(const elem_t& entry) const
{
    const complex_instruction_t& instruction = instruction_of(entry);
    if (!instruction.is_mem()) return 0;
    // Counts the request-sized blocks an access spans. Example with request_size_bits_ 6: address
    // 60 and size 8 end at 67, and 67>>6 minus 60>>6 plus 1 gives 2 requests. Size 0 counts none.
    const auto pieces = [this, &instruction](std::uint64_t address) -> unsigned {
        if (instruction.size_ == 0) return 0;
        const std::uint64_t last = address + instruction.size_ - 1;
        return static_cast<unsigned>((last >> request_size_bits_) - (address >> request_size_bits_) + 1);
    };
    // A multi-address access sums its pieces per address, so two addresses in the same block count
    // twice.
    if (!instruction.has_multiple_accesses()) return pieces(instruction.addr_);
    unsigned count = 0;
    for (const std::uint64_t address : instruction.addresses_) count += pieces(address);
    return count;
}

// --- Vector memory accesses ---

template <typename Conflict>
void complex_ROB::link_vector_access(elem_t& entry, Conflict conflict)
{
    for (auto rit = data_.rbegin(); rit != data_.rend(); ++rit) {
        // Only older memory accesses that are not yet served can constrain entry.
        if (!is_memory_access(*rit->item_) || rit->ins_id_ >= entry.ins_id_ || rit->served_) continue;
        assert(not rit->discarded_);
        // Fences always link; other accesses link only when the conflict test says so.
        if (rit->item_->is_memory_fence() || conflict(*rit)) {
            link(entry, *rit);
        }
    }
}

// Loads link only to overlapping older stores, since two loads never conflict.
void complex_ROB::process_strided_load_insertion(elem_t& entry)
{
    link_vector_access(entry, [&entry](const elem_t& older) {
        return older.item_->is_store() && overlaps(older, entry);
    });
}

// A store links to any overlapping older access, load or store.
void complex_ROB::process_strided_store_insertion(elem_t& entry)
{
    link_vector_access(entry, [&entry](const elem_t& older) { return overlaps(older, entry); });
}

void complex_ROB::process_gather_insertion(elem_t& entry)
{
    // Same rule as a strided load: only overlapping older stores.
    link_vector_access(entry, [&entry](const elem_t& older) {
        return older.item_->is_store() && overlaps(older, entry);
    });
}

void complex_ROB::process_scatter_insertion(elem_t& entry)
{
    // Same rule as a strided store: any overlapping older access.
    link_vector_access(entry, [&entry](const elem_t& older) { return overlaps(older, entry); });
}

}  // namespace sim::cpu::timing_models
