/*
 * Replaces the global operator new and delete so that every allocation made through them goes
 * through malloc and is counted. Allocating adds one to the count and adds the block's usable size
 * to the live bytes. Freeing subtracts the usable size of that same block, so the live bytes
 * always net to what is still held. allocation_count reads both totals at once.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Plain counters: the benchmarks run on one thread.
std::uint64_t allocations = 0;
std::int64_t live_bytes = 0;

void* counted_allocate(std::size_t size)
{
    // A zero-byte request asks malloc for 1 byte, because malloc(0) may return null and that would
    // be mistaken for a failure.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    ++allocations;
    // This adds the usable size rather than size, which can be larger. The free path has no
    // request size, but it can re-read the same usable size and subtract exactly what was added
    // here.
    live_bytes += static_cast<std::int64_t>(malloc_usable_size(memory));
    return memory;
}

void counted_free(void* memory) noexcept
{
    if (memory != nullptr) {
        live_bytes -= static_cast<std::int64_t>(malloc_usable_size(memory));
        std::free(memory);
    }
}

}  // namespace

namespace bench {

AllocationCount allocation_count()
{
    return {allocations, live_bytes};
}

}  // namespace bench

void* operator new(std::size_t size) { return counted_allocate(size); }
void* operator new[](std::size_t size) { return counted_allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn the bad_alloc thrown on malloc failure into a null return.
    try {
        return counted_allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return counted_allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept { counted_free(memory); }
void operator delete[](void* memory) noexcept { counted_free(memory); }
// The sized forms ignore the size, since counted_free re-reads the block's usable size itself.
void operator delete(void* memory, std::size_t) noexcept { counted_free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { counted_free(memory); }
