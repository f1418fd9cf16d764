#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cpu/ComplexRig.h"

// Seeded drives of the complex reorder buffer through random mixes of
// instructions under random combinations of its options, with a memory side
// that takes requests at its own pace and answers reads after a delay. The
// interplay of the hold-back map, in-order issue, the register wait queue,
// the resources and retirement is where stalls and broken invariants hide;
// every drive must retire everything without either.

namespace sim::test {
namespace {

using req_op_t = ComplexRig::req_op_t;
using elem_t = ComplexRig::elem_t;

class ComplexROBDriveTest : public ComplexRig {
protected:
    static constexpr unsigned instructions = 300;
    static constexpr engine::cycles_t cycle_limit = 20000;

    // Options of the buffer and its resources, drawn from the seed.
    void configure()
    {
        set_cpu("num-ports", std::vector<unsigned>{1, 2, 4}[pick(3)]);
        // No limit, a pool larger than the registers the drive writes, or
        // one writer per register.
        set_cpu("available_regs", std::vector<unsigned>{0, 7, 12, 0xFFFFFFFFu}[pick(4)]);
        for (const char* flag :
             {"send_stores_when_ready", "issue_memory_operations_in_order",
              "restrictive_memory_dependencies", "raac", "merge_memory_operations",
              "retire_stores_on_submission", "emit_vfma_loads", "latency_starts_at_submit"}) {
            set_cpu(flag, pick(2));
        }
        set_cpu("max_raac_entries", pick(2) == 0 ? 0u : 4u);
        if (pick(2) == 0) set_cpu("vector_units", 1 + pick(2));
    }

    // One instruction of a mix over a few addresses that overlap and share
    // lines, and the vector registers 68 to 73.
    Ins next_instruction()
    {
        const std::uint64_t addr =
            std::vector<std::uint64_t>{0x100, 0x104, 0x108, 0x140, 0x180, 0x1000}[pick(6)];
        const auto size = std::vector<std::uint16_t>{4, 8, 16, 64, 128}[pick(5)];
        const auto reg = static_cast<std::uint16_t>(68 + pick(6));
        const auto source = static_cast<std::uint16_t>(68 + pick(6));
        switch (pick(12)) {
        case 0:
        case 1: return std::move(Ins(trace::LD, addr, size).writes({reg}));
        case 2: return Ins(trace::LD, addr, size);
        case 3:
        case 4: return std::move(Ins(trace::ST, addr, size).reads({reg}));
        case 5: return std::move(Ins(trace::FENCE0).latency(pick(3), pick(2)));
        case 6:
            return std::move(
                Ins(trace::VADD).reads({source}).writes({reg}).latency(pick(4), pick(3)));
        case 7: return std::move(Ins(trace::IALU).latency(pick(3)));
        case 8:
            return std::move(Ins(trace::GATHER, addr, 8).elements({addr, addr + 0x40}).writes({reg}));
        case 9:
            return std::move(Ins(trace::SCATTER, addr, 8).elements({addr, addr + 0x48}).reads({reg}));
        case 10: return std::move(Ins(trace::FMA, addr, 8).vfma_load().writes({reg}));
        default: return std::move(Ins(trace::STRIDED_LD, addr, 8).reads({source}).writes({reg}));
        }
    }

    // Request pieces of an instruction's access, element by element.
    static unsigned pieces(const cpu::complex_instruction_t& ins)
    {
        const auto of = [&ins](std::uint64_t address) -> unsigned {
            if (ins.size_ == 0) return 0;
            return static_cast<unsigned>((address + ins.size_ - 1) / 64 - address / 64 + 1);
        };
        if (ins.addresses_.empty()) return of(ins.addr_);
        unsigned count = 0;
        for (const std::uint64_t address : ins.addresses_) count += of(address);
        return count;
    }

    // The flags agree with the two waiting structures, and a discarded
    // entry is always served.
    void check_entries() const
    {
        std::size_t held_back = 0;
        std::size_t waiting_for_registers = 0;
        for (const elem_t& entry : rob_->data_) {
            if (entry.wait_outbuf_) {
                ++held_back;
                EXPECT_EQ(rob_->outbuf_wait_.count(entry.ins_id_), 1u) << "entry " << entry.ins_id_;
            }
            if (entry.wait_dest_) ++waiting_for_registers;
            if (entry.discarded_) {
                EXPECT_TRUE(entry.served_) << "entry " << entry.ins_id_;
            }
        }
        EXPECT_EQ(held_back, rob_->outbuf_wait_.size());
        EXPECT_EQ(waiting_for_registers, rob_->dest_wait_queue_.size());
    }

    // Runs one drive; true when everything retired.
    bool drive()
    {
        std::vector<std::pair<engine::cycles_t, Request>> reads_in_flight;  // (answer cycle, read)
        std::map<std::uint64_t, unsigned> allowed;                    // id -> pieces
        std::map<std::uint64_t, std::pair<unsigned, unsigned>> sent;  // id -> (reads, writes)
        unsigned inserted = 0;
        for (engine::cycles_t cycle = 0; cycle < cycle_limit; ++cycle) {
            at_cycle(cycle);
            for (auto read = reads_in_flight.begin(); read != reads_in_flight.end();) {
                if (read->first > cycle) {
                    ++read;
                    continue;
                }
                rob_->process_ack(Ack(read->second));
                read = reads_in_flight.erase(read);
            }
            rob_->retire(2);
            check_entries();
            for (unsigned taken = pick(3); taken > 0 && !out_->empty(); --taken) {
                const Request request = out_->front();
                out_->pop();
                auto& [reads, writes] = sent[request.instruction_id];
                if (request.get_op() == req_op_t::READ) {
                    ++reads;
                    reads_in_flight.emplace_back(cycle + 1 + pick(6), request);
                } else {
                    ++writes;
                }
            }
            if (inserted < instructions && rob_->free_entries() > 0 && pick(3) != 0) {
                const elem_t* entry = insert(next_instruction());
                allowed[entry->ins_id_] =
                    pieces(static_cast<const cpu::complex_instruction_t&>(*entry->item_));
                ++inserted;
                check_entries();
            }
            if (::testing::Test::HasFailure()) return false;
            if (inserted == instructions && rob_->empty() && reads_in_flight.empty()) break;
        }
        take_requests();
        // An access is sent once: never more pieces than it has, never both ways.
        for (const auto& [id, counts] : sent) {
            EXPECT_LE(counts.first, allowed[id]) << "reads of entry " << id;
            EXPECT_LE(counts.second, allowed[id]) << "writes of entry " << id;
            EXPECT_TRUE(counts.first == 0 || counts.second == 0) << "entry " << id;
        }
        EXPECT_TRUE(rob_->empty()) << "entries left after " << cycle_limit << " cycles";
        return !::testing::Test::HasFailure();
    }

    unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    std::mt19937 rng_;
};

TEST_F(ComplexROBDriveTest, RandomDrivesRetireEverythingWithoutBreakingAnInvariant)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TearDown();
        config_ = engine::Config();
        rng_.seed(seed);
        configure();
        build();
        if (!drive()) {
            rob_->print_status();
            break;
        }
    }
}

}  // namespace
}  // namespace sim::test
