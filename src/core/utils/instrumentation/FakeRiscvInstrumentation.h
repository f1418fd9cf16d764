#pragma once

#include <cstdint>
#include <string>

#include "core/engine/Config.h"
#include "core/engine/types.h"

namespace sim::utils {

// Stand-in for RiscvInstrumentation with the same operations, for builds that
// record nothing: it reads no configuration and every operation does nothing.
class FakeRiscvInstrumentation {
public:
    explicit FakeRiscvInstrumentation(const engine::Config&) {}

    void create(std::uint64_t, const std::string&, engine::cycles_t, bool) {}
    void ready(std::uint64_t, engine::cycles_t) {}
    void submit(std::uint64_t, engine::cycles_t) {}
    void complete(std::uint64_t, engine::cycles_t) {}
    void retire(std::uint64_t, engine::cycles_t, bool) {}
    void record_cache_hit(std::uint64_t, std::uint32_t) {}
    void record_prefetch_hit(std::uint64_t, std::uint32_t) {}
    void record_tlb(std::uint64_t, bool) {}
    void update_dram_requests(std::uint64_t, std::uint64_t) {}
    void notify_merge(std::uint64_t, std::uint32_t) {}
    void flush(std::uint64_t) {}
};

}  // namespace sim::utils
