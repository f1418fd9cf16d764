/*
 * Registers every module with its simulator in the constructor, taking the id it returns, and
 * gives the optional hooks empty, inactive defaults.
 */
#include "core/engine/Module.h"

#include "core/engine/Simulator.h"

namespace sim::engine {

Module::Module(Simulator& simulator, ModuleType type)
    : id_(simulator.register_module(*this)), simulator_(simulator), module_type_(type)
{
}

void Module::notify_wakeup(void*) {}

void Module::print_hardware_counters(cycles_t, bool, std::uint32_t) {}

bool Module::cpu_activity_poll()
{
    return false;
}

void Module::print_status() const {}

}  // namespace sim::engine
