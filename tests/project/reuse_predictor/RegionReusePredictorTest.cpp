/*
 * Drives a region reuse predictor, which keeps a state and a set of seen addresses per pc, through
 * access sequences. It checks each is_cacheable answer and the final state dump from
 * print_predictor_info. Death tests check the assertions that guard its table operations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/logic/cpu/reuse_predictor/RegionReusePredictor.h"

namespace {

// The constructor must print exactly this banner; any other output fails the test.
std::unique_ptr<RegionReusePredictor> make_region_predictor()
{
    testing::internal::CaptureStdout();
    auto predictor = std::make_unique<RegionReusePredictor>(64, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Using region reuse predictor. Bypassing according to an heuristic.\n");
    return predictor;
}

std::string info_of(RegionReusePredictor& predictor)
{
    testing::internal::CaptureStdout();
    predictor.print_predictor_info();
    return testing::internal::GetCapturedStdout();
}

struct Access {
    uint64_t pc;
    uint64_t addr;
    bool answer;
};

struct SequenceCase {
    const char* what;
    std::vector<Access> accesses;
    std::string final_info;
};

// In every case below, an address the pc has already seen moves its state one step up the ladder
// STREAMING, LOW_REUSE, HIGH_REUSE, CACHING, and a new address moves it one step down. Both ends
// saturate, a new pc starts at STREAMING, and the answer is true when the updated state is
// HIGH_REUSE or CACHING.
TEST(RegionReusePredictorTest, StateFollowsReuseOfEachPcsAddresses)
{
    const uint64_t A = 0x1000, B = 0x2000, C = 0x3000;
    const SequenceCase cases[] = {
        {"A A A B B C",
         {{0x400, A, false}, {0x400, A, false}, {0x400, A, true}, {0x400, B, false}, {0x400, B, true},
          {0x400, C, false}},
         "region_reuse_predictor_table_[0x400] : LOW_REUSE\n"},
        {"one address five times, then a new one",
         {{0x400, A, false}, {0x400, A, false}, {0x400, A, true}, {0x400, A, true}, {0x400, A, true},
          {0x400, B, true}},
         "region_reuse_predictor_table_[0x400] : HIGH_REUSE\n"},
        {"caching saturates, streaming saturates",
         {{0x400, A, false}, {0x400, B, false}, {0x400, C, false}, {0x400, A, false}, {0x400, A, true},
          {0x400, A, true}, {0x400, A, true}, {0x400, A, true}},
         "region_reuse_predictor_table_[0x400] : CACHING\n"},
        {"two pcs keep separate sets and states",
         {{0x400, A, false}, {0x404, A, false}, {0x400, A, false}, {0x400, A, true}, {0x404, A, false},
          {0x404, B, false}},
         "region_reuse_predictor_table_[0x400] : HIGH_REUSE\nregion_reuse_predictor_table_[0x404] : STREAMING\n"},
        {"an address one byte apart is new",
         {{0x400, A, false}, {0x400, A, false}, {0x400, A + 1, false}, {0x400, A + 1, false}},
         "region_reuse_predictor_table_[0x400] : LOW_REUSE\n"},
        {"pcs are listed in ascending order",
         {{0x404, A, false}, {0x400, A, false}, {0xabc0, A, false}},
         "region_reuse_predictor_table_[0x400] : STREAMING\nregion_reuse_predictor_table_[0x404] : "
         "STREAMING\nregion_reuse_predictor_table_[0xabc0] : STREAMING\n"},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto predictor = make_region_predictor();
        for (std::size_t i = 0; i < c.accesses.size(); ++i) {
            const Access& access = c.accesses[i];
            // The hint passed is the opposite of the expected answer, so a predictor that echoed
            // the hint would fail every check.
            EXPECT_EQ(predictor->is_cacheable(access.pc, access.addr, 64, !access.answer), access.answer)
                << "access " << i;
        }
        EXPECT_EQ(info_of(*predictor), c.final_info);
    }
}

TEST(RegionReusePredictorDeathTest, StepsKeepTheirOwnInvariants)
{
    auto predictor = make_region_predictor();
    // add_code_region creates the entry for pc 0x400, and its starting state makes the
    // one-argument is_cacheable return false. Adding the pc again, or touching a pc without an
    // entry, trips the assertions below.
    predictor->add_code_region(0x400);
    EXPECT_FALSE(predictor->is_cacheable(0x400));
    EXPECT_DEATH(predictor->add_code_region(0x400),
                 "region_reuse_predictor_table_.find\\(code_reg_id\\) == region_reuse_predictor_table_.end\\(\\)");
    EXPECT_DEATH(predictor->increase_reusability(0x500),
                 "region_reuse_predictor_table_.find\\(code_reg_id\\) != region_reuse_predictor_table_.end\\(\\)");
    EXPECT_DEATH(predictor->is_in_memory_space(0x500, 0),
                 "region_reuse_predictor_table_.find\\(code_reg_id\\) != region_reuse_predictor_table_.end\\(\\)");
    // A predictor that has seen no pc prints nothing.
    EXPECT_EQ(info_of(*make_region_predictor()), "");
}

}  // namespace
