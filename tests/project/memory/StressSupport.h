#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/TaskDependence.h"
#include "core/engine/types.h"
#include "core/logic/coherence/single/Messages.h"

// Shared pieces of the randomized stress tests of the memory hierarchy: how
// many seeds to run, the random request mix, and the bookkeeping that checks
// every answer against the request it belongs to.
//
// QUORLEX_STRESS_SEEDS sets the number of seeds of each kind (default 300);
// QUORLEX_STRESS_FIRST_SEED the first one (default 1), so that one failing
// seed can be run alone.

namespace sim::test::stress {

using logic::coherence::single::Ack;
using logic::coherence::single::req_op_t;
using logic::coherence::single::Request;

inline std::uint64_t env_or(const char* name, std::uint64_t fallback)
{
    const char* const text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    return std::strtoull(text, nullptr, 10);
}

inline std::uint64_t first_seed() { return env_or("QUORLEX_STRESS_FIRST_SEED", 1); }
inline std::uint64_t seed_count() { return env_or("QUORLEX_STRESS_SEEDS", 300); }

inline constexpr engine::addr_t TASK_START_TAG = 0xF800000000000000;
inline constexpr engine::addr_t TASK_END_TAG = 0xF800000000000007;

// Random requests over a few lines of two sets of a 1 KiB, 2-way cache of
// 64-byte lines (8 sets), so that lines are evicted, swapped and refetched
// all the time, and a few task requests (reads and writes). Every request
// gets a unique instruction id: answers are matched on it.
class RequestMix {
public:
    explicit RequestMix(std::mt19937_64& random) : random_(random) {}

    Request next()
    {
        static constexpr req_op_t ops[] = {
            req_op_t::READ,  req_op_t::READ,       req_op_t::READ,     req_op_t::WRITE,
            req_op_t::WRITE, req_op_t::WRITE,      req_op_t::NON_CACHEABLE_READ,
            req_op_t::NON_CACHEABLE_WRITE,         req_op_t::PREFETCH, req_op_t::FLUSH,
            req_op_t::INVALIDATE,                  req_op_t::CLEAR,
        };
        req_op_t op = ops[pick(std::size(ops))];
        engine::addr_t address = random_line() + 8 * pick(8);
        if (pick(40) == 0) {
            // Now and then a task request, a read or a write of a task tag.
            // A write leaves the task line dirty, so its write-back may meet
            // the task request in the evict table.
            op = pick(2) == 0 ? req_op_t::READ : req_op_t::WRITE;
            address = pick(2) == 0 ? TASK_START_TAG : TASK_END_TAG;
        }
        Request request;
        if (op == req_op_t::CLEAR) {
            // One to three lines from a line boundary or from inside one.
            request = Request(op, address, 64 * (1 + pick(3)) - (address & 63), 0);
        } else if (op == req_op_t::WRITE || op == req_op_t::NON_CACHEABLE_WRITE) {
            request = Request(op, address, 0, 8);
        } else {
            request = Request(op, address, 8, 0);
        }
        static constexpr runtime::task_dep_t deps[] = {runtime::IN, runtime::OUT, runtime::NON_IN_OUT};
        request.dep_type = deps[pick(3)];
        request.instruction_id = ++last_id_;
        request.wd_id = pick(4);
        request.data = last_id_;
        return request;
    }

    // Line addresses: six lines of set 0 and four of set 1.
    engine::addr_t random_line()
    {
        const std::uint64_t index = pick(10);
        return index < 6 ? 0x1000 + 512 * index : 0x1040 + 512 * (index - 6);
    }

    std::uint64_t pick(std::uint64_t bound) { return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_); }

private:
    std::mt19937_64& random_;
    std::uint64_t last_id_ = 0;
};

// Every request with a requester is answered exactly once, by an
// acknowledgement of its own operation that carries its instruction id;
// requests without one are never answered.
class AnswerBook {
public:
    void sent(const Request& request, bool with_requester)
    {
        (with_requester ? waiting_ : portless_)[request.instruction_id] = request;
    }

    void answered(const Ack& ack)
    {
        const auto found = waiting_.find(ack.instruction_id);
        if (found == waiting_.end()) {
            std::ostringstream what;
            what << (portless_.count(ack.instruction_id) != 0 ? "answer to a request without requester: "
                                                               : "unexpected or repeated answer: ")
                 << describe(ack);
            faults_.push_back(what.str());
            return;
        }
        if (static_cast<unsigned>(ack.get_op()) != static_cast<unsigned>(found->second.get_op()) ||
            ack.get_tag() != found->second.get_tag()) {
            faults_.push_back("answer of another request: " + describe(ack));
        }
        waiting_.erase(found);
    }

    bool all_answered() const { return waiting_.empty(); }
    std::size_t unanswered() const { return waiting_.size(); }
    const std::vector<std::string>& faults() const { return faults_; }

    std::string first_unanswered() const
    {
        if (waiting_.empty()) {
            return "none";
        }
        const Request& request = waiting_.begin()->second;
        std::ostringstream what;
        what << "op " << static_cast<unsigned>(request.get_op()) << " 0x" << std::hex << request.get_tag()
             << std::dec << " id " << request.instruction_id;
        return what.str();
    }

private:
    static std::string describe(const Ack& ack)
    {
        std::ostringstream what;
        what << "op " << static_cast<unsigned>(ack.get_op()) << " 0x" << std::hex << ack.get_tag() << std::dec
             << " id " << ack.instruction_id;
        return what.str();
    }

    std::map<std::uint64_t, Request> waiting_;
    std::map<std::uint64_t, Request> portless_;
    std::vector<std::string> faults_;
};

}  // namespace sim::test::stress
