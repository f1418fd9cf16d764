#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "core/engine/Config.h"
#include "core/engine/Module.h"
#include "core/engine/Simulator.h"

// What a test or a benchmark needs to build a first-level controller by hand:
// its configuration section and modules that only own link ends.
namespace sim::test {

// Settings of the controller's section.
struct ControllerSetup {
    std::uint64_t size = 1024;  // 16 lines of 64 bytes
    std::uint64_t line_size = 64;
    std::uint64_t assoc = 2;    // 8 sets
    std::uint64_t mshr = 4;
    std::uint64_t victim_lines = 4;
    std::uint64_t num_ports = 2;
    std::string affinity;       // empty: key absent (ANY)
    bool write_not_allocate = false;
    bool last_level = false;
    std::function<void(engine::Config&)> more;  // further keys of the whole configuration
};

// Adds the level-1 controller's section "DL1Cache" (policy section
// "DL1Policy", MSHR section "DL1MSHR") as setup gives it, then setup's
// further keys.
inline void add_controller_section(engine::Config& config, const ControllerSetup& setup)
{
    config.add_value(setup.size, "size", "DL1Cache");
    config.add_value(setup.line_size, "line-size", "DL1Cache");
    config.add_value(setup.assoc, "assoc", "DL1Cache");
    config.add_value(1, "level", "DL1Cache");
    config.add_value("DL1Policy", "policy", "DL1Cache");
    config.add_value("DL1MSHR", "mshr", "DL1Cache");
    config.add_value(setup.victim_lines, "victim-lines", "DL1Cache");
    config.add_value(setup.num_ports, "num-ports", "DL1Cache");
    if (!setup.affinity.empty()) {
        config.add_value(setup.affinity, "victim-cache-affinity", "DL1Cache");
    }
    if (setup.write_not_allocate) {
        config.add_value("true", "write-not-allocate", "DL1Cache");
    }
    if (setup.last_level) {
        config.add_value(1, "last-level", "DL1Cache");
    }
    config.add_value(setup.mshr, "size", "DL1MSHR");
    if (setup.more) {
        setup.more(config);
    }
}

// A module that only owns link ends.
class PortModule : public engine::Module {
public:
    PortModule(engine::Simulator& simulator, std::string name)
        : Module(simulator, engine::CACHE), name_(std::move(name))
    {
    }
    std::string get_name() const override { return name_; }
    bool reset() override { return false; }
    void start() override {}
    void end() override {}

private:
    std::string name_;
};

}  // namespace sim::test
