#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

// Kind codes of the heuristics; the configuration file names them
// "PC", "TAG", "BIAS", "BURST", "INS", "LM" and "OFF".
enum class ReuseHuristicType : uint32_t { PC = 0, TAG = 1, BIAS = 2, BURST = 3, INS = 4, LM = 5, OFF = 6 };

// One perspective of the multiperspective predictor: a table of small signed
// counters and the rule that turns a feature of an access into a table index.
// A higher counter predicts a dead block (no reuse).
class AbstractReuseHeuristic {
public:
    // pc_history: the predictor table's 16 most recent pcs, newest first;
    // last_miss: its last-miss flag per shadow set. Neither is owned.
    AbstractReuseHeuristic(unsigned long dead_block_position, unsigned long xor_pc, ReuseHuristicType type,
                           unsigned long size, const unsigned long* pc_history, const bool* last_miss);
    virtual ~AbstractReuseHeuristic() = default;
    AbstractReuseHeuristic(const AbstractReuseHeuristic&) = delete;
    AbstractReuseHeuristic& operator=(const AbstractReuseHeuristic&) = delete;

    // The kind's raw index, mixed with the pc when xor is set, modulo the size.
    virtual unsigned long get_index(unsigned long feature, unsigned long pc);

    int64_t get_value(unsigned long index) const;
    void set_value(unsigned long index, int64_t value);
    // Training toward reuse lowers the counter, toward a dead block raises it;
    // both stop at the bounds.
    void increase_confidence(unsigned long index);
    void decrease_confidence(unsigned long index);

    unsigned long get_dead_block_position() const { return dead_block_position_; }
    ReuseHuristicType get_type() const { return type_; }
    unsigned long get_size() const { return size_; }
    const std::string& get_name() const { return name_; }

    friend std::ostream& operator<<(std::ostream& out, const AbstractReuseHeuristic& heuristic)
    {
        return out << heuristic.name_;
    }

protected:
    virtual unsigned long custom_get_index(unsigned long feature) = 0;

    // Sets the kind word and the printed name "kind(p1, p2, ...)".
    void set_name(const std::string& kind_name, std::initializer_list<unsigned long> parameters);

    // Right shifts take their count modulo 64.
    static unsigned long shift_right(unsigned long value, unsigned long shift) { return value >> (shift % 64); }

    const unsigned long* pc_history_;
    const bool* last_miss_;

private:
    std::string kind_name_;
    std::string name_;
    unsigned long dead_block_position_;
    unsigned long xor_pc_;
    std::vector<int64_t> table_;
    ReuseHuristicType type_;
    unsigned long size_;
    int64_t max_value_ = 31;
    int64_t min_value_ = -32;
};
