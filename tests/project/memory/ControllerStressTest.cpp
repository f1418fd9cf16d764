#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "memory/ControllerFixture.h"
#include "memory/StressSupport.h"

// The controller alone under a random request mix, with a fake next level
// that answers after random delays, in order or out of order, and takes only
// a request or two per cycle (so that the link refuses some). Each seed picks
// its own geometry: victim-lines 1 to 8, an MSHR of 1 to 3 entries, one or
// two ports, write-not-allocate or not, last level or not, and a victim
// affinity that admits every line, the IN lines only, or none.
//
// Invariants: every request with a requester is answered exactly once and
// none without; the run always progresses; a write's data never vanish (a
// line that was dirty when its write was answered is still dirty here, or a
// write of it reached the next level, or an INVALIDATE dropped it); every
// address leaves the evict table once its writes are acknowledged; and no
// assertion fires.

namespace sim::test {
namespace {

using stress::AnswerBook;
using stress::RequestMix;

constexpr std::uint64_t REQUESTS_PER_SEED = 150;
constexpr engine::cycles_t STUCK_AFTER = 2000;  // cycles without progress

class ControllerStressTest : public ControllerFixture {
protected:
    struct InFlight {
        engine::cycles_t due;
        Request request;
    };

    // Runs one seed; returns what went wrong, empty when nothing did.
    std::vector<std::string> run_seed(std::uint64_t seed, bool in_order)
    {
        random_.seed(seed);
        build(random_setup());
        RequestMix mix(random_);
        std::deque<std::pair<Request, unsigned>> script;
        for (std::uint64_t i = 0; i < REQUESTS_PER_SEED; ++i) {
            const Request request = mix.next();
            // Prefetches mostly come without a requester (as from a
            // prefetcher), other requests now and then.
            const bool portless = request.get_op() == req_op_t::PREFETCH ? mix.pick(4) != 0 : mix.pick(10) == 0;
            book_.sent(request, !portless);
            script.emplace_back(request, portless ? NO_PORT : 0u);
        }

        engine::cycles_t last_progress = 1;
        for (engine::cycles_t now = 1;; ++now) {
            sim_->set_clock(now);
            bool progress = false;
            // The requester: a request or two per cycle while the
            // controller takes them, the stalled one presented again.
            for (std::uint64_t n = 1 + mix.pick(2); n > 0 && !script.empty() && !ctrl_->is_stalled(); --n) {
                ctrl_->process_request(script.front().second, script.front().first);
                if (!ctrl_->is_stalled()) {
                    if (script.front().first.get_op() == req_op_t::INVALIDATE) {
                        dirty_[script.front().first.get_tag() & LINE_MASK] = false;  // may drop dirty data
                    }
                    script.pop_front();
                    progress = true;
                }
            }
            while (ctrl_->send_request(*output_)) {
                progress = true;
            }
            progress = next_level_takes(now, in_order, mix) || progress;
            progress = next_level_answers(now, in_order, mix) || progress;
            for (std::uint64_t n = 1 + mix.pick(3); n > 0 && ctrl_->send_ack(0, *input_); --n) {
                Ack ack;
                EXPECT_TRUE(cpu_out_->read_ack(ack));
                answered(ack);
                progress = true;
            }
            if (progress) {
                last_progress = now;
            }
            if (script.empty() && quiet()) {
                break;
            }
            if (now - last_progress > STUCK_AFTER) {
                std::ostringstream what;
                what << "no progress since cycle " << last_progress << ", " << script.size()
                     << " requests not taken, stalled " << ctrl_->is_stalled() << " (reason "
                     << ctrl_->get_stall_reason() << "), first unanswered " << book_.first_unanswered();
                faults_.push_back(what.str());
                break;
            }
        }
        check_dirty_data();
        if (faults_.empty() && !ctrl_->get_evict_table().empty()) {
            faults_.push_back("evict table keeps " + std::to_string(ctrl_->get_evict_table().size()) +
                              " addresses after the last acknowledgement");
        }
        std::vector<std::string> faults = book_.faults();
        faults.insert(faults.end(), faults_.begin(), faults_.end());
        if (!book_.all_answered() && faults_.empty()) {
            faults.push_back(std::to_string(book_.unanswered()) + " requests never answered, first " +
                             book_.first_unanswered());
        }
        return faults;
    }

    ControllerSetup random_setup()
    {
        ControllerSetup setup;
        setup.mshr = 1 + pick(3);
        setup.victim_lines = 1 + pick(8);
        setup.num_ports = 1 + pick(2);
        setup.write_not_allocate = pick(2) == 0;
        setup.last_level = pick(4) == 0;
        static const char* const affinities[] = {"", "IN", "NONE"};
        setup.affinity = affinities[pick(3)];
        return setup;
    }

    std::uint64_t pick(std::uint64_t bound)
    {
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
    }

    // The next level takes a request or two from the link and answers each
    // after 1 to 20 cycles; in order, no answer overtakes an earlier one.
    bool next_level_takes(engine::cycles_t now, bool in_order, RequestMix& mix)
    {
        bool took = false;
        Request request;
        for (std::uint64_t n = 1 + mix.pick(2); n > 0 && memory_in_->read_request(request); --n) {
            engine::cycles_t due = now + 1 + mix.pick(20);
            if (in_order && !in_flight_.empty()) {
                due = std::max(due, in_flight_.back().due);
            }
            if (request.get_op() == req_op_t::WRITE || request.get_op() == req_op_t::NON_CACHEABLE_WRITE) {
                written_back_[request.get_tag() & LINE_MASK] = true;
            }
            in_flight_.push_back({due, request});
            took = true;
        }
        return took;
    }

    bool next_level_answers(engine::cycles_t now, bool in_order, RequestMix& mix)
    {
        std::vector<Request> due;
        for (auto it = in_flight_.begin(); it != in_flight_.end();) {
            if (it->due <= now) {
                due.push_back(it->request);
                it = in_flight_.erase(it);
            } else if (in_order) {
                break;
            } else {
                ++it;
            }
        }
        if (!in_order) {
            for (std::size_t i = due.size(); i > 1; --i) {
                std::swap(due[i - 1], due[mix.pick(i)]);
            }
        }
        for (const Request& request : due) {
            ctrl_->process_ack(Ack(request));
        }
        return !due.empty();
    }

    void answered(const Ack& ack)
    {
        book_.answered(ack);
        const engine::addr_t line = ack.get_tag() & LINE_MASK;
        if (ack.get_op() == ack_op_t::WRITE || ack.get_op() == ack_op_t::NON_CACHEABLE_WRITE) {
            if (holds_dirty(line)) {
                dirty_[line] = true;
                written_back_[line] = false;
            }
        }
    }

    // The line holds a write's data here: dirty in either cache, or its
    // miss is filled with a write joined.
    bool holds_dirty(engine::addr_t line)
    {
        if (main_state(line) == CacheLine::DIRTY || victim_state(line) == CacheLine::DIRTY) {
            return true;
        }
        const auto* entry = ctrl_->get_mshr().lookup_entry(line);
        return main_state(line) == CacheLine::ALLOCATED && entry != nullptr && entry->write_;
    }

    void check_dirty_data()
    {
        for (const auto& [line, dirty] : dirty_) {
            if (dirty && !written_back_[line] && main_state(line) != CacheLine::DIRTY &&
                victim_state(line) != CacheLine::DIRTY) {
                std::ostringstream what;
                what << "dirty data of line 0x" << std::hex << line << " lost";
                faults_.push_back(what.str());
            }
        }
    }

    bool quiet() const
    {
        return in_flight_.empty() && !memory_in_->has_request() && ctrl_->get_output_requests().empty() &&
               ctrl_->get_overflow_requests().empty() && ctrl_->get_pending_requests().empty() &&
               ctrl_->is_empty_output_ack_buffer() && book_.all_answered();
    }

    void reset_seed()
    {
        TearDown();
        book_ = AnswerBook();
        in_flight_.clear();
        dirty_.clear();
        written_back_.clear();
        faults_.clear();
    }

    void run_seeds(bool in_order)
    {
        const std::uint64_t first = stress::first_seed();
        for (std::uint64_t seed = first; seed < first + stress::seed_count(); ++seed) {
            const std::vector<std::string> faults = run_seed(seed, in_order);
            for (const std::string& fault : faults) {
                ADD_FAILURE() << "seed " << seed << ": " << fault;
            }
            if (!faults.empty()) {
                return;  // the first failing seed says enough
            }
            reset_seed();
        }
    }

    static constexpr engine::addr_t LINE_MASK = ~engine::addr_t{63};
    std::mt19937_64 random_;
    AnswerBook book_;
    std::deque<InFlight> in_flight_;
    std::map<engine::addr_t, bool> dirty_;         // the line held a write's data when it was answered
    std::map<engine::addr_t, bool> written_back_;  // a write of the line reached the next level since
    std::vector<std::string> faults_;
};

TEST_F(ControllerStressTest, NextLevelAnswersInOrder)
{
    run_seeds(true);
}

TEST_F(ControllerStressTest, NextLevelAnswersOutOfOrder)
{
    run_seeds(false);
}

}  // namespace
}  // namespace sim::test

