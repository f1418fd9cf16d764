/*
 * Builds the heuristics from numeric definitions, then scores and trains them. Each heuristic
 * holds pointers to the shared pc history and the per-set last-miss flags, so record_pc and
 * record_last_miss reach all of them at once. A copy would leave its heuristics pointing into the
 * original's arrays, and copying is deleted. make_trace sums the counters an access selects and
 * can store their indices, and block_is_dead later trains those stored indices.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Predictor.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/AddressReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/BiasReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/BurstReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/InsertReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/LastMissReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/OffsetReuseHeuristic.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/PcReuseHeuristic.h"

// lognsets_ is floor(log2(sets)): 2048 sets give bit_width 12, so lognsets_ is 11 and tag_shift_
// is 17; 3000 sets also give 11.
Predictor::Predictor(unsigned long sets, unsigned long table_size, unsigned long num_heuristics,
                     const std::vector<unsigned long>* definitions)
    : lognsets_(std::bit_width(sets) - 1),  // floor(log2(sets))
      tag_shift_(lognsets_ + 6),
      table_size_(table_size),
      last_miss_(std::make_unique<bool[]>(sets))
{
    assert(sets > 0);
    heuristics_.reserve(num_heuristics);
    for (unsigned long i = 0; i < num_heuristics; ++i) {
        // definitions is read as an array of num_heuristics vectors; heuristics_ is filled in that
        // order, which fixes the order of trace entries.
        heuristics_.push_back(make_heuristic(definitions[i], table_size_, pc_history_.data(), last_miss_.get()));
    }
}

// Parameters follow the kind code in file order. at() throws std::out_of_range on a short
// definition: pc needs five parameters, tag and offset need four, and the rest need two.
std::unique_ptr<AbstractReuseHeuristic> Predictor::make_heuristic(const std::vector<unsigned long>& definition,
                                                                  unsigned long table_size,
                                                                  const unsigned long* pc_history,
                                                                  const bool* last_miss)
{
    assert(!definition.empty());
    const auto p = [&definition](std::size_t i) { return definition.at(i + 1); };  // parameter i after the kind code
    switch (static_cast<ReuseHuristicType>(definition[0])) {
    case ReuseHuristicType::PC:
        // The pc parameters in file order are shift, mask, which, dead-block position and xor_pc.
        return std::make_unique<PcReuseHeuristic>(p(0), p(1), p(2), p(3), p(4), table_size, pc_history, last_miss);
    case ReuseHuristicType::TAG:
        return std::make_unique<AddressReuseHeuristic>(p(0), p(1), p(2), p(3), table_size, pc_history, last_miss);
    case ReuseHuristicType::BIAS:
        return std::make_unique<BiasReuseHeuristic>(p(0), p(1), table_size, pc_history, last_miss);
    case ReuseHuristicType::BURST:
        return std::make_unique<BurstReuseHeuristic>(p(0), p(1), table_size, pc_history, last_miss);
    case ReuseHuristicType::INS:
        return std::make_unique<InsertReuseHeuristic>(p(0), p(1), table_size, pc_history, last_miss);
    case ReuseHuristicType::LM:
        return std::make_unique<LastMissReuseHeuristic>(p(0), p(1), table_size, pc_history, last_miss);
    case ReuseHuristicType::OFF:
        // The offset parameters in file order are shift, mask, dead-block position and xor_pc.
        return std::make_unique<OffsetReuseHeuristic>(p(0), p(1), p(2), p(3), table_size, pc_history, last_miss);
    }
    // A kind code that matches no case ends up here: the assert stops builds that check asserts,
    // and other builds return nullptr.
    assert(0 && "unknown heuristic kind");
    return nullptr;
}

unsigned long Predictor::feature(const AbstractReuseHeuristic& heuristic, unsigned long pc, unsigned long address,
                                 bool burst, bool hit, unsigned long set) const
{
    switch (heuristic.get_type()) {
    case ReuseHuristicType::PC:
        return pc;
    case ReuseHuristicType::TAG:
        // A left shift: the heuristic's own right shift and mask then pick the tag bits.
        return address << tag_shift_;
    case ReuseHuristicType::BIAS:
        return 0;
    case ReuseHuristicType::BURST:
        return burst ? 1 : 0;
    case ReuseHuristicType::INS:
        return hit ? 0 : 1;
    case ReuseHuristicType::LM:
        return set;
    case ReuseHuristicType::OFF:
        // This is the byte offset within the 64-byte block, 0 to 63; address 0x1234 gives 0x34,
        // which is 52.
        return address & 63;
    }
    return 0;
}

// When trace is given, it needs one slot per heuristic; Sampler passes its entry's vector, which
// is sized by get_num_heuristics.
int64_t Predictor::make_trace(unsigned long* trace, unsigned long pc, unsigned long address, bool burst, bool hit,
                              unsigned long set) const
{
    int64_t sum = 0;
    for (std::size_t i = 0; i < heuristics_.size(); ++i) {
        AbstractReuseHeuristic& heuristic = *heuristics_[i];
        const unsigned long index = heuristic.get_index(feature(heuristic, pc, address, burst, hit, set), pc);
        if (trace != nullptr) {
            trace[i] = index;
        }
        sum += heuristic.get_value(index);
    }
    return sum;
}

// Example with dead-block position 3: a reuse seen at position 0 to 3 lowers the counter and one
// at 4 leaves it; a dead event raises it only at position 3.
void Predictor::block_is_dead(const unsigned long* trace, unsigned long position, bool dead)
{
    for (std::size_t i = 0; i < heuristics_.size(); ++i) {
        AbstractReuseHeuristic& heuristic = *heuristics_[i];
        const unsigned long dead_position = heuristic.get_dead_block_position();
        if (!dead && position <= dead_position) {
            heuristic.increase_confidence(trace[i]);  // reused: lower the counter
        } else if (dead && position == dead_position) {
            heuristic.decrease_confidence(trace[i]);  // dead: raise the counter
        }
    }
}

void Predictor::record_pc(unsigned long pc)
{
    // copy_backward moves entries 0 to 14 up by one and drops entry 15; a forward copy over these
    // overlapping ranges would spread entry 0 into every slot.
    std::copy_backward(pc_history_.begin(), pc_history_.end() - 1, pc_history_.end());
    pc_history_[0] = pc;
}

void Predictor::record_last_miss(unsigned long set, unsigned long hit)
{
    // Any nonzero hit stores false. set must be below the sets count given to the constructor,
    // which is the length of last_miss_.
    last_miss_[set] = hit == 0;
}

std::ostream& operator<<(std::ostream& out, const Predictor& predictor)
{
    out << "Predictor table with " << predictor.heuristics_.size() << " heuristics: " << std::endl;
    for (const auto& heuristic : predictor.heuristics_) {
        out << " " << *heuristic << std::endl;
    }
    return out;
}
