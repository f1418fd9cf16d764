/*
 * Implements the table side shared by every heuristic kind. A subclass's custom_get_index turns a
 * feature into a raw index, get_index mixes in the pc and wraps the result into the table, and the
 * other methods read, write and saturate the counter at that index. Subclasses call set_name from
 * their constructors to fix the printed name.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

#include <cassert>

AbstractReuseHeuristic::AbstractReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc,
                                               ReuseHuristicType type, unsigned long size,
                                               const unsigned long* pc_history, const bool* last_miss)
    : pc_history_(pc_history),
      last_miss_(last_miss),
      dead_block_position_(dead_block_position),
      xor_pc_(xor_pc),
      table_(size, 0),
      type_(type),
      size_(size)
{
    assert(size_ > 0);
}

void AbstractReuseHeuristic::set_name(const std::string& kind_name, std::initializer_list<unsigned long> parameters)
{
    kind_name_ = kind_name;
    name_ = kind_name + "(";
    const char* separator = "";
    for (const unsigned long parameter : parameters) {
        // The separator starts empty, so only the parameters after the first are preceded by a
        // comma: {2, 5} yields "kind(2, 5)".
        name_ += separator + std::to_string(parameter);
        separator = ", ";
    }
    name_ += ")";
}

unsigned long AbstractReuseHeuristic::get_index(unsigned long feature, unsigned long pc)
{
    unsigned long raw = custom_get_index(feature);
    if (xor_pc_ != 0) {
        raw ^= pc;
    }
    // The modulo keeps every index inside the table, and the constructor asserts size_ > 0.
    // Example: raw 13, pc 6, xor on: 13 ^ 6 = 11, and with size 8 the index is 3.
    return raw % size_;
}

int64_t AbstractReuseHeuristic::get_value(unsigned long index) const
{
    assert(index < size_);
    return table_[index];
}

void AbstractReuseHeuristic::set_value(unsigned long index, int64_t value)
{
    assert(index < size_);
    assert(value >= min_value_ && value <= max_value_);
    table_[index] = value;
}

void AbstractReuseHeuristic::increase_confidence(unsigned long index)
{
    assert(index < size_);
    if (table_[index] > min_value_) {
        --table_[index];
    }
}

void AbstractReuseHeuristic::decrease_confidence(unsigned long index)
{
    assert(index < size_);
    if (table_[index] < max_value_) {
        ++table_[index];
    }
}
