/*
 * Table-driven check of what one request does to a single cache line, for each starting state of
 * that line. Each Case row names a Situation, the operation to present, and the expected outcome:
 * whether the request is served, any stall reason, the exact counter changes, LINE's main-cache
 * state, and the waiters and operation on LINE's MSHR entry. The prepare method builds a fresh
 * controller and drives it into the Situation. The single parameterised test then presents the
 * request once and compares every observable against the row.
 */
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "memory/ControllerFixture.h"

namespace sim::test {
namespace {

// The line under test and two more lines of its set (8 sets of 2 ways).
constexpr engine::addr_t LINE = 0x1000;
// With 8 sets and 64-byte lines, adding 512 (8 × 64) keeps the set index, so these lines compete
// with LINE for the same two ways.
constexpr engine::addr_t SAME_SET_1 = LINE + 512;
constexpr engine::addr_t SAME_SET_2 = LINE + 1024;

// ABSENT serves both integer columns: in main_state it means LINE is in no main-cache way, and in
// waiters it means LINE has no MSHR entry at all.
constexpr int ABSENT = -1;
constexpr int NO_STALL = -1;
// main_state is compared only when it is not ANY, so a row can leave LINE's final state unchecked.
constexpr int ANY = -2;

// What the controller holds for LINE before the request is presented.
enum class Situation {
    MAIN_VALID,
    MAIN_PREFETCHED,
    VICTIM,                // in the victim cache, its main set full
    ENTRY_QUEUED,          // READ miss queued for sending
    ENTRY_SENT,            // READ miss sent
    ENTRY_READY,           // READ miss filled, its waiter not yet answered
    ENTRY_NONCACHEABLE,    // NON_CACHEABLE_READ miss queued
    ENTRY_PREFETCH,        // PREFETCH miss (no requester) queued
    WRITE_NOT_ALLOCATE,    // absent, write-not-allocate on
    ABSENT_LINE,           // absent
    WRITE_BACK_PENDING,    // written back after eviction, acknowledgement awaited
};

// Gives readable parameter names in failure output through operator<<. The trailing return covers
// values outside the enumerators, which the switch does not handle.
const char* name_of(Situation s)
{
    switch (s) {
    case Situation::MAIN_VALID: return "MAIN_VALID";
    case Situation::MAIN_PREFETCHED: return "MAIN_PREFETCHED";
    case Situation::VICTIM: return "VICTIM";
    case Situation::ENTRY_QUEUED: return "ENTRY_QUEUED";
    case Situation::ENTRY_SENT: return "ENTRY_SENT";
    case Situation::ENTRY_READY: return "ENTRY_READY";
    case Situation::ENTRY_NONCACHEABLE: return "ENTRY_NONCACHEABLE";
    case Situation::ENTRY_PREFETCH: return "ENTRY_PREFETCH";
    case Situation::WRITE_NOT_ALLOCATE: return "WRITE_NOT_ALLOCATE";
    case Situation::ABSENT_LINE: return "ABSENT_LINE";
    case Situation::WRITE_BACK_PENDING: return "WRITE_BACK_PENDING";
    }
    return "?";
}

// One row of the table. Its fields are compared one by one against the controller after a single
// present().
struct Case {
    Situation situation;
    req_op_t op;
    bool served;
    int stall;                                  // NO_STALL or the reason
    // Compared with the whole map from changes_since. Any counter that moves but is not listed
    // fails the row, so an empty map means no counter may change.
    std::map<std::string, std::uint64_t> counts;  // counters that change, by how much
    int main_state;                             // of LINE afterwards: ABSENT, ANY or a state
    int waiters;                                // on LINE's MSHR entry afterwards; ABSENT: no entry
    // Rows whose waiters is ABSENT leave this at LAST, since there is no entry to read an
    // operation from.
    req_op_t entry_op = req_op_t::LAST;         // the entry's operation, when it has one (LAST: not checked)
};

// GoogleTest prints a parameter this way on failure. The operation is streamed as its number, for
// example "VICTIM x op 0".
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << name_of(c.situation) << " x op " << static_cast<unsigned>(c.op);
}

constexpr auto R = req_op_t::READ;
constexpr auto W = req_op_t::WRITE;
constexpr auto NR = req_op_t::NON_CACHEABLE_READ;
constexpr auto NW = req_op_t::NON_CACHEABLE_WRITE;
constexpr auto P = req_op_t::PREFETCH;
// Integer copies of the line states, so they share Case::main_state with the negative sentinels
// ABSENT and ANY.
constexpr int VALID = CacheLine::VALID;
constexpr int DIRTY = CacheLine::DIRTY;
constexpr int ALLOCATED = CacheLine::ALLOCATED;
constexpr int PREFETCHED = CacheLine::PREFETCHED;

// One row per Situation and operation. For example, ENTRY_QUEUED × R is not served and counts a
// victim miss plus a half miss. LINE stays ALLOCATED, and the queued READ entry goes from one
// waiter to two.
const Case cases[] = {
    // Main-cache hits.
    {Situation::MAIN_VALID, R, true, NO_STALL, {{"read_hit", 1}}, VALID, ABSENT},
    {Situation::MAIN_VALID, W, true, NO_STALL, {{"write_hit", 1}}, DIRTY, ABSENT},
    {Situation::MAIN_VALID, NR, true, NO_STALL, {{"non-cacheable-read_hit", 1}}, VALID, ABSENT},
    {Situation::MAIN_VALID, NW, true, NO_STALL, {{"non-cacheable-write_hit", 1}}, DIRTY, ABSENT},
    {Situation::MAIN_VALID, P, true, NO_STALL, {}, VALID, ABSENT},
    {Situation::MAIN_PREFETCHED, R, true, NO_STALL, {{"read_hit", 1}, {"read-request-on-prefetched-line", 1}}, VALID, ABSENT},
    {Situation::MAIN_PREFETCHED, W, true, NO_STALL, {{"write_hit", 1}, {"write-request-on-prefetched-line", 1}}, DIRTY, ABSENT},
    {Situation::MAIN_PREFETCHED, NR, true, NO_STALL, {{"non-cacheable-read_hit", 1}, {"read-request-on-prefetched-line", 1}}, VALID, ABSENT},
    {Situation::MAIN_PREFETCHED, NW, true, NO_STALL, {{"non-cacheable-write_hit", 1}, {"write-request-on-prefetched-line", 1}}, DIRTY, ABSENT},
    {Situation::MAIN_PREFETCHED, P, true, NO_STALL, {}, PREFETCHED, ABSENT},
    // Victim-cache hits: cacheable requests swap the line back.
    {Situation::VICTIM, R, true, NO_STALL, {{"victim-insert_on_read", 1}, {"victim-swap", 1}, {"read_hit", 1}, {"mem_written_bytes", 64}, {"victim-read_hit", 1}}, VALID, ABSENT},
    {Situation::VICTIM, W, true, NO_STALL, {{"victim-insert_on_write", 1}, {"victim-swap", 1}, {"write_hit", 1}, {"mem_written_bytes", 64}, {"victim-write_hit", 1}}, DIRTY, ABSENT},
    {Situation::VICTIM, NR, true, NO_STALL, {{"victim-non-cacheable-read_hit", 1}}, ABSENT, ABSENT},
    {Situation::VICTIM, NW, true, NO_STALL, {{"victim-non-cacheable-write_hit", 1}}, ABSENT, ABSENT},
    {Situation::VICTIM, P, true, NO_STALL, {{"victim-insert_on_read", 1}, {"victim-swap", 1}, {"mem_written_bytes", 64}}, VALID, ABSENT},
    // A miss in flight: join it.
    {Situation::ENTRY_QUEUED, R, false, NO_STALL, {{"victim-read_miss", 1}, {"read_half_miss", 1}}, ALLOCATED, 2, R},
    {Situation::ENTRY_QUEUED, W, false, NO_STALL, {{"victim-write_miss", 1}, {"write_half_miss", 1}}, ALLOCATED, 2, R},
    {Situation::ENTRY_QUEUED, NR, false, NO_STALL, {{"victim-non-cacheable-read_miss", 1}, {"non-cacheable-read_half_miss", 1}}, ALLOCATED, 2, R},
    {Situation::ENTRY_QUEUED, NW, false, NO_STALL, {{"victim-non-cacheable-write_miss", 1}, {"non-cacheable-write_half_miss", 1}}, ALLOCATED, 2, R},
    {Situation::ENTRY_QUEUED, P, false, NO_STALL, {}, ALLOCATED, 2, R},
    {Situation::ENTRY_SENT, R, false, NO_STALL, {{"victim-read_miss", 1}, {"read_half_miss", 1}}, ALLOCATED, 2, R},
    {Situation::ENTRY_SENT, NW, false, NO_STALL, {{"victim-non-cacheable-write_miss", 1}, {"non-cacheable-write_half_miss", 1}}, ALLOCATED, 2, R},
    // Data arrived: served at once, except a non-cacheable write. A request
    // that stalls counts nothing: it is counted when it is accepted.
    {Situation::ENTRY_READY, R, true, NO_STALL, {{"victim-read_miss", 1}, {"read_hit", 1}}, ALLOCATED, 1, R},
    {Situation::ENTRY_READY, W, true, NO_STALL, {{"victim-write_miss", 1}, {"write_hit", 1}}, ALLOCATED, 1, R},
    {Situation::ENTRY_READY, NR, true, NO_STALL, {{"victim-non-cacheable-read_miss", 1}, {"non-cacheable-read_hit", 1}}, ALLOCATED, 1, R},
    {Situation::ENTRY_READY, NW, false, Controller::STALL_COHERENCE, {}, ALLOCATED, 1, R},
    {Situation::ENTRY_READY, P, true, NO_STALL, {}, ALLOCATED, 1, R},
    // A non-cacheable miss in flight: only a non-cacheable read may join.
    {Situation::ENTRY_NONCACHEABLE, R, false, Controller::STALL_COHERENCE, {}, ABSENT, 1, NR},
    {Situation::ENTRY_NONCACHEABLE, W, false, Controller::STALL_COHERENCE, {}, ABSENT, 1, NR},
    {Situation::ENTRY_NONCACHEABLE, NR, false, NO_STALL, {{"victim-non-cacheable-read_miss", 1}, {"non-cacheable-read_half_miss", 1}}, ABSENT, 2, NR},
    {Situation::ENTRY_NONCACHEABLE, NW, false, Controller::STALL_COHERENCE, {}, ABSENT, 1, NR},
    {Situation::ENTRY_NONCACHEABLE, P, false, Controller::STALL_COHERENCE, {}, ABSENT, 1, NR},
    // A prefetch in flight: a demand access makes it late; the entry stays
    // cacheable even for a non-cacheable access.
    {Situation::ENTRY_PREFETCH, R, false, NO_STALL, {{"victim-read_miss", 1}, {"read-request-on-mshr-prefetch", 1}, {"read_half_miss", 1}}, ALLOCATED, 1, R},
    {Situation::ENTRY_PREFETCH, W, false, NO_STALL, {{"victim-write_miss", 1}, {"write-request-on-mshr-prefetch", 1}, {"write_half_miss", 1}}, ALLOCATED, 1, W},
    {Situation::ENTRY_PREFETCH, NR, false, NO_STALL, {{"victim-non-cacheable-read_miss", 1}, {"read-request-on-mshr-prefetch", 1}, {"non-cacheable-read_half_miss", 1}}, ALLOCATED, 1, R},
    {Situation::ENTRY_PREFETCH, NW, false, NO_STALL, {{"victim-non-cacheable-write_miss", 1}, {"write-request-on-mshr-prefetch", 1}, {"non-cacheable-write_half_miss", 1}}, ALLOCATED, 1, W},
    {Situation::ENTRY_PREFETCH, P, false, NO_STALL, {}, ALLOCATED, 1, P},
    // Write-not-allocate: writes go on without a line or an entry.
    {Situation::WRITE_NOT_ALLOCATE, R, false, NO_STALL, {{"victim-read_miss", 1}, {"read_miss", 1}, {"mem_written_bytes", 64}}, ALLOCATED, 1, R},
    {Situation::WRITE_NOT_ALLOCATE, W, false, NO_STALL, {{"victim-write_miss", 1}, {"write_miss", 1}}, ABSENT, ABSENT},
    {Situation::WRITE_NOT_ALLOCATE, NR, false, NO_STALL, {{"victim-non-cacheable-read_miss", 1}, {"non-cacheable-read_miss", 1}}, ABSENT, 1, NR},
    {Situation::WRITE_NOT_ALLOCATE, NW, false, NO_STALL, {{"victim-non-cacheable-write_miss", 1}, {"non-cacheable-write_miss", 1}}, ABSENT, ABSENT},
    {Situation::WRITE_NOT_ALLOCATE, P, false, NO_STALL, {{"mem_written_bytes", 64}}, ALLOCATED, 1, P},
    // New misses.
    {Situation::ABSENT_LINE, R, false, NO_STALL, {{"victim-read_miss", 1}, {"read_miss", 1}, {"mem_written_bytes", 64}}, ALLOCATED, 1, R},
    {Situation::ABSENT_LINE, W, false, NO_STALL, {{"victim-write_miss", 1}, {"write_miss", 1}, {"mem_written_bytes", 64}}, ALLOCATED, 1, W},
    {Situation::ABSENT_LINE, NR, false, NO_STALL, {{"victim-non-cacheable-read_miss", 1}, {"non-cacheable-read_miss", 1}}, ABSENT, 1, NR},
    {Situation::ABSENT_LINE, NW, false, NO_STALL, {{"victim-non-cacheable-write_miss", 1}, {"non-cacheable-write_miss", 1}}, ABSENT, 1, NW},
    {Situation::ABSENT_LINE, P, false, NO_STALL, {{"mem_written_bytes", 64}}, ALLOCATED, 1, P},
    // A write-back in flight: writes wait for it.
    {Situation::WRITE_BACK_PENDING, R, false, NO_STALL, {{"victim-read_miss", 1}, {"read_miss", 1}, {"mem_written_bytes", 64}}, ALLOCATED, 1, R},
    {Situation::WRITE_BACK_PENDING, W, false, Controller::STALL_COHERENCE, {}, ABSENT, ABSENT},
    {Situation::WRITE_BACK_PENDING, NR, false, NO_STALL, {{"victim-non-cacheable-read_miss", 1}, {"non-cacheable-read_miss", 1}}, ABSENT, 1, NR},
    {Situation::WRITE_BACK_PENDING, NW, false, Controller::STALL_COHERENCE, {}, ABSENT, ABSENT},
};

class ControllerRequestTest : public ControllerFixture, public ::testing::WithParamInterface<Case> {
protected:
    // Builds a new controller for each row. This matters because the setup depends on the
    // Situation (write-not-allocate, affinity), and because each row must start from its own state
    // alone.
    void prepare(Situation situation)
    {
        ControllerSetup setup;
        setup.write_not_allocate = situation == Situation::WRITE_NOT_ALLOCATE;
        // With affinity NONE an evicted line skips the victim cache, so the dirty LINE must be
        // written back to the next level.
        if (situation == Situation::WRITE_BACK_PENDING) {
            setup.affinity = "NONE";  // evicted lines leave the level at once
        }
        build(setup);
        switch (situation) {
        case Situation::MAIN_VALID: complete(R, LINE); break;
        // A prefetch with no requester fills the line without a demand access, which leaves it
        // PREFETCHED.
        case Situation::MAIN_PREFETCHED: complete(P, LINE, NO_PORT); break;
        case Situation::VICTIM:
            complete(R, LINE);
            complete(R, SAME_SET_1);
            // The third line in the 2-way set evicts LINE, the least recently used, into the
            // victim cache. Its main set is then full, which forces a swap on a cacheable hit.
            complete(R, SAME_SET_2);  // LINE is the least recently used
            break;
        // The miss is only queued, because nothing has been drained to the next level yet.
        case Situation::ENTRY_QUEUED: present(R, LINE); break;
        case Situation::ENTRY_SENT:
            present(R, LINE);
            drain_requests();
            break;
        case Situation::ENTRY_READY:
            present(R, LINE);
            // The next level answers the sent miss, so the entry holds its data. The rows then
            // expect LINE still ALLOCATED, with the entry kept at one waiter.
            answer_all();
            break;
        case Situation::ENTRY_NONCACHEABLE: present(NR, LINE); break;
        case Situation::ENTRY_PREFETCH: present(P, LINE, NO_PORT); break;
        case Situation::WRITE_NOT_ALLOCATE:
        case Situation::ABSENT_LINE: break;
        case Situation::WRITE_BACK_PENDING:
            // W makes LINE dirty, so its eviction below produces a write-back rather than a silent
            // drop.
            complete(W, LINE);
            complete(R, SAME_SET_1);
            present(R, SAME_SET_2);  // evicts the dirty LINE
            // Draining sends the write-back out but never answers it. This leaves the
            // acknowledgement outstanding while the request is presented.
            drain_requests();        // the write-back goes out, unanswered
            break;
        }
    }
};

TEST_P(ControllerRequestTest, AnswersStallsAndCounts)
{
    const Case& c = GetParam();
    prepare(c.situation);
    // Every row starts unstalled, so a stall seen afterwards comes from the presented request
    // alone.
    ASSERT_FALSE(ctrl_->is_stalled());
    // Counter snapshot taken after setup, so the counts that setup produced are not charged to the
    // request.
    const auto before = counters();
    // Setup may leave acknowledgements on port 0, for example in ENTRY_READY, so only the growth
    // from this request is checked.
    const std::size_t acks_before = ctrl_->get_output_acks(0).size();

    const bool served = present(c.op, LINE);

    EXPECT_EQ(served, c.served);
    EXPECT_EQ(ctrl_->get_output_acks(0).size(), acks_before + (c.served ? 1 : 0));
    if (c.served) {
        // A served request's answer carries the request's own operation, compared through a cast
        // from req_op_t to ack_op_t.
        EXPECT_EQ(ctrl_->get_output_acks(0).back().ack_.get_op(), static_cast<ack_op_t>(c.op));
    }
    EXPECT_EQ(ctrl_->is_stalled(), c.stall != NO_STALL);
    if (c.stall != NO_STALL) {
        EXPECT_EQ(ctrl_->get_stall_reason(), static_cast<std::uint32_t>(c.stall));
    }
    EXPECT_EQ(changes_since(before), c.counts);
    if (c.main_state != ANY) {
        EXPECT_EQ(main_state(LINE), c.main_state);
    }
    // An entry is expected for a new or joined miss. It is expected to be absent after a hit, a
    // forwarded write-not-allocate write, or a stalled write.
    auto* entry = ctrl_->get_mshr().lookup_entry(LINE);
    if (c.waiters == ABSENT) {
        EXPECT_EQ(entry, nullptr);
    } else {
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->list_.size(), static_cast<std::size_t>(c.waiters));
        if (c.entry_op != req_op_t::LAST) {
            EXPECT_EQ(entry->request_.get_op(), c.entry_op);
        }
    }
}

// Creates one test instance per row of cases. The row's operator<< output identifies which
// Situation and operation failed.
INSTANTIATE_TEST_SUITE_P(RequestPath, ControllerRequestTest, ::testing::ValuesIn(cases));

}  // namespace
}  // namespace sim::test
