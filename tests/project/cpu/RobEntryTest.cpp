/*
 * Checks a reorder-buffer entry on its own: the fields a new entry starts with, its two text
 * forms, the placeholder used when it holds no instruction, and what a move hands over. to_string
 * puts the instruction text first and the stream operator puts it last, with the entry's id and
 * flag and count fields between. The entries that dependency lists point at are built with no
 * instruction, because the lists only store their addresses.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <utility>

#include "core/engine/types.h"
#include "core/instructions/base_instruction.h"
#include "core/modules/cpu/models/ROB_entry_t.h"
#include "core/trace/op.h"

namespace {

using sim::cpu::base_instruction_t;
using sim::cpu::timing_models::rob_entry_t;

// Each call gives a fresh 8-byte load at 0x80, which the entry it is passed to takes ownership of.
std::unique_ptr<base_instruction_t> load()
{
    return std::make_unique<base_instruction_t>(sim::trace::LD, 0x80, 8);
}

TEST(RobEntry, NewEntryStartsUnreadyWithRegisterCacheUpdateOn)
{
    const rob_entry_t entry(5, load(), 42);
    // A second, identical instruction is built only to get the expected text, because the entry
    // now owns the first.
    const std::string text = base_instruction_t(sim::trace::LD, 0x80, 8).to_string();
    // The id 5 is the first field after the text, and the final 1 is the update_raac_ flag, which
    // the later test shows dropping to 0 when it is cleared.
    EXPECT_EQ(entry.to_string(), text + ":5:0:0:0:0:0:0:1");
    EXPECT_EQ(entry.creation_cycle_, 42u);
    EXPECT_FALSE(entry.reg_ready_ || entry.mem_ready_);
}

TEST(RobEntry, TextFormsShowFlagsCountsAndLists)
{
    rob_entry_t entry(7, load(), 0);
    rob_entry_t a(1, nullptr, 0), b(2, nullptr, 0), c(3, nullptr, 0);
    // The stream form shows only list sizes: two register dependants and three memory dependencies
    // give the 2 and the 3.
    entry.reg_dependants_ = {&a, &b};
    entry.mem_dependencies_ = {&a, &b, &c};
    const std::string text = entry.item_->to_string();

    std::ostringstream stream;
    stream << entry;
    EXPECT_EQ(stream.str(), "7:0:0:0:0:2:3:0:" + text);

    // Working through to_string: the pending count fills the fifth field after the text, served_
    // the second, wait_dest_ the seventh, and clearing update_raac_ zeroes the last.
    entry.num_pending_requests_ = 1;
    entry.ins_id_ = 3;
    EXPECT_EQ(entry.to_string(), text + ":3:0:0:0:1:0:0:1");
    entry.served_ = entry.wait_dest_ = true;
    entry.update_raac_ = false;
    EXPECT_EQ(entry.to_string(), text + ":3:1:0:0:1:0:1:0");
}

TEST(RobEntry, EntryWithoutInstructionPrintsPlaceholder)
{
    // A null instruction prints the placeholder in both forms, at the front of to_string and at
    // the end of the stream form.
    const rob_entry_t entry(1, nullptr, sim::engine::NEVER);
    EXPECT_EQ(entry.to_string(), "<no instruction>:1:0:0:0:0:0:0:1");
    std::ostringstream stream;
    stream << entry;
    EXPECT_EQ(stream.str(), "1:0:0:0:0:0:0:0:<no instruction>");
}

// A moved-from entry keeps its scalars but gives up its instruction and all
// six lists, so that it cannot keep links to entries it no longer stands for.
TEST(RobEntry, MoveTakesInstructionAndListsAndLeavesScalars)
{
    rob_entry_t other(9, nullptr, 0);
    rob_entry_t source(4, load(), 17);
    source.served_ = true;
    source.num_pending_requests_ = 2;
    for (auto* list : {&source.reg_dependencies_, &source.reg_dependants_,
                       &source.mem_dependencies_, &source.mem_dependants_,
                       &source.restrictive_dependencies_, &source.restrictive_dependants_}) {
        list->push_back(&other);
    }

    // Each of the six one-element lists arrives in the new entry with its single link.
    const rob_entry_t moved(std::move(source));
    EXPECT_EQ(moved.ins_id_, 4u);
    ASSERT_NE(moved.item_, nullptr);
    EXPECT_EQ(moved.mem_dependants_.size(), 1u);
    EXPECT_EQ(moved.restrictive_dependants_.size(), 1u);

    EXPECT_EQ(source.item_, nullptr);
    for (const auto* list : {&source.reg_dependencies_, &source.reg_dependants_,
                             &source.mem_dependencies_, &source.mem_dependants_,
                             &source.restrictive_dependencies_,
                             &source.restrictive_dependants_}) {
        EXPECT_TRUE(list->empty());
    }
    EXPECT_EQ(source.ins_id_, 4u);
    EXPECT_TRUE(source.served_);
    EXPECT_EQ(source.num_pending_requests_, 2u);
    EXPECT_EQ(source.creation_cycle_, 17u);

    // Move assignment replaces the destination's instruction (the sanitizer
    // build catches a leak of the old one).
    rob_entry_t target(8, std::make_unique<base_instruction_t>(sim::trace::ST, 0x40, 4), 1);
    rob_entry_t fresh(6, load(), 2);
    fresh.mem_dependencies_.push_back(&other);
    // Move assignment empties the source's lists just as move construction does, and the
    // destination then reports the source's id and load.
    target = std::move(fresh);
    EXPECT_EQ(target.ins_id_, 6u);
    EXPECT_EQ(target.item_->op_, sim::trace::LD);
    EXPECT_EQ(target.mem_dependencies_.size(), 1u);
    EXPECT_TRUE(fresh.mem_dependencies_.empty());
}

}  // namespace
