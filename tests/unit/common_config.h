#pragma once

#include "core/engine/Config.h"

namespace sim::test {

// Fills the sections that every simulator-building fixture shares: the
// recorder's Lumetra settings, the simulator's deadlock and idle limits, and
// the recorder's required keys set so that no trace file is written.
inline void add_common_config(engine::Config& config)
{
    config.add_value("/tmp/trace", "trace_base_name", "Lumetra");
    config.add_value("/dev/null", "lmc_filename", "Lumetra");
    config.add_value(1000, "buffer_size", "Lumetra");
    config.add_value("", "modules", "Lumetra");
    config.add_value(-1, "hardware_sampling_interval", "Lumetra");
    config.add_value("DISABLED", "sampling_policy", "Lumetra");
    config.add_value(100000, "deadlock_detection_interval", "Global");
    config.add_value(10000, "idle_cycles", "Global");
    config.add_value("/dev/null", "lmt_trace", "Global");
    config.add_value("true", "disable_lumetra_trace", "Global");
    config.add_value("false", "inorder_commit", "MemCPU");
}

}  // namespace sim::test
