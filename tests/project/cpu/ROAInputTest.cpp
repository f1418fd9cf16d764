#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "cpu/ROASupport.h"

namespace {

using sim::cpu::base_instruction_t;
using sim::cpu::riscv_instruction_t;
using mem_buffer_t = ROAInput::mem_buffer_t;

// The scenarios' timing rests on what the instruction source delivers: a
// plain copy of a scalar instruction (its class's latency is dropped), one
// instruction per refill, oldest first, and nothing into a full buffer.
TEST(ROAInput, DeliversPlainCopiesOneAtATimeOldestFirst)
{
    ROAInput input;
    mem_buffer_t buffer([&input](mem_buffer_t& b) { input.get_instruction(b); }, 1);
    const sim::cpu::basic_instruction_t load = sim::test::scalar_load(0x80, 8);
    input.push(load);
    input.push(sim::test::scalar_store(0x90, 4));
    input.push(load);  // the same object again: a copy of its own

    buffer.refill();
    ASSERT_EQ(buffer.size(), 1u);
    buffer.refill();
    EXPECT_EQ(buffer.size(), 1u) << "a full buffer takes nothing";

    const base_instruction_t* first = nullptr;
    std::unique_ptr<base_instruction_t> kept;
    const struct {
        sim::trace::op_t op;
        std::uint64_t addr;
        std::uint16_t size;
    } expected[] = {{sim::trace::LD, 0x80, 8}, {sim::trace::ST, 0x90, 4}, {sim::trace::LD, 0x80, 8}};
    for (const auto& want : expected) {
        buffer.refill();
        ASSERT_EQ(buffer.size(), 1u);
        std::unique_ptr<base_instruction_t> item = std::move(buffer.front());
        buffer.pop();
        EXPECT_EQ(typeid(*item), typeid(base_instruction_t));
        EXPECT_EQ(item->op_, want.op);
        EXPECT_EQ(item->addr_, want.addr);
        EXPECT_EQ(item->size_, want.size);
        EXPECT_EQ(item->get_latency(), 1u);
        if (first == nullptr) {
            first = item.get();
            kept = std::move(item);  // alive, so that a shared object would show
        } else {
            EXPECT_NE(item.get(), first);
        }
    }
    buffer.refill();
    EXPECT_TRUE(buffer.empty()) << "an exhausted source leaves the buffer empty";
}

TEST(ROAInput, KeepsTheClassOfARiscvInstruction)
{
    ROAInput input;
    mem_buffer_t buffer([&input](mem_buffer_t& b) { input.get_instruction(b); }, 1000);
    const riscv_instruction_t access = sim::test::vector_access("vse", 0x8090, 8);
    input.push(access);
    buffer.refill();
    ASSERT_EQ(buffer.size(), 1u);
    const std::unique_ptr<base_instruction_t> item = std::move(buffer.front());
    buffer.pop();
    ASSERT_EQ(typeid(*item), typeid(riscv_instruction_t));
    const auto& copy = static_cast<const riscv_instruction_t&>(*item);
    EXPECT_EQ(copy.to_string(), access.to_string());
    EXPECT_EQ(copy.granted_vl_, 8u);
    EXPECT_EQ(copy.element_width_, 8u);
    EXPECT_TRUE(copy.is_store());
}

}  // namespace
