/*
 * Forwards every cache event to each child prefetcher in turn, in the order they were added. It
 * also combines their answers: the earliest next cycle, and emptiness only when every child is
 * empty. The constructor ignores all of its arguments and builds no children; children arrive only
 * through add_prefetcher, which takes ownership of them.
 */
#include "core/logic/memory/Prefetcher.h"

#include <algorithm>
#include <cassert>

namespace sim::logic::memory {

Prefetcher::Prefetcher(const engine::Config& /*config*/,
                       const engine::Config& /*simulator_config*/,
                       coherence::single::Controller& /*controller*/,
                       const engine::Simulator& /*simulator*/, sim::memory::CacheStats& /*stats*/)
{
}

Prefetcher::~Prefetcher()
{
    // Children go in list order, which a plain vector destructor does not promise.
    for (std::unique_ptr<PrefetcherInterface>& child : children_) {
        child.reset();
    }
}

void Prefetcher::add_prefetcher(std::unique_ptr<PrefetcherInterface> child)
{
    assert(child != nullptr);
    children_.push_back(std::move(child));
}

void Prefetcher::notify_access(const coherence::single::Request& request, bool hit)
{
    for (const auto& child : children_) {
        child->notify_access(request, hit);
    }
}

void Prefetcher::notify_eviction(unsigned long address)
{
    for (const auto& child : children_) {
        child->notify_eviction(address);
    }
}

void Prefetcher::notify_fill(const coherence::single::Ack& ack)
{
    for (const auto& child : children_) {
        child->notify_fill(ack);
    }
}

engine::cycles_t Prefetcher::get_next_cycle() const
{
    // NEVER is the starting value, so with no children the answer stays NEVER.
    engine::cycles_t next = engine::NEVER;
    for (const auto& child : children_) {
        next = std::min(next, child->get_next_cycle());
    }
    return next;
}

void Prefetcher::clear()
{
    for (const auto& child : children_) {
        child->clear();
    }
}

void Prefetcher::emit_prefetches()
{
    for (const auto& child : children_) {
        child->emit_prefetches();
    }
}

bool Prefetcher::empty()
{
    // all_of is true for an empty range, so a container with no children reports itself empty.
    return std::all_of(children_.begin(), children_.end(),
                       [](const auto& child) { return child->empty(); });
}

}  // namespace sim::logic::memory
