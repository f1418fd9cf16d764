// The profiled reuse predictor's profile file. A listed range must answer
// the same through every mode.
#include <cstdlib>
#include <limits>
#include <memory>

#include "FuzzSupport.h"
#include "core/logic/cpu/reuse_predictor/ProfiledReusePredictor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::fuzz::FuzzRun run;
    const std::string path = sim::fuzz::write_file("profile.txt", sim::fuzz::as_text(data, size));
    std::unique_ptr<ProfiledReusePredictor> bypass_listed;
    std::unique_ptr<ProfiledReusePredictor> cache_listed;
    if (!run.step([&] { bypass_listed = std::make_unique<ProfiledReusePredictor>(64, false, path, 0); }) ||
        !run.step([&] { cache_listed = std::make_unique<ProfiledReusePredictor>(64, false, path, 2); })) {
        return 0;
    }
    const std::uint64_t probes[] = {0, 1, 64, 255, 256, 257, 0x1000, std::numeric_limits<std::uint64_t>::max()};
    for (const std::uint64_t x : probes) {
        const bool listed = bypass_listed->is_in_input_list(x);
        if (bypass_listed->is_cacheable(0, x, 64, false) == listed ||
            cache_listed->is_cacheable(0, x, 64, false) != listed) {
            std::abort();
        }
    }
    return 0;
}
