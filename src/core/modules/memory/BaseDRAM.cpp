#include "core/modules/memory/BaseDRAM.h"

#include <cassert>

#include "core/engine/Simulator.h"

namespace sim::memory {

BaseDRAM::BaseDRAM(engine::Simulator& simulator, engine::Config config, std::uint32_t id)
    : IModule(simulator, engine::RAM),
      input_(*this),
      max_requests_(128),
      id_(id),
      stats_(*this),
      blocking_(false),
      blocking_since_(0)
{
    instrumentation_id_ = ~std::uint32_t{0};
    stats_.vulnerability_stat_ = stats::VulnerabilityStat::create_from_config(*this, config);
}

BaseDRAM::~BaseDRAM()
{
    // Close the statistic's open periods; it writes its output when the
    // statistics bundle deletes it.
    if (stats_.vulnerability_stat_) {
        stats_.vulnerability_stat_->finalize(simulator_.get_clock());
    }
}

std::string BaseDRAM::get_name() const
{
    return "DRAM";
}

bool BaseDRAM::reset()
{
    return true;
}

void BaseDRAM::print_hardware_counters(engine::cycles_t /*cycle*/, bool /*propagate*/,
                                       std::uint32_t /*cpu*/)
{
    stats_.occupancy_.checkpoint();
}

bool BaseDRAM::inspect(const logic::coherence::single::Request& /*request*/)
{
    return true;
}

bool BaseDRAM::inspect(const logic::coherence::single::Ack& /*ack*/)
{
    // A failed assert(0), naming the function as declared: assert() itself
    // would spell out the parameter's namespaces.
    __assert_fail("0", __FILE__, __LINE__, "virtual bool sim::memory::BaseDRAM::inspect(const Ack&)");
}

std::uint64_t BaseDRAM::get_processed_requests() const
{
    return stats_.served_requests_.get_total();
}

}  // namespace sim::memory
