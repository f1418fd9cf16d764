#pragma once

#include <deque>
#include <memory>

#include "core/instructions/base_instruction.h"
#include "core/instructions/riscv_instruction.h"
#include "core/modules/cpu/models/ROA.h"

// Instruction source of the ROA scenarios: a queue of owned instructions
// that refills the ROA's event buffer one instruction per call.
class ROAInput {
public:
    using mem_buffer_t = sim::cpu::timing_models::ROA::mem_buffer_t;

    // Queues a plain base instruction with the argument's source text,
    // operation, address and size, whatever the argument's own class.
    void push(const sim::cpu::base_instruction_t& instruction)
    {
        instructions_.push_back(std::make_unique<sim::cpu::base_instruction_t>(instruction));
    }

    // Queues a full copy of a RISC-V instruction, keeping its type.
    void push(const sim::cpu::riscv_instruction_t& instruction)
    {
        instructions_.push_back(std::make_unique<sim::cpu::riscv_instruction_t>(instruction));
    }

    // The event buffer's refill callback: moves the oldest queued
    // instruction into the buffer when it has room; nothing when empty.
    void get_instruction(mem_buffer_t& buffer)
    {
        if (instructions_.empty() || buffer.full()) {
            return;
        }
        buffer.push(std::move(instructions_.front()));
        instructions_.pop_front();
    }

private:
    std::deque<std::unique_ptr<sim::cpu::base_instruction_t>> instructions_;
};
