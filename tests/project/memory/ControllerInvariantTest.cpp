#include <gtest/gtest.h>

#include "memory/ControllerFixture.h"

namespace sim::test {
namespace {

// Acknowledgements the controller never asked for break its invariants: the
// program stops on the failed check, naming it.
class ControllerInvariantDeathTest : public ControllerFixture {
protected:
    void SetUp() override { build(); }
};

TEST_F(ControllerInvariantDeathTest, FillWithoutAMissNamesTheMissingEntry)
{
    for (const ack_op_t op : {ack_op_t::READ, ack_op_t::PREFETCH}) {
        SCOPED_TRACE(static_cast<int>(op));
        EXPECT_DEATH(ctrl_->process_ack(Ack(op, 0x1000, 0, 64)),
                     "src/core/logic/coherence/single/Controller\\.cpp:[0-9]+: .*"
                     "Assertion `mshr_entry != __null' failed");
    }
}

}  // namespace
}  // namespace sim::test
