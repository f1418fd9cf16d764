/*
 * Checks the request and acknowledgement messages of the single-level coherence protocol by
 * building them directly, with no simulator. The tests cover the defaults of constructed and
 * default-constructed messages, how a Request derives its Ack, which fields equality compares, and
 * what copying keeps. The ClearRequest test shows that it stores the request it is given.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/logic/coherence/single/Messages.h"

namespace {

using namespace sim::logic::coherence::single;

TEST(MessagesTest, NewAndPlaceholderDefaults)
{
    // A request built from operation, tag and counts gets the sentinels 0xFFFF for cpu_id and all
    // ones for instruction_id. The placeholder below has LAST as its operation and zero for both
    // ids.
    const Request fresh(req_op_t::READ, 0x40, 8, 0);
    EXPECT_EQ(fresh.cpu_id, 0xFFFF);
    EXPECT_EQ(fresh.instruction_id, ~std::uint64_t{0});
    EXPECT_EQ(fresh.dep_type, sim::runtime::NON_IN_OUT);
    EXPECT_EQ(fresh.wd_id, 0u);
    EXPECT_EQ(fresh.data, 0u);
    EXPECT_FALSE(fresh.flag);

    const Request placeholder;
    EXPECT_EQ(placeholder.get_op(), req_op_t::LAST);
    EXPECT_EQ(placeholder.cpu_id, 0);
    EXPECT_EQ(placeholder.instruction_id, 0u);
    EXPECT_EQ(placeholder.dep_type, sim::runtime::NON_IN_OUT);

    const Ack ack_placeholder;
    EXPECT_EQ(ack_placeholder.get_op(), ack_op_t::LAST);
    const Ack ack(ack_op_t::WRITE, 0x80, 0, 8);
    EXPECT_EQ(ack.cpu_id, 0xFFFF);
    EXPECT_EQ(ack.instruction_id, ~std::uint64_t{0});
}

TEST(MessagesTest, AckDerivationSwapsCountsAndCopiesIdentity)
{
    Request read(req_op_t::READ, 0x7FFF, 1, 0);
    read.data = 5;
    read.dep_type = sim::runtime::INOUT;
    read.task_type = 3;
    read.cpu_id = 2;
    read.instruction_id = 9;
    read.wd_id = 4;
    read.remaining_bytes = 17;
    // The read has size 1 and data size 0, and its ack has size 0 and data size 1, so the counts
    // swap. remaining_bytes goes from 17 to 0, while data, dep_type, task_type and the ids are
    // copied.
    const Ack ack = read.ack();
    EXPECT_EQ(ack.get_op(), ack_op_t::READ);
    EXPECT_EQ(ack.get_tag(), 0x7FFFu);
    EXPECT_EQ(ack.get_size(), 0u);
    EXPECT_EQ(ack.get_data_size(), 1u);
    EXPECT_EQ(ack.get_data(), 5u);
    EXPECT_EQ(ack.dep_type, sim::runtime::INOUT);
    EXPECT_EQ(ack.task_type, 3u);
    EXPECT_EQ(ack.cpu_id, 2);
    EXPECT_EQ(ack.instruction_id, 9u);
    EXPECT_EQ(ack.wd_id, 4u);
    EXPECT_EQ(ack.remaining_bytes, 0u);
    // Constructing an Ack from the request gives the same message as calling ack().
    EXPECT_EQ(ack, Ack(read));

    // The swap also runs the other way: a write with size 0 and data size 8 yields an ack with
    // size 8 and data size 0.
    const Ack write_ack = Request(req_op_t::WRITE, 0, 0, 8).ack();
    EXPECT_EQ(write_ack.get_size(), 8u);
    EXPECT_EQ(write_ack.get_data_size(), 0u);
}

TEST(MessagesTest, OperationsMirror)
{
    // Request operations 0 to 7 map to the ack operation with the same number. LAST and the
    // out-of-range value 12 both map to ack_op_t::LAST.
    for (std::uint32_t op = 0; op < 8; ++op) {
        EXPECT_EQ(static_cast<std::uint32_t>(Request(static_cast<req_op_t>(op), 0).ack().get_op()), op);
    }
    EXPECT_EQ(Request(req_op_t::LAST, 0).ack().get_op(), ack_op_t::LAST);
    EXPECT_EQ(Request(static_cast<req_op_t>(12), 0).ack().get_op(), ack_op_t::LAST);
}

TEST(MessagesTest, EqualityIgnoresIdentityFields)
{
    const Request base(req_op_t::WRITE, 0x100, 0, 8);
    // Equality skips these six fields, so requests that differ only in them still compare equal.
    const std::vector<std::function<void(Request&)>> ignored = {
        [](Request& r) { r.cpu_id = 1; },         [](Request& r) { r.instruction_id = 1; },
        [](Request& r) { r.dep_type = sim::runtime::IN; }, [](Request& r) { r.task_type = 1; },
        [](Request& r) { r.remaining_bytes = 1; }, [](Request& r) { r.flag = true; }};
    for (const auto& change : ignored) {
        Request other = base;
        change(other);
        EXPECT_TRUE(other == base);
    }
    // Changing any one of these six fields, wd_id included, makes the requests unequal.
    const std::vector<std::function<void(Request&)>> compared = {
        [](Request& r) { r.op = req_op_t::READ; }, [](Request& r) { r.tag = 1; },
        [](Request& r) { r.size = 1; },            [](Request& r) { r.data_size = 1; },
        [](Request& r) { r.data = 1; },            [](Request& r) { r.wd_id = 1; }};
    for (const auto& change : compared) {
        Request other = base;
        change(other);
        EXPECT_FALSE(other == base);
    }
}

TEST(MessagesTest, CopyKeepsFlagAndPayload)
{
    Request original(req_op_t::PREFETCH, 0x200, 64, 0);
    original.flag = true;
    original.cpu_id = 7;
    const Request copy(original);
    EXPECT_TRUE(copy == original);
    EXPECT_TRUE(copy.flag);
    EXPECT_EQ(copy.cpu_id, 7);

    // The three numbers land in port_, pending_writebacks_ and pending_fills_ in that order.
    const ClearRequest clear(3, 1, 2, original);
    EXPECT_EQ(clear.port_, 3u);
    EXPECT_EQ(clear.pending_writebacks_, 1u);
    EXPECT_EQ(clear.pending_fills_, 2u);
    EXPECT_TRUE(clear.request_ == original);
}

}  // namespace
