#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

#include "ROBRig.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/MultiperspectiveReusePredictor.h"
#include "core/logic/cpu/reuse_predictor/ProfiledReusePredictor.h"
#include "core/logic/cpu/reuse_predictor/RegionReusePredictor.h"
#include "support/LogCapture.h"
#include "support/SinkCapture.h"
#include "support/TempDir.h"

namespace {

using sim::test::LogCapture;
using sim::test::ROBRig;
using sim::test::SinkCapture;
using sim::test::TempDir;

enum class Kind { Profiled, Region, Multiperspective };

// The predictor one allow_non_cacheable value builds, and its mode.
struct KindCase {
    unsigned allow_non_cacheable;
    Kind kind;
    std::uint64_t mode;  // profiled and multiperspective only
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << "allow_non_cacheable " << c.allow_non_cacheable;
}

// A buffer whose 128-byte granule, DL1 geometry and predictor file differ
// from every default, so that each argument shows where it went. The trace
// flag alternates with the value, so both settings are seen.
class ROBReusePredictor : public ROBRig, public ::testing::WithParamInterface<KindCase> {
protected:
    static constexpr unsigned long line_size = 128;
    static constexpr unsigned long assoc = 4;
    static constexpr unsigned long cache_size = 8192;  // 16 sets of 4 ways

    bool trace() const { return GetParam().allow_non_cacheable % 2 == 1; }

    // The file `params` names: a profile for the profiled kinds, a
    // configuration for the multiperspective one.
    std::string params_file() const
    {
        switch (GetParam().kind) {
        case Kind::Profiled:
            return dir_.write("profile.txt", "0x1000\n");
        case Kind::Multiperspective:
            // 3 sampler sets, 2 ways, 8 counters, threshold 5, one heuristic,
            // then the filter list.
            return dir_.write("mrp.cfg", "3\n2\n8\n5\n1\nBIAS,1,0\n0x40\n");
        case Kind::Region:
            break;
        }
        return "";
    }

    void build_with_predictor()
    {
        config_.add_value(line_size, "line-size", "DL1Cache");
        config_.add_value(assoc, "assoc", "DL1Cache");
        config_.add_value(cache_size, "size", "DL1Cache");
        set_cpu("request-size", line_size);
        set_cpu("allow_non_cacheable", GetParam().allow_non_cacheable);
        set_cpu("generate_reuse_trace", trace() ? 1 : 0);
        set_cpu("params", params_file());
        LogCapture silence;
        testing::internal::CaptureStdout();
        build();
        testing::internal::GetCapturedStdout();
    }

    TempDir dir_;
    SinkCapture sink_;  // the statistics lines stay out of the test output
};

TEST_P(ROBReusePredictor, BuildsTheKindWithItsArguments)
{
    build_with_predictor();
    const ReusePredictor* const predictor = rob_->predictor();
    ASSERT_NE(predictor, nullptr);
    EXPECT_EQ(predictor->get_line_size(), line_size);
    EXPECT_EQ(predictor->get_generate_stats(), trace());

    switch (GetParam().kind) {
    case Kind::Profiled: {
        const auto* const profiled = dynamic_cast<const ProfiledReusePredictor*>(predictor);
        ASSERT_NE(profiled, nullptr);
        EXPECT_EQ(profiled->get_mode(), GetParam().mode);
        EXPECT_TRUE(profiled->is_in_input_list(0x1000)) << "the profile is the params file";
        break;
    }
    case Kind::Region:
        EXPECT_NE(dynamic_cast<const RegionReusePredictor*>(predictor), nullptr);
        break;
    case Kind::Multiperspective: {
        const auto* const multi = dynamic_cast<const MultiperspectiveReusePredictor*>(predictor);
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->get_mode(), GetParam().mode);
        // The shadow cache takes the DL1 geometry: ways, then size.
        EXPECT_EQ(multi->get_fake_cache().get_size(), cache_size);
        EXPECT_EQ(multi->get_fake_cache().get_set_number(), cache_size / (line_size * assoc));
        EXPECT_EQ(multi->get_config().sampler_sets, 3u) << "the configuration is the params file";
        EXPECT_EQ(multi->get_config().threshold, 5);
        EXPECT_EQ(multi->get_filter_list(), std::set<std::uint64_t>{0x40});
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ROBReusePredictor,
                         ::testing::Values(KindCase{2, Kind::Profiled, 0}, KindCase{3, Kind::Profiled, 1},
                                           KindCase{4, Kind::Profiled, 2}, KindCase{5, Kind::Profiled, 3},
                                           KindCase{6, Kind::Region, 0},
                                           KindCase{7, Kind::Multiperspective, 0},
                                           KindCase{8, Kind::Multiperspective, 1},
                                           KindCase{9, Kind::Multiperspective, 2},
                                           KindCase{10, Kind::Multiperspective, 3}));

}  // namespace
