/*
 * Checks the operation-kind tables. op_t and complexity_t fit in one byte, and ins_lat holds one
 * latency row per timed kind in ascending kind order. Kinds without a row throw from at(), and
 * opname names every kind that has a latency.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/trace/op.h"

namespace {

using namespace sim::trace;

TEST(OpTablesTest, OperationKindIsOneByte)
{
    static_assert(sizeof(op_t) == 1);
    static_assert(sizeof(complexity_t) == 1);
    // OTHER takes the largest value a byte can hold.
    EXPECT_EQ(static_cast<unsigned>(OTHER), 255U);
}

// ins_lat is walked from begin(), so the list also checks that its rows come in ascending kind
// order.
TEST(OpTablesTest, LatencyTableInOrder)
{
    const std::vector<std::pair<op_t, unsigned>> expected = {
        {IALU, 1}, {IMUL, 1}, {IDIV, 1}, {LD, 1},   {ST, 1},   {REM_LD, 1}, {REM_ST, 1},
        {JMP, 1},  {BR, 1},   {IBR, 1},  {LDL, 1},  {STL, 1},  {LL, 1},     {SC, 1},
        {FALU, 1}, {FMUL, 6}, {FDIV, 6}, {FMA, 6},  {VADD, 6}, {VMUL, 6},   {VDIV, 21},
        {VMASK, 4}, {OTHER, 1},
    };
    ASSERT_EQ(ins_lat.size(), expected.size());
    auto row = ins_lat.begin();
    for (const auto& [op, latency] : expected) {
        EXPECT_EQ(row->first, op);
        EXPECT_EQ(row->second, latency) << "kind " << static_cast<unsigned>(op);
        ++row;
    }
}

TEST(OpTablesTest, KindsWithoutLatencyThrow)
{
    for (const op_t op : {INVALID, MACROOP, STRIDED_LD, STRIDED_ST, GATHER, SCATTER, FENCE0,
                          FENCE1, FENCE2, CACHE_HINT}) {
        try {
            (void)ins_lat.at(op);
            ADD_FAILURE() << "kind " << static_cast<unsigned>(op) << " has a latency";
        } catch (const std::out_of_range& e) {
            // This is the message the map's at() throws with for a missing key.
            EXPECT_STREQ(e.what(), "map::at");
        }
    }
}

TEST(OpTablesTest, NamesOfNamedKinds)
{
    // 25 names against 23 latency rows means two named kinds have no latency.
    EXPECT_EQ(opname.size(), 25U);
    for (const op_t op : {STRIDED_LD, STRIDED_ST, GATHER, SCATTER, FENCE0, FENCE1, FENCE2,
                          CACHE_HINT}) {
        EXPECT_EQ(opname.count(op), 0U) << static_cast<unsigned>(op);
    }
    EXPECT_EQ(opname.at(OTHER), "OTHER");
    EXPECT_EQ(opname.at(REM_ST), "REM_ST");
    EXPECT_EQ(opname.at(VMASK), "VMASK");
    // Every kind with a latency has a name.
    for (const auto& row : ins_lat) {
        EXPECT_EQ(opname.count(row.first), 1U) << static_cast<unsigned>(row.first);
    }
}

}  // namespace
