#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Sampler.h"

#include <bit>
#include <cassert>

Sampler::Sampler(unsigned long sets, unsigned long ways, Predictor* predictor)
    : sampler_set_number_(sets), sampler_way_number_(ways), predictor_(predictor), sampler_table_(sets)
{
    assert(sampler_way_number_ > 0);
    assert(predictor_->get_lognsets() <= le11_.size());
}

unsigned long Sampler::get_sampler_set(unsigned long set) const
{
    unsigned long result = 0;
    for (unsigned long i = 0; i < predictor_->get_lognsets(); ++i) {
        const auto bits = static_cast<uint32_t>(set & le11_[i]);
        result = 2 * result + (std::popcount(bits) & 1);
    }
    return result;
}

// Makes room in a full set (the oldest entry is trained dead and leaves) and
// adds an entry for address at the oldest position. The leaving entry's node
// is reused, so a full set allocates nothing.
Sampler::SamplerSet::iterator Sampler::insert_entry(unsigned long sampler_set, unsigned long address)
{
    SamplerSet& set = sampler_table_[sampler_set];
    const unsigned long oldest = sampler_way_number_ - 1;
    SamplerSet::node_type node;
    if (set.size() == sampler_way_number_) {
        for (auto it = set.begin(); it != set.end(); ++it) {
            if (it->second.position == oldest) {
                predictor_->block_is_dead(it->second.trace.data(), oldest, true);
                node = set.extract(it);
                break;
            }
        }
    }
    assert(sampler_table_[sampler_set].size() <= (sampler_way_number_ - 1));
    if (node.empty()) {
        return set.emplace(address, SamplerEntry{oldest, std::vector<unsigned long>(predictor_->get_num_heuristics())})
            .first;
    }
    node.key() = address;
    node.mapped().position = oldest;
    return set.insert(std::move(node)).position;
}

void Sampler::update_sampler(unsigned long pc, unsigned long addr, bool burst, bool hit, unsigned long set)
{
    const unsigned long sampler_set = get_sampler_set(set);
    assert(sampler_set < sampler_set_number_);
    SamplerSet& entries = sampler_table_[sampler_set];

    auto accessed = entries.find(addr);
    if (accessed != entries.end()) {
        // Reused while at its current position.
        predictor_->block_is_dead(accessed->second.trace.data(), accessed->second.position, false);
    } else {
        accessed = insert_entry(sampler_set, addr);
    }
    assert(sampler_table_[sampler_set].find(addr) != sampler_table_[sampler_set].end());

    // Every entry younger than the accessed one ages by one position and is
    // trained dead for the position it reaches.
    const unsigned long position = accessed->second.position;
    for (auto& [other_address, entry] : entries) {
        if (other_address != addr && entry.position < position) {
            ++entry.position;
            predictor_->block_is_dead(entry.trace.data(), entry.position, true);
        }
    }
    accessed->second.position = 0;
    predictor_->make_trace(accessed->second.trace.data(), pc, addr, burst, hit, set);
}

std::ostream& operator<<(std::ostream& out, const Sampler& sampler)
{
    out << "Sampler with: " << std::endl;
    out << sampler.sampler_way_number_ << " way and " << sampler.sampler_set_number_ << " set sampler "
        << std::endl;
    out << sampler.predictor_->get_lognsets() << " predictor lognsets." << std::endl;
    return out;
}
