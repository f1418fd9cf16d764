/*
 * Tests the printed line of each statistic kind, how extrapolation copies one key's value to
 * another, and which histogram bounds end the run. A statistic writes its line when it is
 * destroyed, so each case builds, updates and drops it while a SinkCapture collects the text. A
 * line is the value or entries followed by the trailer ":name:owner:id". The table cases run
 * through one parameterised test; separate tests cover counter arithmetic, extrapolation through
 * the simulator, destruction order and the death tests for rejected histograms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "common_config.h"
#include "core/engine/Simulator.h"
#include "core/stats/Average.h"
#include "core/stats/AverageMap.h"
#include "core/stats/Counter.h"
#include "core/stats/CounterMap.h"
#include "core/stats/Histogram.h"
#include "core/stats/TimeAverage.h"
#include "support/SinkCapture.h"

namespace {

using namespace sim::stats;
using sim::test::SinkCapture;
using sim::test::StatOwner;

// Each owner's name and id form the end of every line its statistics write.
const StatOwner dram{"DRAM", 2};
const StatOwner cpu{"MemCPU", 3};
const StatOwner trainer{"PolicyTrainer", 0};

// One statistic built, updated and destroyed; expected: the sink's text.
struct SinkCase {
    const char* label;
    std::function<void()> run;
    std::string expected;
};

// Builds the expected text of histogram "H": ten counts for underflows, eight power-of-two bins up
// to 127, and overflows. For the samples 0,1,2,3,4,7,8,63,64,127,128,1000: 2 and 3 share "2 to 3",
// 64 and 127 share "64 to 127", and 128 and 1000 overflow.
std::string exponential_lines(const std::string& counts)
{
    // counts: u, b0..b7, o separated by blanks
    std::istringstream in(counts);
    const char* bounds[] = {"0 to 0",   "1 to 1",   "2 to 3",   "4 to 7",
                            "8 to 15",  "16 to 31", "32 to 63", "64 to 127"};
    const std::string trailer = ":H:MemCPU:3\n";
    std::string value;
    in >> value;
    std::string text = value + ":underflows" + trailer;
    for (const char* bound : bounds) {
        in >> value;
        text += value + ":" + bound + trailer;
    }
    in >> value;
    return text + value + ":overflows" + trailer;
}

const SinkCase sink_cases[] = {
    {"counter never incremented", [] { Counter c(cpu, "X"); }, "0:X:MemCPU:3\n"},
    {"counter sums all keys",
     [] {
         // The printed total adds every key: 4 + 1 + 3 = 8.
         Counter c(dram, "Request count");
         c += 4;
         c++;
         c[7] += 3;
     },
     "8:Request count:DRAM:2\n"},
    {"counter total wraps",
     [] {
         Counter c(cpu, "X");
         // The maximum 64-bit value plus 2 wraps to 1 in the total.
         c[1] = ~std::uint64_t{0};
         c[2] = 2;
     },
     "1:X:MemCPU:3\n"},
    {"average of samples", [] {
         Average a(cpu, "A");
         // The mean (1 + 2 + 4) / 3 prints with six significant digits as 2.33333.
         a.add_sample(1);
         a.add_sample(2);
         a.add_sample(4);
     },
     "2.33333:A:MemCPU:3\n"},
    {"average in general format",
     [] {
         Average a(cpu, "A");
         a.add_sample(1.5e6);
     },
     "1.5e+06:A:MemCPU:3\n"},
    {"empty average prints integer 0", [] { Average a(cpu, "A"); }, "0:A:MemCPU:3\n"},
    {"time average without time prints 0",
     [] {
         TimeAverage t(dram, "Average occupancy");
         // With no time elapsed at the checkpoint, the line prints 0.
         t.checkpoint();
     },
     "0:Average occupancy:DRAM:2\n"},
    {"empty counter map starts with the trailer",
     [] { CounterMap<unsigned short, unsigned long> m(trainer, "M"); },
     ":M:PolicyTrainer:0\n"},
    {"counter map entry",
     [] {
         CounterMap<unsigned int, unsigned long> m(cpu, "Prefetches per depth");
         m[4] += 10;
     },
     "4:10:Prefetches per depth:MemCPU:3\n"},
    {"counter map key name",
     [] {
         CounterMap<unsigned int, unsigned long> m(cpu, "M");
         m[4] = 1;
         m.set_key_name(4, "four");
     },
     "four:1:M:MemCPU:3\n"},
    {"counter map byte keys print as numbers",
     [] {
         CounterMap<unsigned char, unsigned char> m(cpu, "M");
         // Byte-sized keys and values print as numbers, not as characters.
         m[65] = 66;
     },
     "65:66:M:MemCPU:3\n"},
    {"average map entry",
     [] {
         AverageMap m(cpu, "AM");
         // Key 4's mean of 2 and 3 is 2.5.
         m.add_sample(4, 2);
         m.add_sample(4, 3);
     },
     "4:2.5:AM:MemCPU:3\n"},
    {"empty average map", [] { AverageMap m(cpu, "AM"); }, ":AM:MemCPU:3\n"},
    {"exponential histogram bins at their edges",
     [] {
         Histogram h(cpu, "H", 0, 128, 16, true);
         for (std::uint64_t v : {0, 1, 2, 3, 4, 7, 8, 63, 64, 127, 128, 1000}) {
             h.add_sample(v);
         }
     },
     exponential_lines("0 1 1 2 2 1 0 1 2 2")},
    {"uniform histogram",
     [] {
         // Range 0 to 10 in 5 bins gives bins 2 wide; 10 falls outside as an overflow.
         Histogram h(cpu, "U", 0, 10, 5, false);
         for (std::uint64_t v : {0, 1, 2, 9, 10}) {
             h.add_sample(v);
         }
     },
     "0:underflows:U:MemCPU:3\n"
     "2:0 to 1:U:MemCPU:3\n1:2 to 3:U:MemCPU:3\n0:4 to 5:U:MemCPU:3\n"
     "0:6 to 7:U:MemCPU:3\n1:8 to 9:U:MemCPU:3\n"
     "1:overflows:U:MemCPU:3\n"},
    {"uniform histogram above zero with uneven width",
     [] {
         // Sample 1 underflows, 2 and 3 land in the first bin, 4 in the second, and 5 overflows.
         Histogram h(cpu, "U", 2, 5, 2, false);
         for (std::uint64_t v : {1, 2, 3, 4, 5}) {
             h.add_sample(v);
         }
     },
     "1:underflows:U:MemCPU:3\n2:2 to 2.5:U:MemCPU:3\n1:3.5 to 4:U:MemCPU:3\n"
     "1:overflows:U:MemCPU:3\n"},
};

class StatKindsSink : public ::testing::TestWithParam<SinkCase> {};

TEST_P(StatKindsSink, PrintsExpectedLines)
{
    // The capture must exist before run() so that the line written on destruction lands in it.
    SinkCapture sink;
    GetParam().run();
    EXPECT_EQ(sink.text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StatKindsSink, ::testing::ValuesIn(sink_cases));

TEST(StatKinds, CounterUpdatesAndExtrapolation)
{
    SinkCapture sink;
    Counter c(cpu, "C");
    c[0] = 4;
    // Increment yields the new value 5, not the old 4.
    EXPECT_EQ(c++, 5u);
    EXPECT_EQ(c += 2, 7u);

    // Key 3 holds nothing yet, so both keys stay 0; after key 3 is set to 6, key 4 gets 6 too and
    // the total is 7 + 6 + 6 = 19.
    c.extrapolate(3, 4);
    EXPECT_EQ(c.get_value(3), 0u);
    EXPECT_EQ(c.get_value(4), 0u);
    c[3] = 6;
    c.extrapolate(3, 4);
    EXPECT_EQ(c.get_value(3), 6u);
    EXPECT_EQ(c.get_value(4), 6u);
    EXPECT_EQ(c.get_total(), 19u);
}

// Extrapolation replaces what the target key held; it does not add to it.
TEST(StatKinds, ExtrapolationOverwritesATargetThatHoldsAValue)
{
    SinkCapture sink;
    Counter c(cpu, "C");
    c[3] = 6;
    c[4] = 9;
    c.extrapolate(3, 4);
    EXPECT_EQ(c.get_value(3), 6u);
    EXPECT_EQ(c.get_value(4), 6u);
    // The 9 at key 4 is replaced, so the total is 6 + 6 = 12.
    EXPECT_EQ(c.get_total(), 12u);

    CounterMap<unsigned int, unsigned long> m(cpu, "M");
    m[1] = 5;
    m[2] = 7;
    m.extrapolate(1, 2);
    EXPECT_EQ(m.get_value(2), 5u);
}

// The simulator applies extrapolation to every statistic built while it exists.
TEST(StatKinds, ExtrapolationThroughTheSimulator)
{
    SinkCapture sink;
    sim::engine::Config config;
    sim::test::add_common_config(config);
    // Only the counter and map are checked; each has key 1's value copied to key 2.
    sim::engine::Simulator simulator(config);
    Counter counter(cpu, "C");
    CounterMap<unsigned short, unsigned long> map(trainer, "M");
    Average average(cpu, "A");
    Histogram histogram(cpu, "H", 0, 128, 16, true);
    counter[1] = 7;
    map[1] = 9;
    simulator.extrapolate_stats(1, 2);
    EXPECT_EQ(counter.get_value(2), 7u);
    EXPECT_EQ(map.get_value(2), 9u);
}

TEST(StatKinds, CounterMapExtrapolationCutsKeys)
{
    SinkCapture sink;
    CounterMap<unsigned short, unsigned long> m(trainer, "M");
    m[0] = 5;
    // 65536 cut to unsigned short is 0, so key 0's 5 goes to key 1 and key 0 keeps its value.
    m.extrapolate(65536, 1);  // reads key 0
    EXPECT_EQ(m.get_value(1), 5u);
    EXPECT_EQ(m.get_value(0), 5u);
}

TEST(StatKinds, CounterMapEntriesInMapOrder)
{
    SinkCapture sink;
    {
        CounterMap<unsigned int, unsigned long> m(cpu, "M");
        m[4] = 10;
        m[9] = 1;
    }
    // Either order is accepted because the test does not fix the map's iteration order.
    EXPECT_TRUE(sink.text() == "4:10:9:1:M:MemCPU:3\n" || sink.text() == "9:1:4:10:M:MemCPU:3\n")
        << sink.text();
}

TEST(StatKinds, AverageMean)
{
    SinkCapture sink;
    Average a(cpu, "A");
    EXPECT_EQ(a.get_mean(), 0.0);
    a.add_sample(1);
    a.add_sample(2);
    EXPECT_EQ(a.get_mean(), 1.5);
    EXPECT_EQ(a.get_count(), 2u);
}

TEST(StatKinds, LinesFollowDestructionOrder)
{
    SinkCapture sink;
    {
        Counter first(cpu, "first");
        Counter second(cpu, "second");
    }
    // The second counter is destroyed first, so its line comes first.
    EXPECT_EQ(sink.text(), "0:second:MemCPU:3\n0:first:MemCPU:3\n");
}

TEST(StatKinds, LargestExponentialHistogram)
{
    SinkCapture sink;
    // Max 2^31 with 32 bins: 2^31 − 1 falls in the last bin, 31, and 2^31 overflows.
    Histogram h(cpu, "H", 0, 2147483648.0, 32, true);
    h.add_sample(2147483647u);
    h.add_sample(2147483648u);
    EXPECT_EQ(h.get_bin(31), 1u);
    EXPECT_EQ(h.get_overflows(), 1u);
}

struct RejectedHistogram {
    double min;
    double max;
    unsigned nbins;
    bool exponential;
    // A regular-expression fragment matched at the end of the error message.
    const char* reason;
};

class HistogramRejects : public ::testing::TestWithParam<RejectedHistogram> {};

TEST_P(HistogramRejects, EndsRunWithReason)
{
    const RejectedHistogram& h = GetParam();
    // Construction must end the process with code 255; the brackets are escaped because the
    // expected message is a regular expression.
    EXPECT_EXIT(Histogram(cpu, "H", h.min, h.max, h.nbins, h.exponential),
                ::testing::ExitedWithCode(255),
                std::string("\\[ERROR\\] Histogram H of MemCPU: .*") + h.reason);
}

// Cases: max above 2^31, too few bins for the powers of two up to 128, a uniform range of zero or
// negative width, zero bins, and a fractional bound.
INSTANTIATE_TEST_SUITE_P(
    Bounds, HistogramRejects,
    ::testing::Values(
        RejectedHistogram{0, 2147483649.0, 64, true, "exponential max must not exceed 2\\^31"},
        RejectedHistogram{0, 128, 4, true, "needs a bin per power of two"},
        RejectedHistogram{5, 5, 4, false, "uniform range must be at least 1 wide"},
        RejectedHistogram{5, 3, 4, false, "uniform range must be at least 1 wide"},
        RejectedHistogram{0, 10, 0, false, "needs at least one bin"},
        RejectedHistogram{0, 10.5, 4, false, "bounds must be whole numbers"}));

}  // namespace
