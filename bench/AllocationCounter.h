#pragma once

#include <cstdint>

// Counts the heap allocations of the whole process (the benchmark replaces
// the global operator new and delete), so that each benchmark can report
// allocations per request and the live bytes a structure holds.
namespace bench {

struct AllocationCount {
    std::uint64_t allocations = 0;
    std::int64_t live_bytes = 0;
};

AllocationCount allocation_count();

}  // namespace bench
