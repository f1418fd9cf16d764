/*
 * Exercises RegMap, which counts physical registers held for the vector architectural registers
 * that instructions write. fits asks whether an instruction's destinations can be given registers,
 * acquire_regs books them, and release_regs retires a writer. map() builds a map with a given
 * limit and the 68–99 vector predicate. With a limit of 0 nothing is capped, RegMap::PER_REGISTER
 * allows one unretired writer per register, and the other limits tested pool that many registers.
 * The histogram maps a count of held registers to the cycles spent at it. The log each map writes
 * on destruction is checked in child processes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/modules/cpu/models/reg_renaming.h"
#include "cpu/ComplexRig.h"
#include "support/TempDir.h"

namespace sim::test {
namespace {

using cpu::timing_models::RegMap;

bool vector_68_to_99(unsigned short reg)
{
    return reg >= 68 && reg <= 99;
}

// The writer is a VADD with no memory access, so only its destination list matters to the map.
Ins writer(std::vector<std::uint16_t> regs)
{
    return std::move(Ins(trace::VADD).writes(std::move(regs)));
}

class RegMapTest : public ::testing::Test {
protected:
    RegMap& map(unsigned available)
    {
        // Each call replaces map_, so a reference from an earlier call must not be kept past the
        // next one.
        map_ = std::make_unique<RegMap>(rig_.sim(), available, "");
        map_->set_is_vector(vector_68_to_99);
        return *map_;
    }

    SimulatorRig rig_;
    std::unique_ptr<RegMap> map_;
};

TEST_F(RegMapTest, WithoutLimitEverythingFitsAndIsStillBooked)
{
    RegMap unchecked(rig_.sim(), 0, "");
    // No predicate is needed to answer fits without a limit.
    EXPECT_TRUE(unchecked.fits(writer({70, 71, 72}).get()));

    // Even with no limit, acquisitions are counted and charged to the histogram.
    RegMap& regs = map(0);
    regs.acquire_regs(writer({70, 71}).get());
    EXPECT_EQ(regs.get_acquired_regs(), 2u);
    EXPECT_FALSE(regs.regfile_full());
    rig_.sim().set_clock(5);
    regs.release_regs(writer({70, 71}).get());
    // Time is charged to the count held until each change. That gives 0 registers for no cycles
    // before the acquire at cycle 0, and 2 registers from cycle 0 to the release at 5.
    EXPECT_EQ((std::map<std::uint64_t, std::uint64_t>{{0, 0}, {2, 5}}), regs.get_histogram());
}

TEST_F(RegMapTest, PooledModeKeepsOneRegisterPerWrittenArchitecturalRegister)
{
    RegMap& regs = map(2);
    const Ins first = writer({70});
    const Ins second = writer({71});
    const Ins third = writer({72});
    ASSERT_TRUE(regs.fits(first.get()));
    regs.acquire_regs(first.get());
    ASSERT_TRUE(regs.fits(second.get()));
    regs.acquire_regs(second.get());
    // Two distinct registers fill a pool of 2: none is free, and a write to a third register does
    // not fit.
    EXPECT_TRUE(regs.regfile_full());
    EXPECT_EQ(regs.free_regs(), 0u);
    EXPECT_FALSE(regs.fits(third.get()));

    // Retired writers keep their registers: a third register never fits...
    regs.release_regs(first.get());
    regs.release_regs(second.get());
    EXPECT_FALSE(regs.fits(third.get()));
    // ...but the first register can be written again without a new one.
    EXPECT_TRUE(regs.fits(writer({70}).get()));
    regs.acquire_regs(writer({70}).get());
    EXPECT_EQ(regs.get_acquired_regs(), 2u);
}

TEST_F(RegMapTest, PooledModeFreesTheSurplusOfARewrittenRegister)
{
    RegMap& regs = map(4);
    const Ins w = writer({70});
    regs.acquire_regs(w.get());
    // Two unretired writers of 70 each hold a copy, so 70 counts 2 and the pool holds 2 registers.
    regs.acquire_regs(w.get());
    EXPECT_EQ(regs.get_acquired(70), 2);
    EXPECT_EQ(regs.get_acquired_regs(), 2u);

    regs.release_regs(w.get());  // the older writer: its copy is surplus
    EXPECT_EQ(regs.get_acquired_regs(), 1u);
    EXPECT_EQ(regs.get_released(70), 1);
    EXPECT_TRUE(regs.is_in_use(70));

    regs.release_regs(w.get());  // the younger one: the register stays, idle
    EXPECT_EQ(regs.get_acquired_regs(), 1u);
    EXPECT_FALSE(regs.is_in_use(70));

    regs.acquire_regs(w.get());  // reused
    EXPECT_EQ(regs.get_acquired_regs(), 1u);
}

TEST_F(RegMapTest, PerRegisterModeAllowsOneUnretiredWriterPerRegister)
{
    // In this mode a register is blocked while its writer is unretired; another register still
    // fits, and after the release the same one can be acquired again.
    RegMap& regs = map(RegMap::PER_REGISTER);
    const Ins w = writer({70});
    ASSERT_TRUE(regs.fits(w.get()));
    regs.acquire_regs(w.get());
    EXPECT_FALSE(regs.fits(w.get()));
    EXPECT_TRUE(regs.fits(writer({71}).get()));
    regs.release_regs(w.get());
    EXPECT_TRUE(regs.fits(w.get()));
    regs.acquire_regs(w.get());
    EXPECT_EQ(regs.get_acquired_regs(), 1u);
}

TEST_F(RegMapTest, ARegisterNamedTwiceIsCountedTwice)
{
    RegMap& regs = map(2);
    regs.acquire_regs(writer({70}).get());
    regs.release_regs(writer({70}).get());  // held once and idle
    // fits counts both elements against the state before the instruction:
    // each finds 70 reusable, so nothing new is needed.
    const Ins twice = writer({70, 70});
    EXPECT_TRUE(regs.fits(twice.get()));
    // acquire_regs sees the first element's effect: the second allocates.
    regs.acquire_regs(twice.get());
    EXPECT_EQ(regs.get_acquired(70), 2);
    EXPECT_EQ(regs.get_acquired_regs(), 2u);
}

TEST_F(RegMapTest, RegistersOutsideThePredicateAreIgnored)
{
    // 3, 64 and 100 all fall outside 68–99, and 64 and 100 sit just past its ends, so none of them
    // is booked even with a limit of 1.
    RegMap& regs = map(1);
    const Ins scalar = writer({3, 64, 100});
    EXPECT_TRUE(regs.fits(scalar.get()));
    regs.acquire_regs(scalar.get());
    regs.release_regs(scalar.get());
    EXPECT_EQ(regs.get_acquired_regs(), 0u);
}

TEST_F(RegMapTest, AMissingPredicateThrowsOnceARegisterMustBeTested)
{
    // An empty destination list never calls the predicate. Once a register must be tested, fits,
    // acquire_regs and release_regs each throw on the empty function.
    RegMap regs(rig_.sim(), 2, "");
    EXPECT_TRUE(regs.fits(writer({}).get()));
    EXPECT_THROW(regs.fits(writer({70}).get()), std::bad_function_call);
    EXPECT_THROW(regs.acquire_regs(writer({70}).get()), std::bad_function_call);
    EXPECT_THROW(regs.release_regs(writer({70}).get()), std::bad_function_call);
}

// The log stream is shared by the whole process and never closed, so each
// case runs in a fresh child process.
class RegMapLogTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death-test child by re-executing the test binary, so the
    // child starts without the parent's log stream; the earlier style is saved and restored in
    // TearDown.
    void SetUp() override
    {
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }

    // Each case writes its logs under this temporary directory.
    TempDir dir_;

private:
    std::string style_;
};

TEST_F(RegMapLogTest, TheLogHoldsTheFinalCountAndTheHistogram)
{
    const std::string file = (dir_.path() / "regs.log").string();
    // The count is 0 from cycle 0 to the acquire at 3, then 2 until destruction at 12, which gives
    // 9 cycles. Releasing 70 at 10 does not lower the count, because the pool keeps the retired
    // register, so the final count is 2.
    EXPECT_EXIT(
        {
            SimulatorRig rig;
            {
                RegMap regs(rig.sim(), 4, file);
                regs.set_is_vector(vector_68_to_99);
                rig.sim().set_clock(3);
                regs.acquire_regs(writer({70, 71}).get());
                rig.sim().set_clock(10);
                regs.release_regs(writer({70}).get());
                rig.sim().set_clock(12);
            }
            std::cerr << "<" << read_file(file) << ">";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "<--- Acquired regs at the end: 2\n-- Regs usage histogram:\n0:3\n2:9\n>");
}

TEST_F(RegMapLogTest, OnlyTheFirstMapDestroyedWritesItsFile)
{
    const std::string first = (dir_.path() / "first.log").string();
    const std::string second = (dir_.path() / "second.log").string();
    // a is destroyed first and writes 0 registers held for the 7 cycles since cycle 0. b is
    // destroyed second and creates no file, so its content reads empty and exists prints 0.
    EXPECT_EXIT(
        {
            SimulatorRig rig;
            rig.sim().set_clock(7);
            auto a = std::make_unique<RegMap>(rig.sim(), 4, first);
            auto b = std::make_unique<RegMap>(rig.sim(), 4, second);
            a.reset();
            b.reset();
            std::cerr << "[" << read_file(first) << "][" << read_file(second) << "]"
                      << std::filesystem::exists(second);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[--- Acquired regs at the end: 0\n-- Regs usage histogram:\n0:7\n\\]\\[\\]0");
}

}  // namespace
}  // namespace sim::test
