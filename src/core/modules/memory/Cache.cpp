#include "core/modules/memory/Cache.h"

namespace sim::memory {

Cache::Cache(engine::Simulator& simulator, std::uint32_t level)
    : IModule(simulator, engine::CACHE), level_(level)
{
    instrumentation_id_ = ~std::uint32_t{0};
}

std::string Cache::get_name() const
{
    return "CacheL" + std::to_string(level_);
}

bool Cache::reset()
{
    return false;
}

void Cache::start() {}

void Cache::end() {}

bool Cache::inspect(const logic::coherence::single::Request&)
{
    return false;
}

bool Cache::inspect(const logic::coherence::single::Ack&)
{
    return false;
}

void Cache::flush_cache_contents() {}

}  // namespace sim::memory
