// The multiperspective reuse predictor's configuration file, then a short
// run of accesses through the built predictor. The input's length picks the
// filter mode.
#include <memory>

#include "FuzzSupport.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/MultiperspectiveReusePredictor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::fuzz::FuzzRun run;
    const std::string path = sim::fuzz::write_file("mrp.cfg", sim::fuzz::as_text(data, size));
    std::unique_ptr<MultiperspectiveReusePredictor> predictor;
    // The analyzed cache: 4 KiB in 16 sets of 4 ways of 64 bytes.
    const auto build = [&] {
        predictor = std::make_unique<MultiperspectiveReusePredictor>(64, false, 4, 4096, size % 4, path);
    };
    if (!run.step(build)) {
        return 0;
    }
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    run.step([&] {
        for (int i = 0; i < 256; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::uint64_t pc = 0x400 + (state >> 60) * 4;
            const std::uint64_t address = (state >> 20) & 0xffff;
            (void)predictor->is_cacheable(pc, address, 64, (state & 1) != 0);
        }
        predictor->print_predictor_info();
    });
    return 0;
}
