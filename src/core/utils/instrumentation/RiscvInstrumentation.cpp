/*
 * Collects per-instruction timing and memory statistics in log_, keyed by instruction id, and
 * writes them as colon-separated records to a .lmt trace file. create opens a record, the stage
 * calls tighten its cycles, and the hit, TLB, DRAM and merge calls add memory detail. flush writes
 * and erases the records below an id bound in id order, carrying the previous record's retire,
 * complete and DRAM values into each line. The destructor writes what remains and a closing line,
 * and with flush_final_trace patches the header with the largest id seen. When disabled, every
 * call returns at once and the stream points at /dev/null.
 */
#include "core/utils/instrumentation/RiscvInstrumentation.h"

#include <algorithm>
#include <cassert>
#include <iomanip>
#include <sstream>

#include "core/utils/Log.h"

namespace sim::utils {

namespace {

constexpr std::uint64_t ALL = ~std::uint64_t{0};
// The header reserves this many zeros, and patch_header overwrites exactly that many digits.
constexpr std::size_t ID_FIELD_WIDTH = 12;  // digits of the header's id field

// A level never hit reads as 0 without adding a key to the map.
std::uint32_t hits_at(const std::map<std::uint32_t, std::uint32_t>& hits, std::uint32_t level)
{
    const auto found = hits.find(level);
    return found == hits.end() ? 0 : found->second;
}

}  // namespace

// localtime_r fills a caller-owned tm, so calls do not share the C library's static buffer.
std::tm RiscvInstrumentation::local_time()
{
    const std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

// trace_ is built from disabled_ in the initialiser list, so disabled_ must be declared before
// trace_; trunc empties any earlier trace of the same name.
RiscvInstrumentation::RiscvInstrumentation(const engine::Config& config, wall_clock_t wall_clock)
    : trace_name_(config.get_value<std::string>("Global", "lmt_trace")),
      disabled_(config.get_value<bool>("Global", "disable_lumetra_trace")),
      trace_(disabled_ ? std::string("/dev/null") : trace_name_ + ".lmt", std::ios::out | std::ios::trunc),
      inorder_commit_(config.get_value<bool>("MemCPU", "inorder_commit")),
      // The key as std::string keeps the (key, default, index) overload out.
      flush_final_trace_(config.get_value_with_default<bool>("Global", std::string("flush_final_trace"), false)),
      wall_clock_(wall_clock)
{
    // With flush_final_trace the header goes first, carrying a zero id field that patch_header
    // fills at the end; otherwise the destructor writes it.
    if (!disabled_ && flush_final_trace_) {
        write_header();
    }
}

RiscvInstrumentation::~RiscvInstrumentation()
{
    // A disabled trace writes nothing, not even the header or closing line.
    if (disabled_) {
        trace_.close();
        return;
    }
    if (!flush_final_trace_) {
        write_header();
    }
    // Writes every record still held, which without flush_final_trace is every record created.
    flush(ALL);
    // The closing line reports the id count as max_id_ + 1 and the retire and complete cycles of
    // the last record written.
    trace_ << "2:1:1:1:1:" << max_id_ + 1 << ":49000003:" << last_retire_ << ":49000007:"
           << last_complete_ << std::endl;
    trace_.close();
    // The stream is closed first so the reopened file sees every write.
    if (flush_final_trace_) {
        patch_header();
    }
}

instruction_stats_t& RiscvInstrumentation::record_of(std::uint64_t instruction_id)
{
    // Stage calls require create to have made the record; the assert enforces that.
    const auto found = log_.find(instruction_id);
    assert(log_.find(instruction_id) != log_.end());
    return found->second;
}

instruction_stats_t* RiscvInstrumentation::followed_record(std::uint64_t instruction_id)
{
    // Events for the no-instruction id or for ids without a record are dropped.
    if (instruction_id == NO_INSTRUCTION) {
        return nullptr;
    }
    const auto found = log_.find(instruction_id);
    return found == log_.end() ? nullptr : &found->second;
}

const instruction_stats_t* RiscvInstrumentation::find_record(std::uint64_t instruction_id) const
{
    const auto found = log_.find(instruction_id);
    return found == log_.end() ? nullptr : &found->second;
}

void RiscvInstrumentation::create(std::uint64_t instruction_id, const std::string& source,
                                  engine::cycles_t cycle, bool is_mem)
{
    // A second create for the same id leaves the first record untouched.
    if (disabled_ || log_.count(instruction_id) != 0) {
        return;
    }
    instruction_stats_t& record = log_.emplace(instruction_id, instruction_stats_t(cycle)).first->second;
    record.source = source;
    record.is_mem = is_mem;
}

void RiscvInstrumentation::ready(std::uint64_t instruction_id, engine::cycles_t cycle)
{
    if (disabled_) {
        return;
    }
    std::uint64_t& ready_cycle = record_of(instruction_id).ready_cycle;
    // The earliest reported cycle wins for ready and submit; complete and retire keep the latest
    // instead.
    ready_cycle = std::min(ready_cycle, cycle);
}

void RiscvInstrumentation::submit(std::uint64_t instruction_id, engine::cycles_t cycle)
{
    if (disabled_) {
        return;
    }
    std::uint64_t& submit_cycle = record_of(instruction_id).submit_cycle;
    submit_cycle = std::min(submit_cycle, cycle);
}

void RiscvInstrumentation::complete(std::uint64_t instruction_id, engine::cycles_t cycle)
{
    if (disabled_) {
        return;
    }
    std::uint64_t& complete_cycle = record_of(instruction_id).complete_cycle;
    complete_cycle = std::max(complete_cycle, cycle);
}

void RiscvInstrumentation::retire(std::uint64_t instruction_id, engine::cycles_t cycle, bool flush_now)
{
    if (disabled_) {
        return;
    }
    std::uint64_t& retire_cycle = record_of(instruction_id).retire_cycle;
    retire_cycle = std::max(retire_cycle, cycle);
    // Writes every record with an id below this one; the retiring record itself stays until a
    // later flush.
    if (flush_now) {
        flush(instruction_id);
    }
}

void RiscvInstrumentation::record_cache_hit(std::uint64_t instruction_id, std::uint32_t level)
{
    if (disabled_) {
        return;
    }
    if (instruction_stats_t* const record = followed_record(instruction_id)) {
        // operator[] creates the level's counter at zero on its first hit.
        ++record->cache_hits[level];
    }
}

void RiscvInstrumentation::record_prefetch_hit(std::uint64_t instruction_id, std::uint32_t level)
{
    if (disabled_) {
        return;
    }
    if (instruction_stats_t* const record = followed_record(instruction_id)) {
        ++record->prefetch_hits[level];
    }
}

void RiscvInstrumentation::record_tlb(std::uint64_t instruction_id, bool hit)
{
    // Only misses are counted; hits return early.
    if (disabled_ || hit) {
        return;
    }
    if (instruction_stats_t* const record = followed_record(instruction_id)) {
        ++record->tlb_misses;
    }
}

void RiscvInstrumentation::update_dram_requests(std::uint64_t instruction_id, std::uint64_t requests)
{
    if (disabled_) {
        return;
    }
    // Overwrites rather than adds, so the last count reported is kept; merge below works the same
    // way.
    record_of(instruction_id).dram_requests = requests;
}

void RiscvInstrumentation::notify_merge(std::uint64_t instruction_id, std::uint32_t merge)
{
    if (disabled_) {
        return;
    }
    record_of(instruction_id).merge = merge;
}

void RiscvInstrumentation::flush(std::uint64_t up_to)
{
    // Without flush_final_trace, partial flushes are ignored and records accumulate until the
    // destructor's flush(ALL).
    if (disabled_ || (!flush_final_trace_ && up_to != ALL)) {
        return;
    }
    auto first_kept = log_.begin();
    // log_ is ordered by id, so the records below up_to form a prefix, written lowest id first and
    // then erased in one call.
    for (; first_kept != log_.end() && first_kept->first < up_to; ++first_kept) {
        check_order(first_kept->second);
        write_record(first_kept->second);
    }
    if (!log_.empty()) {
        // Read before the erase, so max_id_ takes the largest id still held, including records not
        // written yet.
        max_id_ = std::max(max_id_, log_.rbegin()->first);
    }
    log_.erase(log_.begin(), first_kept);
}

void RiscvInstrumentation::write_header()
{
    const std::tm now = wall_clock_();
    // tm_mon counts from 0 and tm_year from 1900; minutes are zero-padded to two digits, and the
    // fill is reset so later numbers are not padded.
    trace_ << "#Lumetra (" << now.tm_mday << '/' << now.tm_mon + 1 << '/' << now.tm_year + 1900 << " at "
           << now.tm_hour << ':' << std::setw(2) << std::setfill('0') << now.tm_min << std::setfill(' ')
           << "):" << std::string(ID_FIELD_WIDTH, '0') << "_ns:1(4):1:1:(1:1)" << std::endl;
}

// Stages out of order are reported; the record is written all the same.
void RiscvInstrumentation::check_order(const instruction_stats_t& record) const
{
    // Each pair of neighbouring stages is checked separately, so one record can log several
    // errors.
    if (record.decode_cycle > record.ready_cycle) {
        ErrorLog() << "[ERROR] Instruction " << record.source << " has a decode cycle " << record.decode_cycle
                   << " bigger than the ready cycle " << record.ready_cycle;
    }
    if (record.ready_cycle > record.submit_cycle) {
        ErrorLog() << "[ERROR] Instruction " << record.source << " has a ready cycle " << record.ready_cycle
                   << " bigger than the submission cycle " << record.submit_cycle;
    }
    if (record.submit_cycle > record.complete_cycle) {
        ErrorLog() << "[ERROR] Instruction " << record.source << " has a submission cycle "
                   << record.submit_cycle << " bigger than the complete cycle " << record.complete_cycle;
    }
    if (record.complete_cycle > record.retire_cycle) {
        ErrorLog() << "[ERROR] Instruction " << record.source << " has a complete cycle "
                   << record.complete_cycle << " bigger than the retire cycle " << record.retire_cycle;
    }
}

// Differences are unsigned and wrap, as the trace format expects.
void RiscvInstrumentation::write_record(const instruction_stats_t& record)
{
    const std::uint64_t decode = record.decode_cycle;
    const std::uint64_t submit = record.submit_cycle;
    const std::uint64_t complete = record.complete_cycle;
    const std::uint64_t retire = record.retire_cycle;
    // Example: decode 10, submit 14, complete 20, retire 25 gives latency 15 and wait 14+25-10-20
    // = 9 with in-order commit, and latency 10 and wait 4 without.
    const std::uint64_t latency = inorder_commit_ ? retire - decode : complete - decode;
    const std::uint64_t wait = inorder_commit_ ? submit + retire - decode - complete : submit - decode;

    trace_ << record.source << ":49000000:" << latency << ":49000001:" << wait;
    if (record.is_mem) {
        // Memory records report retire minus submit; others write zero.
        trace_ << ":49000002:" << retire - submit;
    } else {
        trace_ << ":49000002:0";
    }
    // last_retire_ and last_complete_ still hold the previous written record's cycles here; this
    // record's values replace them just after.
    trace_ << ":49000003:" << last_retire_ << ":49000004:" << decode << ":49000005:" << record.ready_cycle
           << ":49000006:" << submit << ":49000007:" << last_complete_;
    last_complete_ = complete;
    last_retire_ = retire;

    if (record.is_mem) {
        write_memory_fields(record);
    } else if (last_was_memory_) {
        // One line of zeros closes the memory fields of the previous record.
        last_was_memory_ = false;
        trace_ << ":49000011:0:49000012:0:49000013:0:49000014:0"
               << ":49000021:0:49000022:0:49000023:" << last_dram_requests_
               << ":49000041:0:49000042:0:49000043:0";
    } else {
        // Consecutive non-memory records carry only the DRAM field.
        trace_ << ":49000023:" << last_dram_requests_;
    }
    trace_ << std::endl;
    // The DRAM count lags one record: each line shows the count of the record written before it.
    last_dram_requests_ = record.dram_requests;
}

void RiscvInstrumentation::write_memory_fields(const instruction_stats_t& record)
{
    // Tells the next non-memory record to write the line of zeros.
    last_was_memory_ = true;
    // Only cache levels 1 to 4 and prefetch levels 1 to 3 are written; hits counted at other
    // levels never appear.
    trace_ << ":49000011:" << hits_at(record.cache_hits, 1) << ":49000012:" << hits_at(record.cache_hits, 2)
           << ":49000013:" << hits_at(record.cache_hits, 3) << ":49000014:" << hits_at(record.cache_hits, 4)
           << ":49000021:" << record.merge << ":49000022:" << record.tlb_misses << ":49000023:"
           << last_dram_requests_ << ":49000041:" << hits_at(record.prefetch_hits, 1) << ":49000042:"
           << hits_at(record.prefetch_hits, 2) << ":49000043:" << hits_at(record.prefetch_hits, 3);
}

// Writes the largest id into the header's 12-digit field, in place. A field
// that cannot hold the id, or a first line without the field, is left alone.
void RiscvInstrumentation::patch_header()
{
    const std::string path = trace_name_ + ".lmt";
    // Opened for reading and writing without trunc, so the content is kept and overwritten in
    // place.
    std::fstream file(path, std::ios::in | std::ios::out);
    std::string header;
    if (!file || !std::getline(file, header)) {
        InfoLog() << "[WARNING] Cannot reopen trace " << path << " to write its instruction count";
        return;
    }
    // The field follows the first "):", which closes the date part that write_header writes.
    const std::size_t mark = header.find("):");
    const std::size_t field = mark == std::string::npos ? mark : mark + 2;
    // Twelve digits must follow the mark; a header whose field holds any digits, not only zeros,
    // passes.
    const bool has_field =
        field != std::string::npos && header.size() >= field + ID_FIELD_WIDTH &&
        std::all_of(header.begin() + static_cast<std::ptrdiff_t>(field),
                    header.begin() + static_cast<std::ptrdiff_t>(field + ID_FIELD_WIDTH),
                    [](char c) { return c >= '0' && c <= '9'; });
    if (!has_field) {
        InfoLog() << "[WARNING] Trace " << path << " has no instruction-count field in its header";
        return;
    }
    std::ostringstream digits;
    digits << std::setw(static_cast<int>(ID_FIELD_WIDTH)) << std::setfill('0') << max_id_;
    // setw pads but never truncates, so an id longer than twelve digits gives a longer string and
    // is refused rather than shifting the rest of the file.
    if (digits.str().size() != ID_FIELD_WIDTH) {
        InfoLog() << "[WARNING] Largest instruction id " << max_id_ << " does not fit the header of trace "
                  << path;
        return;
    }
    // The replacement has the same length, so the line keeps its size.
    header.replace(field, ID_FIELD_WIDTH, digits.str());
    file.seekp(0);
    // The header and its newline go back at offset 0; the bytes after it are untouched.
    file << header << '\n';
}

}  // namespace sim::utils
