#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/instructions/complex_instruction.h"
#include "core/modules/cpu/models/ROB.h"
#include "core/modules/cpu/models/complex_ROB.h"
#include "core/modules/cpu/models/riscv_ROB.h"
#include "core/modules/cpu/models/simple_ROB.h"
#include "cpu/CoreConfig.h"
#include "cpu/ROBRigBase.h"
#include "cpu/RiscvRig.h"
#include "support/LogCapture.h"
#include "support/SinkCapture.h"

// Memory order as the memory side sees it, for the three reorder-buffer
// models with fused vector loads among the accesses. The memory side takes
// requests at its own pace and answers them later; it notes, on one count of
// events, when each access's requests were pushed into the output buffer and
// when its reads were answered. Afterwards no access may have overtaken an
// older one it conflicts with: a read after an older write of the same
// bytes, a write after an older read or write of the same bytes, any access
// after an older fence, and, with in-order issue, any access at all.

namespace sim::test {
namespace {

using cpu::base_instruction_t;
using cpu::timing_models::ROB;
using Request = logic::coherence::single::Request;
using Ack = logic::coherence::single::Ack;

enum class Model { simple, complex, riscv };

const char* name_of(Model model)
{
    switch (model) {
    case Model::simple: return "simple";
    case Model::complex: return "complex";
    case Model::riscv: return "riscv";
    }
    return "?";
}

using Options = std::map<std::string, std::string>;

// What the memory side saw of one instruction.
struct AccessRecord {
    static constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

    std::string instruction;  // the entry's copy, as text
    bool fence = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // inclusive byte ranges
    bool reads = false;
    bool writes = false;
    std::uint64_t first_push = none;  // events of its first and last pushed request
    std::uint64_t last_push = 0;
    std::uint64_t last_answer = 0;  // event of its last answered read

    bool issued() const { return reads || writes; }
    // The event after which a younger conflicting access may go: its last
    // write pushed, or its last read answered.
    std::uint64_t done() const { return std::max(last_push, last_answer); }
    bool overlaps(const AccessRecord& other) const
    {
        for (const auto& [first, last] : ranges) {
            for (const auto& [other_first, other_last] : other.ranges) {
                if (first <= other_last && other_first <= last) return true;
            }
        }
        return false;
    }
};

// Builds any of the three models on the core keys, feeds it instructions and
// plays the memory side; then checks the order of what it saw.
class MemoryOrderRig : public ROBRigBase<ROB> {
protected:
    void build(Model model, const Options& options)
    {
        Options keys = {
            {"rob_size", "16"},
            {"num-ports", "4"},
            {"available_regs", "32"},
            {"send_stores_when_ready", "0"},
            {"retire_stores_on_submission", "1"},
            {"merge_memory_operations", "1"},
            {"slow_gather_scatter", "0"},
            {"raac", "0"},
            {"max_raac_entries", "4"},
            {"update_policy_raac_hit", "1"},
            {"emit_vfma_loads", "1"},
            {"generate_reuse_trace", "0"},
            {"issue_memory_operations_in_order", "0"},
        };
        for (const auto& [key, value] : options) keys[key] = value;
        fill_core_config(config_, keys);
        sim_ = std::make_unique<engine::Simulator>(config_);
        sim_->set_clock(0);
        switch (model) {
        case Model::simple: build_rob<cpu::timing_models::simple_ROB>(0); break;
        case Model::complex: build_rob<cpu::timing_models::complex_ROB>(0); break;
        case Model::riscv: build_rob<cpu::timing_models::riscv_ROB>(0); break;
        }
        in_order_ = model != Model::simple && keys["issue_memory_operations_in_order"] == "1";
        seen_ = Seen{};
        log_.clear();
    }

    // Inserts the instruction and notes the byte ranges its entry covers.
    void feed(const RV& instruction)
    {
        const elem_t* entry = nullptr;
        observe([&] { entry = insert(instruction); });
        if (seen_.accesses.size() <= entry->ins_id_) seen_.accesses.resize(entry->ins_id_ + 1);
        AccessRecord& access = seen_.accesses[entry->ins_id_];
        const base_instruction_t& copy = *entry->item_;
        access.instruction = copy.to_string();
        access.fence = copy.is_memory_fence();
        const auto add = [&access, &copy](std::uint64_t address) {
            if (copy.size_ > 0) access.ranges.emplace_back(address, address + copy.size_ - 1);
        };
        const auto* vector_copy = dynamic_cast<const cpu::complex_instruction_t*>(&copy);
        if (vector_copy != nullptr && !vector_copy->addresses_.empty()) {
            for (const std::uint64_t address : vector_copy->addresses_) add(address);
        } else {
            add(copy.addr_);
        }
    }

    // One cycle: the answers due, retirement, then up to take requests leave
    // the output buffer, each to be answered delay() cycles later.
    template <typename Delay>
    void run_cycle(engine::cycles_t cycle, unsigned take, Delay delay)
    {
        at_cycle(cycle);
        answer_due(cycle);
        observe([&] { rob_->retire(2); });
        for (; take > 0 && !out_->empty(); --take) take_request(cycle + delay());
    }

    // Nothing left in the buffer, the output buffer or the memory side.
    bool finished() const { return rob_->empty() && out_->empty() && seen_.in_flight.empty(); }

    // The stream inserted at once, then cycles in which every request leaves
    // and is answered in the next cycle.
    void run_stream(const std::vector<RV>& stream)
    {
        at_cycle(0);
        for (const RV& instruction : stream) feed(instruction);
        for (engine::cycles_t cycle = 1; cycle < 1000 && !finished(); ++cycle) {
            run_cycle(cycle, ~0u, [] { return 1; });
        }
    }

    // Every broken order, one line each.
    std::vector<std::string> order_violations() const
    {
        std::vector<std::string> found;
        const auto& accesses = seen_.accesses;
        for (std::size_t older = 0; older < accesses.size(); ++older) {
            const AccessRecord& a = accesses[older];
            if (a.fence) {
                check_fence(older, found);
                continue;
            }
            if (!a.issued()) continue;
            for (std::size_t younger = older + 1; younger < accesses.size(); ++younger) {
                const AccessRecord& b = accesses[younger];
                if (!b.issued() || !(a.writes || b.writes) || !a.overlaps(b)) continue;
                if (b.first_push <= a.done()) {
                    const char* what =
                        a.writes ? (b.writes ? "write after write" : "read after write") : "write after read";
                    found.push_back(pair_line(what, older, younger));
                }
            }
        }
        if (in_order_) check_issue_order(found);
        return found;
    }

    // Expects everything retired and the order kept; answers whether so.
    bool expect_order_and_retirement()
    {
        EXPECT_TRUE(finished()) << "entries or requests left";
        const std::vector<std::string> violations = order_violations();
        for (std::size_t i = 0; i < violations.size() && i < 5; ++i) ADD_FAILURE() << violations[i];
        if (!::testing::Test::HasFailure()) return true;
        log_.clear();
        rob_->print_status();
        ADD_FAILURE() << log_.str();
        return false;
    }

    const AccessRecord& access(std::uint64_t id) const { return seen_.accesses.at(id); }

private:
    // What the memory side saw during one run.
    struct Seen {
        std::vector<AccessRecord> accesses;                               // by entry id
        std::deque<std::uint64_t> push_events;                            // of the requests in out_
        std::vector<std::pair<std::uint64_t, std::uint64_t>> push_order;  // (event, entry id)
        std::vector<std::pair<engine::cycles_t, Request>> in_flight;      // (answer cycle, request)
        std::map<std::pair<std::uint64_t, std::uint64_t>, engine::cycles_t> last_due;  // piece -> cycle
        std::uint64_t events = 0;
    };

    // Runs a call of the buffer and stamps the requests it pushed.
    template <typename Call>
    void observe(Call call)
    {
        const std::uint64_t before = out_->size();
        call();
        for (std::uint64_t n = out_->size() - before; n > 0; --n) seen_.push_events.push_back(++seen_.events);
    }

    void take_request(engine::cycles_t answer_cycle)
    {
        const Request request = out_->front();
        out_->pop();
        const std::uint64_t pushed = seen_.push_events.front();
        seen_.push_events.pop_front();
        const bool read = is_read(request.get_op());
        AccessRecord& access = seen_.accesses.at(request.instruction_id);
        (read ? access.reads : access.writes) = true;
        access.first_push = std::min(access.first_push, pushed);
        access.last_push = std::max(access.last_push, pushed);
        seen_.push_order.emplace_back(pushed, request.instruction_id);
        // The load queue pairs an answer with the oldest request of its
        // piece, so the memory side answers equal pieces in the order taken.
        engine::cycles_t& due =
            seen_.last_due[{request.get_tag(), read ? request.get_size() : request.get_data_size()}];
        due = std::max(due, answer_cycle);
        seen_.in_flight.emplace_back(due, request);
    }

    void answer_due(engine::cycles_t cycle)
    {
        auto& in_flight = seen_.in_flight;
        for (auto it = in_flight.begin(); it != in_flight.end();) {
            if (it->first > cycle) {
                ++it;
                continue;
            }
            const Request request = it->second;
            it = in_flight.erase(it);
            if (is_read(request.get_op())) {
                seen_.accesses.at(request.instruction_id).last_answer = ++seen_.events;
            }
            observe([&] { rob_->process_ack(Ack(request)); });
        }
    }

    // No access younger than the fence goes before every older one is done.
    void check_fence(std::size_t fence, std::vector<std::string>& found) const
    {
        const auto& accesses = seen_.accesses;
        std::uint64_t older_done = 0;
        std::size_t last_done = fence;
        for (std::size_t older = 0; older < fence; ++older) {
            if (accesses[older].issued() && accesses[older].done() >= older_done) {
                older_done = accesses[older].done();
                last_done = older;
            }
        }
        for (std::size_t younger = fence + 1; younger < accesses.size(); ++younger) {
            if (accesses[younger].issued() && accesses[younger].first_push <= older_done) {
                found.push_back("fence " + std::to_string(fence) + ": " +
                                pair_line("access before an older one is done", last_done, younger));
                return;
            }
        }
    }

    // Requests were pushed in program order of their entries.
    void check_issue_order(std::vector<std::string>& found) const
    {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> order = seen_.push_order;
        std::sort(order.begin(), order.end());
        for (std::size_t i = 1; i < order.size(); ++i) {
            if (order[i].second < order[i - 1].second) {
                found.push_back(pair_line("in-order issue", order[i].second, order[i - 1].second));
            }
        }
    }

    std::string pair_line(const std::string& what, std::size_t older, std::size_t younger) const
    {
        const AccessRecord& a = seen_.accesses[older];
        const AccessRecord& b = seen_.accesses[younger];
        return what + ": entry " + std::to_string(younger) + " (" + b.instruction + ") first pushed at event " +
               std::to_string(b.first_push) + ", older entry " + std::to_string(older) + " (" + a.instruction +
               ") done at event " + std::to_string(a.done());
    }

    bool in_order_ = false;
    Seen seen_;
    SinkCapture sink_;  // the statistics of every buffer built
    LogCapture log_;    // the configuration lines of every build, the status on failure
};

// --- Fused loads ordered as the loads they are sent as ---

struct FusedLoadCase {
    const char* name;
    Model model;
    Options options;
    std::vector<RV> stream;
    std::uint64_t fused;    // entry id of the fused load that must go first
    std::uint64_t younger;  // entry id of the access that must wait for it
};

void PrintTo(const FusedLoadCase& c, std::ostream* os)
{
    *os << c.name << " (" << name_of(c.model) << ")";
}

class FusedLoadOrder : public MemoryOrderRig, public ::testing::WithParamInterface<FusedLoadCase> {};

TEST_P(FusedLoadOrder, YoungerAccessWaitsForTheFusedLoad)
{
    const FusedLoadCase& c = GetParam();
    build(c.model, c.options);
    run_stream(c.stream);
    // Both accesses reached memory, so the order between them was checked.
    EXPECT_TRUE(access(c.fused).reads);
    EXPECT_TRUE(access(c.younger).issued());
    expect_order_and_retirement();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FusedLoadOrder,
    ::testing::Values(
        // A store into the bytes of an older fused load is not written
        // before the load's reads are answered.
        FusedLoadCase{"StoreIntoItsBytes",
                      Model::riscv,
                      {{"request-size", "32"},
                       {"send_stores_when_ready", "1"},
                       {"retire_stores_on_submission", "0"}},
                      {RV(trace::FMA, 0x105c, 64).vfma_load().writes({70}),
                       RV(trace::VADD).reads({70}).writes({71}), RV(trace::ST, 0x1090, 4)},
                      0,
                      2},
        // A fence after a fused load waits for it, and so does the store
        // behind the fence.
        FusedLoadCase{"StoreBehindAFence",
                      Model::complex,
                      {{"request-size", "128"}, {"send_stores_when_ready", "1"}},
                      {RV(trace::FMA, 0x12cf, 256).vfma_load().writes({70}),
                       RV(trace::VADD).reads({70}).writes({71}), RV(trace::FENCE0),
                       RV(trace::ST, 0x10bb, 8)},
                      0,
                      3},
        // In-order issue: a fused load that is ready early waits for an
        // older one that waits for its register.
        FusedLoadCase{"InOrderIssue",
                      Model::riscv,
                      {{"issue_memory_operations_in_order", "1"}},
                      {RV(trace::VADD).writes({70}).latency(5),
                       RV(trace::FMA, 0x2000, 64).vfma_load().reads({70}).writes({71}),
                       RV(trace::IALU), RV(trace::FMA, 0x3000, 64).vfma_load().writes({72})},
                      1,
                      3}),
    [](const ::testing::TestParamInfo<FusedLoadCase>& info) { return std::string(info.param.name); });

// --- Fused loads in the other walks ---

using FusedLoadWalk = MemoryOrderRig;

// A load inside the bytes of an older fused load merges into it like into
// any load: it waits for the fused load's data, which holds no store value
// to forward.
TEST_F(FusedLoadWalk, ALoadInsideAFusedLoadMergesIntoItAndWaitsForItsData)
{
    build(Model::riscv, {});
    elem_t* fused = insert(RV(trace::FMA, 0x100, 64).vfma_load().writes({70}));
    insert(RV(trace::IALU));  // the consumer right behind the fused load, which waits for it
    const elem_t* load = insert(RV(trace::LD, 0x108, 8).writes({71}));
    EXPECT_TRUE(load->merged_);
    EXPECT_FALSE(load->discarded_);
    EXPECT_FALSE(load->served_);
    EXPECT_EQ(load->mem_dependencies_, (std::vector<elem_t*>{fused}));

    const std::vector<Request> reads = take_requests();
    ASSERT_EQ(reads.size(), 1u);  // the fused load's only
    rob_->process_ack(Ack(reads.front()));
    EXPECT_TRUE(load->served_);
}

// Under restrictive ordering a fused load, like a load, is ordered after an
// older store that is not yet register-ready.
TEST_F(FusedLoadWalk, RestrictiveOrderingHoldsAFusedLoadBehindAnUnreadyStore)
{
    build(Model::complex, {{"restrictive_memory_dependencies", "1"}});
    insert(RV(trace::VADD).writes({70}).latency(5));
    elem_t* store = insert(RV(trace::ST, 0x1000, 8).reads({70}));
    elem_t* fused = insert(RV(trace::FMA, 0x2000, 8).vfma_load().writes({71}));
    EXPECT_EQ(fused->restrictive_dependencies_, (std::vector<elem_t*>{store}));
    EXPECT_FALSE(fused->reg_ready_);
    EXPECT_TRUE(out_->empty());
}

// --- Seeded drives of every model ---

class MemoryOrderDrive : public MemoryOrderRig {
protected:
    static constexpr unsigned instructions = 200;
    static constexpr engine::cycles_t cycle_limit = 20000;

    // Options drawn from the seed; the vector options only for the models
    // that read them.
    Options draw_options(Model model)
    {
        Options options;
        const auto flag = [this]() -> std::string { return pick(2) == 0 ? "0" : "1"; };
        options["send_stores_when_ready"] = flag();
        options["merge_memory_operations"] = flag();
        options["emit_vfma_loads"] = pick(4) == 0 ? "0" : "1";
        if (model == Model::simple) return options;
        options["num-ports"] = std::to_string(1u << pick(3));
        for (const char* key : {"issue_memory_operations_in_order", "restrictive_memory_dependencies",
                                "retire_stores_on_submission", "raac", "latency_starts_at_submit"}) {
            options[key] = flag();
        }
        return options;
    }

    // One instruction of a mix over a few addresses that overlap and share
    // lines, and the registers 68 to 73 (vector registers of both vector
    // models). The simple model gets no vector accesses; its copy of a fused
    // load is a plain multiply-add.
    RV next_instruction(Model model)
    {
        const std::uint64_t addr =
            std::vector<std::uint64_t>{0x100, 0x104, 0x108, 0x13c, 0x140, 0x180, 0x1000}[pick(7)];
        const auto size = std::vector<std::uint16_t>{4, 8, 16, 64}[pick(4)];
        const auto reg = static_cast<std::uint16_t>(68 + pick(6));
        const auto source = static_cast<std::uint16_t>(68 + pick(6));
        switch (pick(model == Model::simple ? 8 : 12)) {
        case 0:
        case 1: return std::move(RV(trace::LD, addr, size).writes({reg}));
        case 2:
        case 3: return std::move(RV(trace::ST, addr, size).reads({reg}));
        case 4: return std::move(RV(trace::FENCE0).latency(pick(3)));
        case 5:
        case 6: return std::move(RV(trace::FMA, addr, size).vfma_load().reads({source}).writes({reg}));
        case 7: return std::move(RV(trace::VADD).reads({source}).writes({reg}).latency(pick(4)));
        case 8: return std::move(RV(trace::GATHER, addr, 8).elements({addr, addr + 0x40}).writes({reg}));
        case 9: return std::move(RV(trace::SCATTER, addr, 8).elements({addr, addr + 0x48}).reads({reg}));
        case 10:
            return std::move(
                RV(trace::STRIDED_LD, addr, 8).elements({addr, addr + 0x10}).reads({source}).writes({reg}));
        default: return std::move(RV(trace::STRIDED_ST, addr, 8).elements({addr, addr + 0x20}).reads({reg}));
        }
    }

    // One drive: instructions arrive on two cycles of three, the memory side
    // takes up to two requests a cycle and answers each 1 to 6 cycles later.
    bool drive(Model model)
    {
        unsigned inserted = 0;
        for (engine::cycles_t cycle = 0; cycle < cycle_limit; ++cycle) {
            run_cycle(cycle, pick(3), [this] { return 1 + pick(6); });
            if (inserted < instructions && rob_->free_entries() > 0 && pick(3) != 0) {
                feed(next_instruction(model));
                ++inserted;
            }
            if (inserted == instructions && finished()) break;
        }
        return expect_order_and_retirement();
    }

    unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    std::mt19937 rng_;
};

TEST_F(MemoryOrderDrive, EveryModelKeepsMemoryOrderWithFusedLoadsAndRetiresEverything)
{
    for (const Model model : {Model::simple, Model::complex, Model::riscv}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            TearDown();
            config_ = engine::Config();
            rng_.seed(seed);
            const Options options = draw_options(model);
            std::string trace = std::string(name_of(model)) + " model, seed " + std::to_string(seed) + ":";
            for (const auto& [key, value] : options) trace += " " + key + "=" + value;
            SCOPED_TRACE(trace);
            build(model, options);
            if (!drive(model)) return;
        }
    }
}

}  // namespace
}  // namespace sim::test
