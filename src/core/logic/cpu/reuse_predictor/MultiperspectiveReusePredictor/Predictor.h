#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AbstractReuseHeuristic.h"

// The predictor table of the multiperspective predictor: its heuristics, the
// history of recent pcs and the last-miss flag of every shadow set. It sums
// the counters an access selects into a deadness score and trains them.
class Predictor {
public:
    static constexpr std::size_t pc_history_depth = 16;

    // definitions points at num_heuristics heuristic definitions, one per
    // heuristic line of the configuration file: element 0 the kind code, then
    // the kind's parameters in file order. Each definition holds at least the
    // parameters of its kind.
    Predictor(unsigned long sets, unsigned long table_size, unsigned long num_heuristics,
              const std::vector<unsigned long>* definitions);
    Predictor(const Predictor&) = delete;
    Predictor& operator=(const Predictor&) = delete;

    // The deadness sum of an access; when trace is not null it receives one
    // table index per heuristic, in heuristic order.
    int64_t make_trace(unsigned long* trace, unsigned long pc, unsigned long address, bool burst, bool hit,
                       unsigned long set) const;
    // Trains the counters that trace names: dead false lowers those of the
    // heuristics whose dead-block position is at least position, dead true
    // raises those whose dead-block position is exactly position.
    void block_is_dead(const unsigned long* trace, unsigned long position, bool dead);

    void record_pc(unsigned long pc);
    void record_last_miss(unsigned long set, unsigned long hit);

    unsigned long get_lognsets() const { return lognsets_; }
    unsigned long get_num_heuristics() const { return heuristics_.size(); }
    const AbstractReuseHeuristic& get_heuristic(std::size_t i) const { return *heuristics_.at(i); }

    friend std::ostream& operator<<(std::ostream& out, const Predictor& predictor);

private:
    static std::unique_ptr<AbstractReuseHeuristic> make_heuristic(const std::vector<unsigned long>& definition,
                                                                  unsigned long table_size,
                                                                  const unsigned long* pc_history,
                                                                  const bool* last_miss);
    unsigned long feature(const AbstractReuseHeuristic& heuristic, unsigned long pc, unsigned long address,
                          bool burst, bool hit, unsigned long set) const;

    std::vector<std::unique_ptr<AbstractReuseHeuristic>> heuristics_;
    unsigned long lognsets_;
    unsigned long tag_shift_;  // set-index bits plus the 6 offset bits of a 64-byte block
    unsigned long table_size_;
    std::array<unsigned long, pc_history_depth> pc_history_{};  // newest first
    std::unique_ptr<bool[]> last_miss_;                       // one flag per shadow set
};
