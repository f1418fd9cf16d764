#include "core/modules/memory/BaseDRAM.h"

namespace sim::memory {

BaseDRAM::BaseDRAM(engine::Simulator& simulator) : IModule(simulator, engine::RAM)
{
    instrumentation_id_ = ~std::uint32_t{0};
}

std::string BaseDRAM::get_name() const
{
    return "DRAM";
}

std::uint64_t BaseDRAM::get_processed_requests() const
{
    std::uint64_t total = 0;
    for (const auto& [wd_id, requests] : requests_per_wd_) {
        total += requests;
    }
    return total;
}

}  // namespace sim::memory
