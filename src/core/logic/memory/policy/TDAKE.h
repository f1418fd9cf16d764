/*
 * Builds an LRU variant whose insertion point depends on the new line's task dependence kind,
 * together with its parameter bundle. TDAKE_Parameters carries three dependence masks next to the
 * base size, and the policy copies them at construction. insert tests only insert_on_LRU_ against
 * the line's kind, while the keep and evict masks are handed out through their getters.
 */
#pragma once

#include <string>

#include "core/engine/TaskDependence.h"
#include "core/logic/memory/policy/LRU.h"

namespace sim::logic::memory::policy {

struct TDAKE_Parameters : public Parameters {
    TDAKE_Parameters(std::uint64_t size, runtime::task_dep_t keep_type, runtime::task_dep_t evict_type,
                     runtime::task_dep_t insert_on_LRU)
        : Parameters(size), keep_type_(keep_type), evict_type_(evict_type), insert_on_LRU_(insert_on_LRU)
    {
    }

    runtime::task_dep_t keep_type_;
    runtime::task_dep_t evict_type_;
    runtime::task_dep_t insert_on_LRU_;
};

// An LRU that sends new lines whose dependence kind shares a bit with
// insert_on_LRU_ straight to the least recently used end.
template <typename CacheSet>
class TDAKE : public LRU<CacheSet> {
    using Base = LRU<CacheSet>;
    using Tag = typename Base::Tag;
    using CacheLine = typename Base::CacheLine;

public:
    TDAKE(CacheSet* set, const TDAKE_Parameters& params)
        : Base(set, params),
          keep_type_(params.keep_type_),
          evict_type_(params.evict_type_),
          insert_on_LRU_(params.insert_on_LRU_)
    {
    }

    void insert(const Tag& tag, const CacheLine& line) override
    {
        const std::uint64_t way = this->place(tag, line);
        // A nonzero bitwise AND means the two kinds share at least one bit. With an insert_on_LRU_
        // of 0, no line is ever linked at the back.
        if ((line.get_dep_type() & insert_on_LRU_) != 0) {
            this->link_back(way);
        } else {
            this->link_front(way);
        }
    }

    std::string get_name() const override { return "TDAKE"; }

    runtime::task_dep_t get_keep_type() const { return keep_type_; }
    runtime::task_dep_t get_evict_type() const { return evict_type_; }
    runtime::task_dep_t get_insert_on_LRU() const { return insert_on_LRU_; }

private:
    runtime::task_dep_t keep_type_;
    runtime::task_dep_t evict_type_;
    runtime::task_dep_t insert_on_LRU_;
};

}  // namespace sim::logic::memory::policy
