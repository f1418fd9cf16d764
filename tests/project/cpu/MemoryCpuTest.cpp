#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "core/instructions/complex_instruction.h"
#include "core/logic/coherence/single/Messages.h"
#include "cpu/MemoryCpuSupport.h"
#include "support/Lines.h"
#include "support/TempDir.h"

namespace {

using sim::engine::cycles_t;
using sim::engine::DModule;
using sim::engine::NEVER;
using sim::logic::coherence::single::Ack;
using sim::logic::coherence::single::Request;
using sim::test::MemoryCpuFixture;
using sim::test::non_memory;
using sim::test::scalar_load;
using sim::test::scalar_store;
using sim::cpu::basic_instruction_t;

using MemoryCpu = MemoryCpuFixture;

bool contains_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(MemoryCpu, IdentityAndConstruction)
{
    build_with_peer(3);
    EXPECT_EQ(memory_->get_name(), "MemCPU");
    EXPECT_EQ(memory_->get_id(), 3u);
    EXPECT_EQ(memory_->get_module_type(), sim::engine::CPU);
    EXPECT_EQ(memory_->get_instrumentation_id(), ~std::uint32_t{0});
    EXPECT_EQ(memory_->get_drain_state(), DModule::DRAINED);
    EXPECT_EQ(memory_->get_output_port().get_request_port().get_capacity(), 1u);
    EXPECT_TRUE(memory_->reset());
}

// The statistics name the cpu id, not the module's registration index (0
// here, the first module built).
TEST_F(MemoryCpu, StatisticsCarryTheCpuId)
{
    build_with_peer(3);
    memory_.reset();
    const std::vector<std::string> lines = sink_.lines();
    EXPECT_TRUE(contains_line(lines, "0:underflows:Memory CPU load size histogram:MemCPU:3"));
    EXPECT_TRUE(contains_line(lines, "0:overflows:Memory CPU store size histogram:MemCPU:3"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "0:ROA number of load instructions:ROA:3");
}

// The link holds num-ports requests; what does not fit waits in the ROA
// and keeps the module scheduled, whatever the ROA's own delay.
TEST_F(MemoryCpu, SendStopsAtAFullLinkAndGoesOnWhenItEmpties)
{
    cpu_["issue_rate"] = "3";
    build_with_peer();
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8), scalar_load(0x2000, 8), scalar_load(0x3000, 8)});
    sim_->set_clock(0);
    memory_->end();  // the three loads enter; their READs wait in the ROA
    EXPECT_EQ(memory_->get_next_activity(), 1u);

    sim_->set_clock(1);
    memory_->start();
    EXPECT_EQ(memory_->get_output_port().get_request_port().size(), 1u);
    EXPECT_TRUE(memory_->get_roa().has_mem_request());
    memory_->set_current_wd_id(7);
    memory_->end();
    EXPECT_EQ(memory_->get_roa().compute_next_cycle(), NEVER);
    EXPECT_EQ(memory_->get_next_activity(), 2u) << "requests still wait in the ROA";

    std::vector<Request> sent = take_from_peer();
    for (cycles_t cycle = 2; cycle < 4; ++cycle) {
        sim_->set_clock(cycle);
        memory_->start();
        const std::vector<Request> more = take_from_peer();
        sent.insert(sent.end(), more.begin(), more.end());
        memory_->end();
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].get_tag(), 0x1000u);
    EXPECT_EQ(sent[0].wd_id, 0u) << "sent before the wd id was set";
    EXPECT_EQ(sent[1].get_tag(), 0x2000u);
    EXPECT_EQ(sent[1].wd_id, 7u);
    EXPECT_EQ(sent[2].wd_id, 7u);
    EXPECT_EQ(roa_stats().loads_sent_.get_value(7), 2u);
    EXPECT_EQ(roa_stats().loads_sent_.get_value(0), 1u);
    EXPECT_EQ(memory_->get_next_activity(), NEVER) << "nothing left to send, loads wait for data";
}

TEST_F(MemoryCpu, RequestSizesGoToTheirHistograms)
{
    build_with_peer();
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8), scalar_store(0x2040, 64)});
    for (cycles_t cycle = 0; cycle < 8; ++cycle) {
        answer_cycle(cycle);
    }
    ASSERT_EQ(roa_stats().committed_instructions_.get_total(), 2u);
    EXPECT_EQ(memory_->get_load_size_histogram().get_bin(4), 1u);   // 8 to 15
    EXPECT_EQ(memory_->get_store_size_histogram().get_bin(7), 1u);  // 64 to 127

    memory_.reset();
    const std::vector<std::string> lines = sink_.lines();
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    const auto store_line = at("1:64 to 127:Memory CPU store size histogram:MemCPU:0");
    const auto load_line = at("1:8 to 15:Memory CPU load size histogram:MemCPU:0");
    ASSERT_LT(load_line, static_cast<long>(lines.size()));
    ASSERT_LT(store_line, static_cast<long>(lines.size()));
    EXPECT_LT(store_line, load_line) << "the store histogram goes first";
    EXPECT_TRUE(contains_line(lines, "0:underflows:Memory CPU load size histogram:MemCPU:0"));
    EXPECT_TRUE(contains_line(lines, "0:overflows:Memory CPU store size histogram:MemCPU:0"));
    // Then the ROA's statistics.
    EXPECT_EQ(lines.back(), "1:ROA number of load instructions:ROA:0");
}

TEST_F(MemoryCpu, NonCacheableRequestsGoToNoHistogram)
{
    cpu_["detail_mode"] = "RISCV";
    cpu_["allow_non_cacheable"] = "1";  // nothing is cacheable
    build_with_peer();
    feed(std::vector<sim::cpu::riscv_instruction_t>{sim::test::vector_access("vle", 0x1000, 1),
                                                    sim::test::vector_access("vse", 0x2000, 8)});
    for (cycles_t cycle = 0; cycle < 8; ++cycle) {
        answer_cycle(cycle);
    }
    ASSERT_EQ(roa_stats().non_temporal_loads_sent_.get_total(), 1u);
    ASSERT_EQ(roa_stats().non_temporal_stores_sent_.get_total(), 1u);
    for (std::size_t bin = 0; bin < 8; ++bin) {
        EXPECT_EQ(memory_->get_load_size_histogram().get_bin(bin), 0u);
        EXPECT_EQ(memory_->get_store_size_histogram().get_bin(bin), 0u);
    }
}

TEST_F(MemoryCpu, VulnerabilityStatisticSeesTheSentRequests)
{
    const sim::test::TempDir dir;
    const sim::test::WorkingDirectory in_dir(dir.path());
    cpu_["vulnerability_stat"] = "access";
    build_with_peer();
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8), scalar_store(0x2040, 64)});
    for (cycles_t cycle = 0; cycle < 8; ++cycle) {
        answer_cycle(cycle);
    }
    sim_->set_clock(42);
    memory_.reset();
    const std::vector<std::string> lines = sink_.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Vulnerability Access Count:MemCPU:0");
    EXPECT_TRUE(lines[2].ends_with(":end_stats:42")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("filename:vulnerability.")) << lines[3];
    EXPECT_EQ(lines[4], ":Vulnerability Access Count:MemCPU:0");
}

TEST_F(MemoryCpu, NewModuleIsDrainedAndResumesOnce)
{
    build_with_peer();
    sim_->set_clock(0);
    EXPECT_TRUE(memory_->drain());
    EXPECT_EQ(memory_->get_next_activity(), NEVER);
    memory_->drain_resume();
    EXPECT_EQ(memory_->get_drain_state(), DModule::RUNNING);
    EXPECT_EQ(memory_->get_next_activity(), 1u);
    sim_->set_clock(1);
    memory_->end();
    memory_->drain_resume();  // running: nothing to do
    EXPECT_EQ(memory_->get_drain_state(), DModule::RUNNING);
    EXPECT_EQ(memory_->get_next_activity(), NEVER);
}

TEST_F(MemoryCpu, DrainWaitsForEveryInstructionAndAcknowledgement)
{
    build_with_peer();
    sim_->set_clock(0);
    memory_->drain_resume();
    feed(std::vector<basic_instruction_t>{non_memory(), scalar_load(0x1000, 8), non_memory()});
    EXPECT_FALSE(memory_->drain());
    EXPECT_EQ(memory_->get_drain_state(), DModule::DRAINING);
    cycles_t cycle = 0;
    for (; cycle < 20 && !memory_->drain(); ++cycle) {
        answer_cycle(cycle);
        EXPECT_EQ(memory_->get_next_activity(), cycle + 1) << "a drain polls every cycle";
    }
    EXPECT_EQ(memory_->get_drain_state(), DModule::DRAINED);
    EXPECT_EQ(memory_->get_roa().get_ins_current_phase(), 3u);
    EXPECT_LT(cycle, 20u);
}

TEST_F(MemoryCpu, DrainWakesAModuleThatWentToSleep)
{
    build_with_peer();
    sim_->set_clock(0);
    memory_->drain_resume();
    answer_cycle(0);  // nothing to do: the module unschedules itself
    ASSERT_EQ(memory_->get_next_activity(), NEVER);
    feed(std::vector<basic_instruction_t>{non_memory()});
    EXPECT_FALSE(memory_->drain());
    EXPECT_NE(memory_->get_next_activity(), NEVER);
}

// The last WRITE's acknowledgement arrives with nothing else to do: the
// module still runs the next cycle, where the ROA pairs it, and only then
// goes to sleep finished.
TEST_F(MemoryCpu, AcknowledgementHandedOverKeepsTheModuleForTheNextCycle)
{
    build_with_peer();
    feed(std::vector<basic_instruction_t>{scalar_store(0x1000, 8)});
    answer_cycle(0);  // the store enters
    answer_cycle(1);  // it retires; its WRITE waits in the ROA
    ASSERT_TRUE(memory_->get_roa().has_mem_request());
    answer_cycle(2);  // the WRITE leaves and is answered at once
    ASSERT_EQ(roa_stats().stores_sent_.get_total(), 1u);
    EXPECT_EQ(memory_->get_roa().compute_next_cycle(), NEVER);
    EXPECT_FALSE(memory_->get_roa().finished());
    EXPECT_EQ(memory_->get_next_activity(), 3u);
    answer_cycle(3);
    EXPECT_TRUE(memory_->get_roa().finished());
    EXPECT_EQ(roa_stats().store_acks_.get_total(), 1u);
    EXPECT_EQ(memory_->get_next_activity(), NEVER);
}

// The simulator asks every module through its base: the module answers for
// its ROA, true after an acknowledgement was handed over or an instruction
// retired, and each progress is reported once.
TEST_F(MemoryCpu, ActivityPollReportsTheCoresProgressOnce)
{
    build_with_peer();
    sim::engine::Module& module = *memory_;
    EXPECT_FALSE(module.cpu_activity_poll());
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8)});
    answer_cycle(0);  // the load enters; its READ waits in the ROA
    EXPECT_FALSE(module.cpu_activity_poll());
    answer_cycle(1);  // the READ leaves and its acknowledgement comes back
    ASSERT_EQ(roa_stats().committed_instructions_.get_total(), 0u);
    EXPECT_TRUE(module.cpu_activity_poll());
    EXPECT_FALSE(module.cpu_activity_poll());
    answer_cycle(2);  // the load retires
    ASSERT_EQ(roa_stats().committed_instructions_.get_total(), 1u);
    EXPECT_TRUE(module.cpu_activity_poll());
    EXPECT_FALSE(module.cpu_activity_poll());
}

struct DeadlockCase {
    const char* name;
    bool cache_behind;   // a first-level cache answers; else a busy peer answers nothing
    int exit_code;
    const char* output;  // on standard error
};

void PrintTo(const DeadlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class MemoryCpuDeadlock : public MemoryCpuFixture, public ::testing::WithParamInterface<DeadlockCase> {};

// Whole runs with a deadlock check every 20 cycles, in which only the core
// can report progress: a core whose loads a cache answers runs its 60 loads
// to the end; one whose READs are never answered is reported as deadlocked
// at the first check.
TEST_P(MemoryCpuDeadlock, CheckAsksTheCore)
{
    config_.add_value(20, "deadlock_detection_interval", "Global");
    config_.add_value(1, "idle_cycles", "Global");
    if (GetParam().cache_behind) {
        build_system();
    } else {
        // The peer takes the READs and drops them, so the run ends by
        // cycle 200 whatever the check says.
        build_with_peer();
        peer_->reset_result_ = true;
        peer_->on_end_ = [this] {
            take_from_peer();
            if (sim_->get_clock() < 200) peer_->set_module_activity(1);
        };
    }
    std::vector<basic_instruction_t> loads;
    for (std::uint64_t i = 0; i < 60; ++i) {
        loads.push_back(scalar_load(0x10000 + 0x40 * i, 8));
    }
    EXPECT_EXIT(
        {
            feed(loads);
            sim::utils::Log::out_.reset();
            testing::internal::CaptureStdout();
            sim_->run();
            std::exit(roa_stats().committed_instructions_.get_total() == 60 ? 0 : 1);
        },
        ::testing::ExitedWithCode(GetParam().exit_code), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MemoryCpuDeadlock,
    ::testing::Values(DeadlockCase{"answered", true, 0, ""},
                      DeadlockCase{"never answered", false, 255,
                                   "Deadlock detection mechanism has detected a possible deadlock\\.\n"
                                   "At cycle 20 there has been no active cpu for 20 cycles\\.\n"
                                   "(.|\n)*\\[STATUS\\] Memory cpu 0 deadlock report:"}));

TEST_F(MemoryCpu, MissingInputBufferCountsAsEmptyInADrain)
{
    build_with_peer();
    memory_->set_input_buffer(nullptr);
    sim_->set_clock(0);
    memory_->drain_resume();
    answer_cycle(1);
    EXPECT_TRUE(memory_->drain());
}

TEST_F(MemoryCpu, StatusReport)
{
    build_with_peer(3);
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8)});
    sim_->set_clock(0);
    memory_->end();
    log_.clear();
    memory_->print_status();
    const std::vector<std::string> lines = log_.lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[LOG LEVEL=1] [STATUS] Memory cpu 3 deadlock report:");
    EXPECT_EQ(lines[1], "[LOG LEVEL=1]          Model has a request? 1");
    EXPECT_EQ(lines[2], "[LOG LEVEL=1] ROA status:");
}

TEST_F(MemoryCpu, HardwareCountersReachThePeerOnlyWhenPropagated)
{
    build_with_peer();
    memory_->print_hardware_counters(50, false, 0);
    EXPECT_TRUE(peer_log_.empty());
    EXPECT_EQ(roa_stats().hw_snapshot_[2], 50u);
    memory_->print_hardware_counters(60, true, 0);
    memory_->print_hardware_counters(70, true, 4);
    EXPECT_EQ(peer_log_, (std::vector<std::string>{"peer.sample@60,true,0", "peer.sample@70,true,4"}));
}

TEST_F(MemoryCpu, PolicyUpdateTouchesTheLineInTheCache)
{
    build_system();
    // Three lines of one set of a two-way cache: the first goes to the victim cache.
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8), scalar_load(0x1200, 8), scalar_load(0x1400, 8)});
    run();
    auto& controller = cache_->get_controller();
    ASSERT_EQ(controller.get_cache().access(0x1000, false), nullptr);
    ASSERT_NE(controller.get_victim_cache().access(0x1000, false), nullptr);
    memory_->update_policy(0x1000);
    EXPECT_NE(controller.get_cache().access(0x1000, false), nullptr);
}

TEST_F(MemoryCpu, PolicyUpdateIgnoresAPeerThatIsNoCache)
{
    build_with_peer();
    memory_->update_policy(0x1000);
    EXPECT_TRUE(peer_log_.empty());
}

// A complex load into vector register 70: once it retired, the same load
// finds its data in the register-as-cache table and sends nothing, until the
// cache reports the line evicted to the memory CPU module.
TEST_F(MemoryCpu, CacheEvictionsReachTheRegisterAsCacheTable)
{
    cpu_["detail_mode"] = "COMPLEX";
    cpu_["raac"] = "1";
    build_system();
    sim::cpu::complex_instruction_t load;
    load.op_ = sim::trace::LD;
    load.addr_ = 0x1000;
    load.size_ = 8;
    load.output_regs_ = {70};
    sim::cpu::complex_instruction_t filler;
    filler.op_ = sim::trace::OTHER;
    std::vector<sim::cpu::complex_instruction_t> stream = {load};
    stream.insert(stream.end(), 40, filler);
    stream.push_back(load);
    stream.insert(stream.end(), 40, filler);
    stream.push_back(load);
    feed(stream);

    // Reports the line evicted once the second load, served from the table,
    // has retired (its retirement records the line in the table again).
    std::vector<std::string> log;
    sim::test::ScriptedModule injector(*sim_, "injector", log);
    injector.reset_result_ = true;
    bool injected = false;
    injector.on_end_ = [&] {
        if (roa_stats().raac_hits_.get_total() == 1 && roa_stats().committed_instructions_.get_total() >= 42 &&
            !injected) {
            cache_->get_controller().evicted_lines_ = {0x2040, 0x1000};
            sim_->wake_up_module(*cache_);
            injected = true;
        } else if (!injected && sim_->get_clock() < 10000) {
            injector.set_module_activity(1);
        }
    };
    run();
    EXPECT_TRUE(injected);
    EXPECT_EQ(roa_stats().committed_instructions_.get_total(), stream.size());
    EXPECT_EQ(roa_stats().raac_hits_.get_total(), 1u);
    EXPECT_EQ(roa_stats().loads_sent_.get_total(), 2u) << "the third load missed the table";
}

TEST_F(MemoryCpu, CacheFlushInstructionEmptiesTheCache)
{
    build_system();
    auto flush = std::make_unique<sim::cpu::complex_instruction_t>();
    flush->op_ = sim::trace::OTHER;
    flush->cache_flush_ = true;
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8)});
    buffer_.push(std::move(flush));
    run();
    EXPECT_EQ(cache_->get_stats().read_.miss_.get_total(), 1u);
    EXPECT_FALSE(cache_->get_controller().contains(0x1000));
    EXPECT_EQ(roa_stats().committed_instructions_.get_total(), 2u);
}

// A whole system run: loads, stores and other instructions from an
// instruction buffer go through the first-level cache to a DRAM and back
// until the module drains.
TEST_F(MemoryCpu, EndToEndRunDrainsWithEveryInstructionRetired)
{
    build_system();
    // 300 instructions over 8 lines (512 bytes, which the cache holds):
    // loads, stores and other instructions in turn.
    std::vector<basic_instruction_t> stream;
    for (std::uint64_t i = 0; i < 300; ++i) {
        switch (i % 4) {
        case 0:
            stream.push_back(scalar_load(0x10000 + (i * 40) % 512, 8));
            break;
        case 1:
            stream.push_back(scalar_store(0x10000 + (i * 24) % 512, 8));
            break;
        default:
            stream.push_back(non_memory());
            break;
        }
    }
    ROAInput input;
    for (const basic_instruction_t& instruction : stream) {
        input.push(instruction);
    }
    Memory::mem_buffer_t source([&input](Memory::mem_buffer_t& buffer) { input.get_instruction(buffer); }, 4);
    memory_->set_input_buffer(&source);
    memory_->drain_resume();
    run();

    EXPECT_TRUE(memory_->drain()) << "nothing may be left in flight";
    const auto& roa = roa_stats();
    EXPECT_EQ(memory_->get_roa().get_ins_current_phase(), 300u);
    EXPECT_EQ(roa.committed_instructions_.get_total(), 300u);
    EXPECT_EQ(roa.load_instructions_.get_total(), 75u);
    EXPECT_EQ(roa.store_instructions_.get_total(), 75u);
    EXPECT_EQ(roa.load_acks_.get_total(), roa.loads_sent_.get_total());
    EXPECT_EQ(roa.store_acks_.get_total(), roa.stores_sent_.get_total());
    EXPECT_EQ(roa.stores_sent_.get_total(), 75u) << "stores are neither merged nor forwarded";

    const auto& cache = cache_->get_stats();
    EXPECT_EQ(cache.read_.hit_.get_total() + cache.read_.miss_.get_total() + cache.read_.half_miss_.get_total(),
              roa.loads_sent_.get_total());
    EXPECT_EQ(cache.write_.hit_.get_total() + cache.write_.miss_.get_total() + cache.write_.half_miss_.get_total(),
              75u);
    // Each of the 8 lines misses once; nothing is evicted, so nothing else
    // reaches the DRAM.
    EXPECT_EQ(cache.read_.miss_.get_total() + cache.write_.miss_.get_total(), 8u);
    EXPECT_EQ(dram_->served().size(), 8u);
    EXPECT_EQ(memory_->get_load_size_histogram().get_bin(4), roa.loads_sent_.get_total());
    EXPECT_EQ(memory_->get_store_size_histogram().get_bin(4), 75u);
}

TEST_F(MemoryCpu, SendingOverAnUnlinkedPortIsAnInternalError)
{
    build_memory();
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8)});
    sim_->set_clock(0);
    memory_->end();
    sim_->set_clock(1);
    EXPECT_DEATH(memory_->start(), "peer_ != nullptr");
    EXPECT_DEATH(memory_->update_policy(0x1000), "peer_ != nullptr");
}

TEST_F(MemoryCpu, DestroyingTheModuleWithARequestInTheLinkIsAnInternalError)
{
    build_with_peer();
    feed(std::vector<basic_instruction_t>{scalar_load(0x1000, 8)});
    sim_->set_clock(0);
    memory_->end();
    sim_->set_clock(1);
    memory_->start();
    EXPECT_DEATH(memory_.reset(), "is_empty\\(\\)");
}

}  // namespace
