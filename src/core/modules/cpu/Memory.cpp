#include "core/modules/cpu/Memory.h"

namespace sim::cpu {

Memory::Memory(engine::Simulator& simulator, std::uint32_t id)
    : DModule(simulator, engine::CPU), cpu_id_(id)
{
    instrumentation_id_ = ~std::uint32_t{0};
}

bool Memory::drain()
{
    drain_state_ = DRAINED;
    return true;
}

void Memory::notify_cache_eviction(unsigned long /*address*/) {}

}  // namespace sim::cpu
