/*
 * Builds, moves and prints reorder-buffer entries. Both move operations copy every scalar field
 * and move the instruction. They then hand the six dependence lists over through take_lists_from,
 * so the moved-from entry keeps no links to other entries. to_string and operator<< each print a
 * colon-separated record and use a placeholder wherever the entry's instruction is gone, as it is
 * after a move.
 */
#include "core/modules/cpu/models/ROB_entry_t.h"

#include <sstream>
#include <utility>

namespace sim::cpu::timing_models {

namespace {

// Stands in for the instruction's text of an entry that holds none.
constexpr const char* no_instruction_text = "<no instruction>";

// Both printers use this. A moved-from entry has a null item_, and the placeholder keeps printing
// from dereferencing it.
std::string instruction_text(const rob_entry_t& entry)
{
    return entry.item_ ? entry.item_->to_string() : std::string(no_instruction_text);
}

}  // namespace

// The six lists start empty and every flag takes its in-class default, so a new entry is neither
// ready nor served, and may update the register-as-cache table.
rob_entry_t::rob_entry_t(unsigned long ins_id, std::unique_ptr<base_instruction_t> item,
                         unsigned long creation_cycle)
    : ins_id_(ins_id), item_(std::move(item)), creation_cycle_(creation_cycle)
{
}

// Every scalar is copied and item_ is moved, so other ends up holding no instruction; the lists
// follow in the body.
rob_entry_t::rob_entry_t(rob_entry_t&& other) noexcept
    : ins_id_(other.ins_id_),
      item_(std::move(other.item_)),
      reg_ready_(other.reg_ready_),
      mem_ready_(other.mem_ready_),
      served_(other.served_),
      discarded_(other.discarded_),
      merged_(other.merged_),
      num_pending_requests_(other.num_pending_requests_),
      wait_outbuf_(other.wait_outbuf_),
      wait_dest_(other.wait_dest_),
      creation_cycle_(other.creation_cycle_),
      update_raac_(other.update_raac_)
{
    // Runs after all members are initialized, replacing the new entry's still-empty lists with
    // other's.
    take_lists_from(other);
}

rob_entry_t& rob_entry_t::operator=(rob_entry_t&& other) noexcept
{
    // On self-assignment the list hand-over would move each vector onto itself and then clear it,
    // losing every link; returning first keeps the entry intact.
    if (this == &other) {
        return *this;
    }
    ins_id_ = other.ins_id_;
    item_ = std::move(other.item_);
    reg_ready_ = other.reg_ready_;
    mem_ready_ = other.mem_ready_;
    served_ = other.served_;
    discarded_ = other.discarded_;
    merged_ = other.merged_;
    num_pending_requests_ = other.num_pending_requests_;
    wait_outbuf_ = other.wait_outbuf_;
    wait_dest_ = other.wait_dest_;
    creation_cycle_ = other.creation_cycle_;
    update_raac_ = other.update_raac_;
    // Lists this entry held before are replaced by other's, not merged with them.
    take_lists_from(other);
    return *this;
}

// A moved-from vector is only "valid but unspecified": the source's lists
// are cleared explicitly so that it holds no links afterwards.
void rob_entry_t::take_lists_from(rob_entry_t& other)
{
    const auto take = [](std::vector<rob_entry_t*>& to, std::vector<rob_entry_t*>& from) {
        to = std::move(from);
        from.clear();
    };
    take(reg_dependencies_, other.reg_dependencies_);
    take(reg_dependants_, other.reg_dependants_);
    take(mem_dependencies_, other.mem_dependencies_);
    take(mem_dependants_, other.mem_dependants_);
    take(restrictive_dependencies_, other.restrictive_dependencies_);
    take(restrictive_dependants_, other.restrictive_dependants_);
}

std::string rob_entry_t::to_string() const
{
    std::ostringstream text;
    // Booleans go through int{} so they always print as 0 or 1, whatever the stream's boolalpha
    // setting.
    text << instruction_text(*this) << ':' << ins_id_ << ':' << int{served_} << ':'
         << int{discarded_} << ':' << int{merged_} << ':' << num_pending_requests_ << ':'
         << int{wait_outbuf_} << ':' << int{wait_dest_} << ':' << int{update_raac_};
    return text.str();
}

std::ostream& operator<<(std::ostream& os, const rob_entry_t& entry)
{
    // Unlike to_string, booleans print as the stream formats them (0 and 1 by default, true and
    // false under boolalpha), and the lists print only as sizes.
    os << entry.ins_id_ << ':' << entry.served_ << ':' << entry.discarded_ << ':' << entry.merged_
       << ':' << entry.reg_dependencies_.size() << ':' << entry.reg_dependants_.size() << ':'
       << entry.mem_dependencies_.size() << ':' << entry.mem_dependants_.size() << ':'
       << instruction_text(entry);
    return os;
}

}  // namespace sim::cpu::timing_models
