/*
 * Checks the heuristics of the multiperspective reuse predictor and the Predictor that combines
 * them. Each heuristic maps a feature and the pc to an index into its own table of saturating
 * counters. The Predictor builds heuristics from numeric definitions and computes every
 * heuristic's index for an access with make_trace. It keeps a pc history and per-set last-miss
 * flags that heuristics read through shared pointers, trains counters with block_is_dead and sums
 * them into a prediction.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AddressReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/BiasReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/BurstReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/InsertReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/LastMissReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/OffsetReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/PcReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Predictor.h"

namespace {

// Used as a mask that keeps every bit; printed in decimal as 18446744073709551615.
constexpr unsigned long kAllOnes = ~0UL;

using Definition = std::vector<unsigned long>;
// Kind codes held in the first element of a Definition; the remaining elements go to that kind's
// constructor in order.
constexpr unsigned long PC = 0, TAG = 1, BIAS = 2, BURST = 3, INS = 4, LM = 5, OFF = 6;

// The shared state a heuristic reads: a pc history and last-miss flags.
struct HeuristicContext {
    // history[0] holds the previous pc and history[15] the oldest, as the pc cases with which 1
    // and which 16 show.
    std::array<unsigned long, 16> history{};
    // Only set 1 is marked as having missed last.
    bool last_miss[4] = {false, true, false, false};
};

TEST(ReuseHeuristicTest, NamesListTheKindsParameters)
{
    HeuristicContext ctx;
    const unsigned long* h = ctx.history.data();
    const bool* lm = ctx.last_miss;
    // For pc, address and offset the printed order differs from the constructor order, so
    // PcReuseHeuristic(2, 255, 3, 1, 0, ...) prints 1 first. The trailing table size and context
    // pointers are not printed.
    const std::pair<std::unique_ptr<AbstractReuseHeuristic>, std::string> cases[] = {
        {std::make_unique<PcReuseHeuristic>(2, 255, 3, 1, 0, 8, h, lm), "pc(1, 2, 255, 3, 0)"},
        {std::make_unique<AddressReuseHeuristic>(4, 63, kAllOnes, 1, 8, h, lm),
         "address(18446744073709551615, 4, 63, 1)"},
        {std::make_unique<BiasReuseHeuristic>(5, 0, 8, h, lm), "bias(5, 0)"},
        {std::make_unique<BurstReuseHeuristic>(0, 1, 8, h, lm), "burst(0, 1)"},
        {std::make_unique<InsertReuseHeuristic>(2, 0, 8, h, lm), "insert(2, 0)"},
        {std::make_unique<LastMissReuseHeuristic>(3, 7, 8, h, lm), "lastmiss(3, 7)"},
        {std::make_unique<OffsetReuseHeuristic>(1, 7, 2, 0, 8, h, lm), "offset(2, 1, 7, 0)"},
    };
    // Kept in the same order as cases so that each heuristic is matched to its kind by position.
    const ReuseHuristicType types[] = {ReuseHuristicType::PC,    ReuseHuristicType::TAG, ReuseHuristicType::BIAS,
                                       ReuseHuristicType::BURST, ReuseHuristicType::INS, ReuseHuristicType::LM,
                                       ReuseHuristicType::OFF};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::ostringstream out;
        out << *cases[i].first;
        EXPECT_EQ(out.str(), cases[i].second);
        EXPECT_EQ(cases[i].first->get_type(), types[i]);
    }
}

struct IndexCase {
    const char* what;
    std::unique_ptr<AbstractReuseHeuristic> heuristic;
    unsigned long feature;
    unsigned long pc;
    unsigned long index;
};

TEST(ReuseHeuristicTest, IndexComesFromFeaturePcAndTableSize)
{
    HeuristicContext ctx;
    ctx.history[0] = 0x7770;  // the previous pc
    ctx.history[15] = 0x123;  // the oldest pc
    const unsigned long* h = ctx.history.data();
    const bool* lm = ctx.last_miss;
    // With the tag and xor, 0x1234 & 0xff = 0x34, and xor with the pc 0x10 gives 0x24. A shift of
    // 68 acts as 4, so (0x1234 >> 4) & 0xff = 0x23, and 1234 modulo 100 is 34. Bias with xor gives
    // 0 ^ 1000 = 1000, which is 488 modulo 512. Insert with xor gives 1 ^ 0x402 = 0x403, which is
    // 3 modulo 16. Last miss reads the flag of the set passed as the feature.
    IndexCase cases[] = {
        {"tag with xor", std::make_unique<AddressReuseHeuristic>(0, 255, 0, 1, 512, h, lm), 0x1234, 0x10, 0x24},
        {"tag shift and mask", std::make_unique<AddressReuseHeuristic>(4, 0xff, 0, 0, 4096, h, lm), 0x1234, 0x10,
         0x23},
        {"shift taken modulo 64", std::make_unique<AddressReuseHeuristic>(68, 0xff, 0, 0, 4096, h, lm), 0x1234, 0,
         0x23},
        {"modulo the table size", std::make_unique<AddressReuseHeuristic>(0, kAllOnes, 0, 0, 100, h, lm), 1234, 0,
         34},
        {"pc which 0: current pc", std::make_unique<PcReuseHeuristic>(4, 0xff, 0, 0, 0, 256, h, lm), 0x4560, 0, 0x56},
        {"pc which 1: previous pc", std::make_unique<PcReuseHeuristic>(4, 0xff, 1, 0, 0, 256, h, lm), 0x4560, 0,
         0x77},
        {"pc which 16: oldest pc", std::make_unique<PcReuseHeuristic>(0, 0xff, 16, 0, 0, 256, h, lm), 0x4560, 0,
         0x23},
        {"bias without xor", std::make_unique<BiasReuseHeuristic>(0, 0, 512, h, lm), 0, 1000, 0},
        {"bias with xor", std::make_unique<BiasReuseHeuristic>(0, 1, 512, h, lm), 0, 1000, 488},
        {"burst", std::make_unique<BurstReuseHeuristic>(0, 0, 16, h, lm), 1, 0x400, 1},
        {"insert with xor", std::make_unique<InsertReuseHeuristic>(0, 1, 16, h, lm), 1, 0x402, 3},
        {"last miss of a missed set", std::make_unique<LastMissReuseHeuristic>(0, 0, 16, h, lm), 1, 0, 1},
        {"last miss of a hit set", std::make_unique<LastMissReuseHeuristic>(0, 0, 16, h, lm), 2, 0, 0},
        {"offset", std::make_unique<OffsetReuseHeuristic>(2, 0xf, 0, 0, 64, h, lm), 0x3c, 0, 0xf},
    };
    for (IndexCase& c : cases) {
        EXPECT_EQ(c.heuristic->get_index(c.feature, c.pc), c.index) << c.what;
    }
}

// Counters stay within -32 and 31: decrease_confidence raises a value toward 31,
// increase_confidence lowers it toward -32, and a step past either bound leaves it there.
TEST(ReuseHeuristicTest, CountersSaturateAtTheirBounds)
{
    HeuristicContext ctx;
    BiasReuseHeuristic heuristic(0, 0, 4, ctx.history.data(), ctx.last_miss);
    for (int i = 0; i < 40; ++i) {
        heuristic.decrease_confidence(1);  // toward dead
    }
    EXPECT_EQ(heuristic.get_value(1), 31);
    for (int i = 0; i < 70; ++i) {
        heuristic.increase_confidence(2);  // toward reuse
    }
    EXPECT_EQ(heuristic.get_value(2), -32);
    heuristic.increase_confidence(1);
    EXPECT_EQ(heuristic.get_value(1), 30);
    heuristic.set_value(3, -32);
    heuristic.increase_confidence(3);
    EXPECT_EQ(heuristic.get_value(3), -32);
    EXPECT_EQ(heuristic.get_value(0), 0);
}

// Each counter access asserts that the index lies below the table size of 4.
TEST(ReuseHeuristicDeathTest, IndexMustLieInTheTable)
{
    HeuristicContext ctx;
    BiasReuseHeuristic heuristic(0, 0, 4, ctx.history.data(), ctx.last_miss);
    EXPECT_DEATH(heuristic.get_value(4), "index < size_");
    EXPECT_DEATH(heuristic.set_value(4, 0), "index < size_");
    EXPECT_DEATH(heuristic.increase_confidence(9), "index < size_");
    EXPECT_DEATH(heuristic.decrease_confidence(4), "index < size_");
}

// One index per heuristic for an access.
std::vector<unsigned long> trace_of(const Predictor& predictor, unsigned long pc, unsigned long address, bool burst,
                                    bool hit, unsigned long set)
{
    // make_trace writes one index per heuristic, so the buffer must hold get_num_heuristics
    // entries.
    std::vector<unsigned long> trace(predictor.get_num_heuristics());
    predictor.make_trace(trace.data(), pc, address, burst, hit, set);
    return trace;
}

TEST(PredictorTest, EachKindSeesItsOwnFeature)
{
    const std::vector<Definition> definitions = {
        {PC, 0, kAllOnes, 0, 0, 0},        // the pc
        {TAG, 0, kAllOnes, 0, 0},          // address << (lognsets + 6)
        {TAG, 12, kAllOnes, 0, 0},         // bits shifted out above bit 63 are lost
        {BIAS, 0, 0},                      // always 0
        {BURST, 0, 0},                     // 1 on a burst
        {INS, 0, 0},                       // 1 on a miss
        {LM, 0, 0},                        // the last-miss flag of the set
        {OFF, 0, kAllOnes, 0, 0},          // the low 6 address bits
    };
    // With 64 sets lognsets is 6, and each table has 1 << 16 entries, so the trace holds indices
    // taken modulo 65536.
    Predictor predictor(64, 1UL << 16, definitions.size(), definitions.data());  // lognsets 6, tag shift 12
    EXPECT_EQ(predictor.get_lognsets(), 6u);
    const unsigned long address = 0xfff0000000000abcUL;
    // The tag feature is address << 12, which drops the top bits and leaves 0xabc000. Modulo 65536
    // that is 0xc000, and the second tag heuristic shifts it right by 12 to 0xabc. Offset keeps
    // the low 6 bits, so 0xabc & 63 = 0x3c.
    EXPECT_EQ(trace_of(predictor, 0x4242, address, true, false, 3),
              (std::vector<unsigned long>{0x4242, 0xc000, 0xabc, 0, 1, 1, 0, 0x3c}));
    // record_last_miss with 0 sets the flag of set 3 and with 1 clears it, as the last-miss
    // indices 1 and 0 show.
    predictor.record_last_miss(3, 0);
    EXPECT_EQ(trace_of(predictor, 0x4242, address, false, true, 3),
              (std::vector<unsigned long>{0x4242, 0xc000, 0xabc, 0, 0, 0, 1, 0x3c}));
    predictor.record_last_miss(3, 1);
    EXPECT_EQ(trace_of(predictor, 0, 0, false, true, 3)[6], 0u);
}

TEST(PredictorTest, PcHistoryKeepsTheSixteenLatestPcs)
{
    std::vector<Definition> definitions;
    for (unsigned long which = 0; which <= 16; ++which) {
        definitions.push_back({PC, 0, kAllOnes, which, 0, 0});
    }
    // Definitions 0 to 16 read the current pc and then the 16 history slots.
    Predictor predictor(2, 1024, definitions.size(), definitions.data());
    std::vector<unsigned long> at_start(17, 0);  // the history starts with zeros
    at_start[0] = 7;
    EXPECT_EQ(trace_of(predictor, 7, 0, false, false, 0), at_start);
    for (unsigned long pc = 1; pc <= 20; ++pc) {
        // After recording 1 to 20 the history holds 20 down to 5, and pcs 1 to 4 have been pushed
        // out.
        predictor.record_pc(pc);
    }
    // which 0 is the current pc, which n the n-th latest recorded one.
    std::vector<unsigned long> expected{99};
    for (unsigned long n = 1; n <= 16; ++n) {
        expected.push_back(21 - n);
    }
    EXPECT_EQ(trace_of(predictor, 99, 0, false, false, 0), expected);
}

TEST(PredictorTest, TrainingFollowsDeadBlockPositions)
{
    // Four bias heuristics with dead-block positions 0 to 3 share index 0.
    const std::vector<Definition> definitions = {{BIAS, 0, 0}, {BIAS, 1, 0}, {BIAS, 2, 0}, {BIAS, 3, 0}};
    // The second definition element is each heuristic's dead-block position. With bias features
    // and no xor every index is 0, so all four heuristics train their counter 0.
    Predictor predictor(2, 4, definitions.size(), definitions.data());
    const unsigned long trace[4] = {0, 0, 0, 0};
    const auto counters = [&predictor] {
        std::vector<int64_t> values;
        for (std::size_t i = 0; i < predictor.get_num_heuristics(); ++i) {
            values.push_back(predictor.get_heuristic(i).get_value(0));
        }
        return values;
    };
    // A dead block raises only the counter whose position equals the given one.
    predictor.block_is_dead(trace, 2, true);  // dead exactly at position 2
    EXPECT_EQ(counters(), (std::vector<int64_t>{0, 0, 1, 0}));
    // A reuse lowers every counter whose position is at least the given one, here positions 2 and
    // 3.
    predictor.block_is_dead(trace, 2, false);  // reused at 2: every A >= 2
    EXPECT_EQ(counters(), (std::vector<int64_t>{0, 0, 0, -1}));
    predictor.block_is_dead(trace, 0, false);
    EXPECT_EQ(counters(), (std::vector<int64_t>{-1, -1, -1, -2}));
    // With a null trace buffer the call still returns the sum of the counters at the access's
    // indices: -1 - 1 - 1 - 2 = -5.
    EXPECT_EQ(predictor.make_trace(nullptr, 0, 0, false, false, 0), -5);

    Predictor empty(2, 4, 0, nullptr);
    EXPECT_EQ(empty.make_trace(nullptr, 1, 2, true, true, 1), 0);
}

TEST(PredictorTest, DescriptionListsHeuristics)
{
    const std::vector<Definition> definitions = {{PC, 2, 255, 1, 3, 0}, {OFF, 0, 63, kAllOnes, 1}};
    Predictor predictor(2, 16, definitions.size(), definitions.data());
    std::ostringstream out;
    out << predictor;
    // The header gives the heuristic count, and each heuristic follows on its own line after one
    // space.
    EXPECT_EQ(out.str(), "Predictor table with 2 heuristics: \n pc(3, 2, 255, 1, 0)\n"
                         " offset(18446744073709551615, 0, 63, 1)\n");
}

}  // namespace
