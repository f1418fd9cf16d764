/*
 * Tests the statistic base class: how owner type names are demangled, what each line holds, and
 * where lines go. A minimal CountStat writes its value in its destructor, and the base then adds
 * the trailer unless it was dropped. Where lines go is chosen once per process from SIM_STATS_OUT,
 * so the sink tests run their statistics inside death-test children and read the resulting files
 * back in the parent. SharedTempDir and redirect_stdout let parent and child agree on those files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>

#include "core/engine/OutPort.h"
#include "core/engine/Simulator.h"
#include "core/stats/Stat.h"
#include "support/SinkCapture.h"
#include "support/TempDir.h"

namespace {

using sim::stats::demangle;
using sim::stats::Stat;
using sim::test::read_file;
using sim::test::SinkCapture;

// Supplies only the get_name and get_id that the Stat constructor reads from its owner.
struct Owner {
    std::string name;
    std::uint64_t id;
    std::string get_name() const { return name; }
    std::uint64_t get_id() const { return id; }
};

// The simplest statistic kind: a count written before the trailer.
class CountStat : public Stat {
public:
    template <typename O>
    CountStat(const O& owner, const std::string& name) : Stat(owner, name)
    {
    }
    // The base destructor runs afterwards, so the trailer follows this value.
    ~CountStat() override { out_ << value_; }
    void extrapolate(std::uint64_t, std::uint64_t) override {}
    void drop_trailer() { print_trailer_ = false; }

    std::uint64_t value_ = 0;
};

// Temporary directory shared with the test's death-test child. The child
// runs the test again from its start, so the parent names the directory in
// the environment and the child takes it from there.
class SharedTempDir {
public:
    SharedTempDir()
    {
        // A child process finds the parent's directory here and owns nothing, so it neither
        // deletes the directory nor clears the variable.
        if (const char* const inherited = std::getenv(variable)) {
            path_ = inherited;
            return;
        }
        owned_.emplace();
        path_ = owned_->path().string();
        setenv(variable, path_.c_str(), 1);
    }
    ~SharedTempDir()
    {
        if (owned_) {
            unsetenv(variable);
        }
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    static constexpr const char* variable = "QUORLEX_STAT_TEST_DIR";
    std::optional<sim::test::TempDir> owned_;  // only in the process that made it
    std::string path_;
};

// Points standard output at path, so a child process can show what it
// printed there.
void redirect_stdout(const std::string& path)
{
    // Both the C++ and the C buffers are flushed before the swap, so earlier output does not end
    // up in the file.
    std::cout.flush();
    std::fflush(stdout);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // dup2 replaces descriptor 1, so printf and std::cout both write to the file from here on.
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

TEST(DemangleTest, EncodedTypeNamesLoseTemplatesAndNamespaces)
{
    // Encoded type names lose their namespaces and template arguments; plain names, and names that
    // are not encodings, come back unchanged.
    const std::map<std::string, std::string> cases = {
        {typeid(sim::engine::Simulator).name(), "Simulator"},
        {typeid(sim::engine::OutPort<int>).name(), "OutPort"},
        {typeid(std::map<int, std::string>).name(), "map"},
        {"i", "int"},  // demangled without "::" or "<": kept whole
        // Not encodings: never cut.
        {"CacheL1", "CacheL1"},
        {"DRAM", "DRAM"},
        {"TLB", "TLB"},
        {"MemCPU", "MemCPU"},
        {"ROA", "ROA"},
        {"Test", "Test"},
        {"PolicyTrainer", "PolicyTrainer"},
        {"a::b<c>", "a::b<c>"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(demangle(name.c_str()), expected) << name;
        // Demangling its own result must give the same text again.
        EXPECT_EQ(demangle(demangle(name.c_str()).c_str()), expected) << name;
    }
}

// Statistics write to a sink bound once per process, so each sink case runs
// in a fresh child process.
class StatSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The threadsafe style re-runs the test binary from its start, which is why SharedTempDir
        // passes the directory through the environment; TearDown restores the saved style.
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, style_); }

    std::string style_;
    SharedTempDir dir_;
};

TEST_F(StatSinkTest, WithoutVariableLinesGoToStandardOutput)
{
    // The child clears SIM_STATS_OUT, so its line goes to standard output, which is redirected to
    // this file.
    const std::string out = dir_.file("stdout");
    EXPECT_EXIT(
        {
            unsetenv("SIM_STATS_OUT");
            redirect_stdout(out);
            {
                CountStat stat(Owner{"MemCPU", 3}, "X");
                stat.value_ = 7;
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(out), "7:X:MemCPU:3\n");
}

TEST_F(StatSinkTest, VariableNamesAFileTruncatedByTheFirstStatistic)
{
    const std::string sink = dir_.file("stats");
    const std::string out = dir_.file("stdout");
    // The child checks the file is untouched before the first statistic and empty once the first
    // is built; lines then come in destruction order, and nothing reaches standard output.
    std::ofstream(sink) << "old line\n";
    EXPECT_EXIT(
        {
            setenv("SIM_STATS_OUT", sink.c_str(), 1);
            redirect_stdout(out);
            if (read_file(sink) != "old line\n") std::exit(1);  // not touched before
            {
                CountStat first(Owner{"CacheL1", 4}, "Hits");
                if (!read_file(sink).empty()) std::exit(2);  // truncated now
                first.value_ = 2;
                CountStat second(Owner{"DRAM", 5}, "Reads");
                second.value_ = 9;
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(sink), "9:Reads:DRAM:5\n2:Hits:CacheL1:4\n");
    EXPECT_EQ(read_file(out), "");
}

TEST_F(StatSinkTest, UnopenableFileLosesLinesAndIsRetried)
{
    // The directory does not exist yet, so the first line is lost; after mkdir the next statistic
    // opens the file, which holds only the "Hits" line.
    const std::string sink = dir_.file("later/stats");
    const std::string later = dir_.file("later");
    EXPECT_EXIT(
        {
            setenv("SIM_STATS_OUT", sink.c_str(), 1);
            {
                CountStat lost(Owner{"TLB", 0}, "Misses");
            }
            mkdir(later.c_str(), 0755);
            {
                CountStat kept(Owner{"TLB", 0}, "Hits");
                kept.value_ = 1;
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(sink), "1:Hits:TLB:0\n");
}

TEST(StatTest, LineNamesStatisticOwnerAndId)
{
    // The encoded Simulator name is demangled, and the id 2^32 + 5 is cut to 32 bits, giving 5.
    auto stat = std::make_unique<CountStat>(Owner{typeid(sim::engine::Simulator).name(), (1ULL << 32) + 5},
                                            "Request count");
    EXPECT_EQ(stat->get_owner_name(), "Simulator");
    EXPECT_EQ(stat->get_stat_name(), "Request count");
    EXPECT_EQ(stat->get_owner_id(), 5U);  // cut to 32 bits
    stat->value_ = 12;
    // The capture is made after construction but before reset, and the line is written at reset.
    SinkCapture capture;
    stat.reset();
    EXPECT_EQ(capture.text(), "12:Request count:Simulator:5\n");
}

TEST(StatTest, ClearedTrailerWritesOnlyTheValue)
{
    auto stat = std::make_unique<CountStat>(Owner{"ROA", 1}, "Loads");
    stat->drop_trailer();
    stat->value_ = 4;
    SinkCapture capture;
    stat.reset();
    // With the trailer dropped, only "4" is written, with no line end.
    EXPECT_EQ(capture.text(), "4");
}

}  // namespace
