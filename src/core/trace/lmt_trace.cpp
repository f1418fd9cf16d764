#include "core/trace/lmt_trace.h"

#include <cstdlib>

#include "core/utils/Log.h"

namespace sim::trace::lmt {

std::unordered_map<std::uint32_t, std::uint64_t> v;
std::unordered_map<std::uint32_t, std::string> opcode_names;

std::int32_t instruction_t::vector_length = 2096;
std::int32_t instruction_t::element_length = 8;

instruction_t::instruction_t(unsigned int id, std::string mnemonic, unsigned long pc,
                             unsigned long address, std::set<unsigned long> addresses,
                             unsigned int latency, std::vector<unsigned short> src_regs,
                             std::vector<unsigned short> dst_regs, unsigned int granted_vl,
                             unsigned int element_width)
    : id_(id), pc_(pc), mnemonic_(std::move(mnemonic)), latency_(latency), address_(address),
      granted_vl_(granted_vl), element_width_(element_width), addresses_(std::move(addresses)),
      src_regs_(std::move(src_regs)), dst_regs_(std::move(dst_regs))
{
    const auto found = opcodes.find(mnemonic_);
    opcode_ = found != opcodes.end() ? found->second : OTHER;
}

namespace {

// The (event type, value) pairs of one line; a later pair with the same
// event type replaces the earlier one.
class line_pairs_t {
public:
    explicit line_pairs_t(const std::string& line) { split(line); }

    bool has(std::uint64_t type) const { return pairs_.count(type) != 0; }

    // Value of the event type, 0 when the line lacks it.
    std::uint64_t value_of(std::uint64_t type) const
    {
        const auto found = pairs_.find(type);
        return found != pairs_.end() ? found->second : 0;
    }

private:
    std::unordered_map<std::uint64_t, std::uint64_t> pairs_;

    // Reads an unsigned decimal number at pos as strtoull does (leading
    // white space skipped, 0 when no digit follows) and moves pos behind it.
    // The string's terminating NUL stops strtoull at the end of the line.
    static std::uint64_t read_number(const std::string& line, std::size_t& pos)
    {
        const char* start = line.c_str() + pos;
        char* end = nullptr;
        const std::uint64_t number = std::strtoull(start, &end, 10);
        pos += static_cast<std::size_t>(end - start);
        return number;
    }

    // The line is: type, separator, value, separator, type, ... where each
    // separator is any one character. The line is outside input: a pair cut
    // short by the end of the line is dropped, and a trailing separator (or
    // carriage return) ends the line; nothing is read past its end.
    void split(const std::string& line)
    {
        const std::size_t n = line.size();
        std::size_t pos = 0;
        while (pos < n) {
            const std::uint64_t type = read_number(line, pos);
            if (pos + 1 >= n) {
                break;  // no separator or no value behind the event type
            }
            ++pos;
            const std::uint64_t value = read_number(line, pos);
            pairs_[type] = value;
            if (pos >= n) {
                break;
            }
            ++pos;
        }
    }
};

// Event type of a field code; 0 when the trace loader gave none.
std::uint64_t event_type(code c)
{
    const auto found = v.find(c);
    return found != v.end() ? found->second : 0;
}

// Event types first, first+1, ... below end, up to the first one the line
// lacks.
template <typename Visit>
void walk_range(const line_pairs_t& pairs, code first, code end, Visit visit)
{
    const std::uint64_t last = event_type(end);
    for (std::uint64_t type = event_type(first); type < last && pairs.has(type); ++type) {
        visit(pairs.value_of(type));
    }
}

// Mnemonic of an Instruction value, cut before its first '.' and without a
// trailing "ff" (fault-only-first loads are plain loads here).
std::string mnemonic_of(std::uint32_t instruction_code)
{
    const auto found = opcode_names.find(instruction_code);
    if (found == opcode_names.end()) {
        return {};
    }
    std::string mnemonic = found->second.substr(0, found->second.find('.'));
    const std::size_t ff = mnemonic.find("ff");
    if (ff != std::string::npos && ff + 2 == mnemonic.size()) {
        mnemonic.erase(ff);
    }
    return mnemonic;
}

opcode_enum class_of(const std::string& mnemonic)
{
    const auto found = opcodes.find(mnemonic);
    if (found != opcodes.end()) {
        return found->second;
    }
    if (warning_opcodes.count(mnemonic) != 0) {
        utils::ErrorLog() << "[WARNING] Segmented load/stores not yet implemented, instruction "
                             "will not send a memory request.";
    }
    return OTHER;
}

std::uint32_t low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }
std::uint16_t low16(std::uint64_t value) { return static_cast<std::uint16_t>(value); }

// Reads the fields of one line in the order the format defines; the class
// set from the mnemonic may be overridden by VLEN/ELEN and by a zero pc.
class field_reader_t {
public:
    field_reader_t(const line_pairs_t& pairs, instruction_t& rec) : pairs_(pairs), rec_(rec) {}

    void read()
    {
        read_scalars();
        read_element_addresses();
        read_configuration();
        read_registers();
        if (rec_.pc_ == 0) {
            rec_.opcode_ = NONE;
        }
    }

private:
    const line_pairs_t& pairs_;
    instruction_t& rec_;

    std::uint64_t value(code c) const { return pairs_.value_of(event_type(c)); }
    bool has(code c) const { return pairs_.has(event_type(c)); }

    void read_scalars()
    {
        rec_.id_ = low32(value(ID));
        rec_.pc_ = value(PROGRAM_COUNTER);
        rec_.instruction_code_ = low32(value(INSTRUCTION));
        rec_.mnemonic_ = mnemonic_of(rec_.instruction_code_);
        rec_.opcode_ = class_of(rec_.mnemonic_);
        rec_.num_scalar_instr_before_ = low32(value(NUM_SCALAR_INSTR_BEFORE));
        rec_.num_scalar_cycles_before_ = low32(value(NUM_SCALAR_CYCLES_BEFORE));
        rec_.address_ = value(ADDRESS);
        rec_.granted_vl_ = low32(value(GRANTED_VECTOR_LENGTH));
        rec_.requested_vl_ = low32(value(REQUESTED_VECTOR_LENGTH));
    }

    // Absolute element addresses, then offsets from the base address.
    void read_element_addresses()
    {
        walk_range(pairs_, ADDRESS_VL_FIRST, ADDRESS_VL_END,
                   [this](std::uint64_t a) { rec_.addresses_.insert(a); });
        const auto add_offset = [this](std::uint64_t offset) {
            rec_.addresses_.insert(rec_.address_ + offset);
        };
        walk_range(pairs_, OFFSET_VL_FIRST, OFFSET_VL_END, add_offset);
        walk_range(pairs_, ADDRESS_OFFSETS_FIRST, ADDRESS_OFFSETS_END, add_offset);
    }

    void read_configuration()
    {
        if (has(VLEN)) {
            rec_.opcode_ = VCONFIG;
            instruction_t::vector_length = static_cast<std::int32_t>(value(VLEN) / 8);
        }
        if (has(ELEN)) {
            rec_.opcode_ = VCONFIG;
            instruction_t::element_length = static_cast<std::int32_t>(value(ELEN) / 8);
        }
        rec_.element_width_ = low32(value(SINGLE_ELEMENT_WIDTH) / 8);
        rec_.length_multiplier_ = low32(value(LENGTH_MULTIPLIER));
        rec_.nontemporal_ = value(NONTEMPORAL) != 0;
        rec_.flush_cache_event_ = has(FLUSH_CACHE_EVENT);
    }

    // Single registers first, then the register ranges.
    void read_registers()
    {
        for (const code c : {RSRC1, RSRC2, RSRC3, REG_SRC_OVERWRITTEN, REGISTER_SOURCE_1,
                             REGISTER_SOURCE_2, REGISTER_SOURCE_3}) {
            if (has(c)) {
                rec_.src_regs_.push_back(low16(value(c)));
            }
        }
        for (const code c : {RDEST, REGISTER_DEST}) {
            if (has(c)) {
                rec_.dst_regs_.push_back(low16(value(c)));
            }
        }
        const auto add_src = [this](std::uint64_t r) { rec_.src_regs_.push_back(low16(r)); };
        walk_range(pairs_, REGISTER_SOURCE_1_FIRST, REGISTER_SOURCE_1_END, add_src);
        walk_range(pairs_, REGISTER_SOURCE_2_FIRST, REGISTER_SOURCE_2_END, add_src);
        walk_range(pairs_, REGISTER_SOURCE_3_FIRST, REGISTER_SOURCE_3_END, add_src);
        walk_range(pairs_, REGISTER_DEST_FIRST, REGISTER_DEST_END,
                   [this](std::uint64_t r) { rec_.dst_regs_.push_back(low16(r)); });
    }
};

}  // namespace

std::istream& operator>>(std::istream& is, instruction_t& rec)
{
    std::getline(is, rec.line_);
    // A file with CRLF line ends reads like one with LF line ends.
    if (!rec.line_.empty() && rec.line_.back() == '\r') {
        rec.line_.pop_back();
    }
    const line_pairs_t pairs(rec.line_);
    field_reader_t(pairs, rec).read();
    return is;
}

}  // namespace sim::trace::lmt
