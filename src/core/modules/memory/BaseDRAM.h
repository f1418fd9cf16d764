#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/engine/Module.h"

namespace sim::memory {

// Base of the DRAM modules: counts the requests processed per work
// descriptor; request processing belongs to the concrete module.
class BaseDRAM : public engine::IModule {
public:
    explicit BaseDRAM(engine::Simulator& simulator);

    std::string get_name() const override;
    // Requests processed over all work descriptors.
    std::uint64_t get_processed_requests() const;

protected:
    std::map<std::uint64_t, std::uint64_t> requests_per_wd_;
};

}  // namespace sim::memory
