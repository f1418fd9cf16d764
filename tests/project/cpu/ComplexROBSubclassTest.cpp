#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpu/ComplexRig.h"

// What a model derived from the complex reorder buffer relies on: the
// lifecycle notifications at their points, and its own vector-register range
// reaching the register map and the register-as-cache table.

namespace sim::test {
namespace {

using req_op_t = ComplexRig::req_op_t;
using elem_t = ComplexRig::elem_t;

// Writes each notification as "<event> <entry id>[ <argument>]".
class RecordingROB : public InspectableComplexROB {
public:
    using InspectableComplexROB::InspectableComplexROB;

    void notify_instruction_creation(const elem_t& e) override { note("create", e); }
    void notify_instruction_ready(const elem_t& e) override { note("ready", e); }
    void notify_instruction_submission(const elem_t& e) override { note("submit", e); }
    void notify_instruction_completion(const elem_t& e) override { note("complete", e); }
    void notify_instruction_retire(const elem_t& e, bool flag) override
    {
        note("retire", e, std::to_string(flag));
    }
    void notify_instruction_merge(const elem_t& e, unsigned count) override
    {
        note("merge", e, std::to_string(count));
    }

    std::vector<std::string> events_;

private:
    void note(const std::string& event, const elem_t& e, const std::string& argument = "")
    {
        events_.push_back(event + " " + std::to_string(e.ins_id_) +
                          (argument.empty() ? "" : " " + argument));
    }
};

// The vector registers of the RISC-V model: 64 to 95.
class LowVectorRangeROB : public InspectableComplexROB {
public:
    using InspectableComplexROB::InspectableComplexROB;
    bool is_vector_register(unsigned short reg) const override { return reg >= 64 && reg <= 95; }
};

using ComplexROBSubclassTest = ComplexRig;

TEST_F(ComplexROBSubclassTest, LifecycleNotificationsComeAtTheirPoints)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> keys;
        // Inserts at cycle 0 and leaves every request to the caller.
        std::function<void()> insert_all;
        unsigned retired;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"work finished inside its dispatch is complete before it is submitted",
         {},
         [this] { insert(Ins(trace::IALU).latency(0)); },
         1,
         {"create 0", "ready 0", "complete 0", "submit 0", "retire 0 1"}},
        {"a merged load is released by the retirement of the load it joined",
         {},
         [this] {
             insert(Ins(trace::LD, 0x80, 8));
             insert(Ins(trace::LD, 0x80, 4));
             answer_reads();
         },
         2,
         {"create 0", "ready 0", "submit 0", "create 1", "ready 1", "submit 1", "complete 1",
          "merge 1 1", "retire 0 1", "retire 1 1"}},
        {"a store held back for room is submitted and completed when the map sends it",
         {{"num-ports", 1}, {"send_stores_when_ready", 1}},
         [this] {
             out_->push(Request(req_op_t::READ, 0x1000, 8));  // the only port is taken
             insert(Ins(trace::ST, 0x80, 8));
             take_requests();
         },
         1,
         {"create 0", "ready 0", "submit 0", "complete 0", "retire 0 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        config_ = engine::Config();
        for (const auto& [key, value] : c.keys) set_cpu(key, value);
        build<RecordingROB>();
        c.insert_all();
        at_cycle(1);
        EXPECT_EQ(rob_->retire(4), c.retired);
        EXPECT_EQ(static_cast<RecordingROB&>(*rob_).events_, c.events);
    }
}

TEST_F(ComplexROBSubclassTest, ASubclassRegisterRangeReachesTheRegisterMapAndTheTable)
{
    set_cpu("raac", 1);
    build<LowVectorRangeROB>();
    // The table records a store of register 64 and answers a load from it.
    insert(Ins(trace::ST, 0x1000, 8).reads({64}));
    at_cycle(1);
    ASSERT_EQ(rob_->retire(1), 1u);
    take_requests();
    EXPECT_TRUE(insert(Ins(trace::LD, 0x1000, 8).writes({65}))->discarded_);
    EXPECT_EQ(rob_->reg_map_.get_acquired_regs(), 1u);

    // 64 is a vector register here and 96 is not: only the first is booked
    // and only its writer is waited for.
    elem_t* writer64 = insert(Ins(trace::VADD).writes({64}).latency(5));
    insert(Ins(trace::VADD).writes({96}).latency(5));
    EXPECT_EQ(rob_->reg_map_.get_acquired_regs(), 2u);
    const elem_t* reader = insert(Ins(trace::VMUL).reads({64, 96}));
    EXPECT_EQ(reader->reg_dependencies_, (std::vector<elem_t*>{writer64}));
}

}  // namespace
}  // namespace sim::test
