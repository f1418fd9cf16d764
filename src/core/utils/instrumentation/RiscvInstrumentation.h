#pragma once

#include <cstdint>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/types.h"
#include "core/utils/instrumentation/InstrumentationModes.h"

namespace sim::utils {

// Lifecycle of one instruction: the cycles of its stages and what its memory
// accesses met on the way.
struct instruction_stats_t {
    std::uint64_t decode_cycle;
    std::uint64_t submit_cycle = ~std::uint64_t{0};  // earliest reported
    std::uint64_t ready_cycle = ~std::uint64_t{0};   // earliest reported
    std::uint64_t complete_cycle = 0;                // latest reported
    std::uint64_t retire_cycle = 0;                  // latest reported
    std::map<std::uint32_t, std::uint32_t> cache_hits;     // per cache level
    std::map<std::uint32_t, std::uint32_t> prefetch_hits;  // per cache level
    std::uint64_t tlb_misses = 0;
    std::uint64_t dram_requests = 0;
    std::uint32_t merge = 0;
    bool is_mem = false;
    std::string source;

    explicit instruction_stats_t(unsigned long decode) : decode_cycle(decode) {}
};

// Records the lifecycle of every instruction of the vector reorder buffer and
// writes one line per instruction to a Lumetra-format trace (".lmt"): a
// header line, the instruction lines in id order and a closing record.
class RiscvInstrumentation {
public:
    // Local date and time for the trace header.
    using wall_clock_t = std::tm (*)();

    static constexpr std::uint64_t NO_INSTRUCTION = ~std::uint64_t{0};

    // Reads the keys of the whole configuration; wall_clock replaces the
    // system's local time in the header.
    explicit RiscvInstrumentation(const engine::Config& config, wall_clock_t wall_clock = local_time);
    RiscvInstrumentation(const RiscvInstrumentation&) = delete;
    RiscvInstrumentation& operator=(const RiscvInstrumentation&) = delete;
    // Writes what is left and the closing record (and patches the header).
    ~RiscvInstrumentation();

    void create(std::uint64_t instruction_id, const std::string& source, engine::cycles_t cycle,
                bool is_mem);
    void ready(std::uint64_t instruction_id, engine::cycles_t cycle);
    void submit(std::uint64_t instruction_id, engine::cycles_t cycle);
    void complete(std::uint64_t instruction_id, engine::cycles_t cycle);
    void retire(std::uint64_t instruction_id, engine::cycles_t cycle, bool flush);
    // The three below ignore requests of no instruction and ids without a
    // record (accesses of instructions this recorder does not follow).
    void record_cache_hit(std::uint64_t instruction_id, std::uint32_t level);
    void record_prefetch_hit(std::uint64_t instruction_id, std::uint32_t level);
    void record_tlb(std::uint64_t instruction_id, bool hit);
    void update_dram_requests(std::uint64_t instruction_id, std::uint64_t requests);
    void notify_merge(std::uint64_t instruction_id, std::uint32_t merge);

    // Writes and drops the records with an id below up_to; only the final
    // flush (all ones) writes anything unless records are flushed as
    // instructions retire.
    void flush(std::uint64_t up_to);

    bool is_disabled() const { return disabled_; }
    // Records created and not yet written.
    std::size_t pending_records() const { return log_.size(); }
    // The record of an id, or null.
    const instruction_stats_t* find_record(std::uint64_t instruction_id) const;

    static std::tm local_time();

private:
    instruction_stats_t& record_of(std::uint64_t instruction_id);
    // The record of an id when it exists; null for no instruction or no record.
    instruction_stats_t* followed_record(std::uint64_t instruction_id);
    void write_header();
    void check_order(const instruction_stats_t& record) const;
    void write_record(const instruction_stats_t& record);
    void write_memory_fields(const instruction_stats_t& record);
    void patch_header();

    std::map<std::uint64_t, instruction_stats_t> log_;
    std::string trace_name_;
    bool disabled_;
    std::ofstream trace_;
    bool inorder_commit_;
    bool flush_final_trace_;
    std::uint64_t last_complete_ = 0;
    std::uint64_t last_retire_ = 0;
    std::uint64_t last_dram_requests_ = 0;
    std::uint64_t max_id_ = 0;
    bool last_was_memory_ = false;
    wall_clock_t wall_clock_;
};

}  // namespace sim::utils
