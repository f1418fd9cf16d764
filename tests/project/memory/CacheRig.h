#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/memory/Cache.h"
#include "memory/CacheSupport.h"

namespace sim::test {

using StateCache = logic::memory::Cache<StateSet>;

// A simulator on a configuration read from text (so that it is valid) plus
// the keys every simulator needs, and caches built on it.
class CacheRig {
public:
    explicit CacheRig(const std::string& text = "", bool valid = true)
        : config_(valid ? config_from_text(text) : engine::Config())
    {
        add_common_config(config_);
    }

    engine::Config& config() { return config_; }

    std::unique_ptr<StateCache> make_cache(std::uint64_t lines, std::uint64_t ways, std::uint64_t line_size,
                                           bool track_dirty = true, const std::string& section = "DL1Cache")
    {
        if (!simulator_) {
            simulator_ = std::make_unique<engine::Simulator>(config_);
        }
        return std::make_unique<StateCache>(*simulator_, lines, ways, line_size, track_dirty,
                                            engine::Config(config_, section));
    }

private:
    engine::Config config_;
    std::unique_ptr<engine::Simulator> simulator_;
};

inline StateLine valid_line() { return StateLine(StateLine::VALID); }
inline StateLine dirty_line() { return StateLine(StateLine::DIRTY); }

}  // namespace sim::test
