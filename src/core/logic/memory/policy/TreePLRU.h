#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "core/logic/memory/policy/Policy.h"

namespace sim::logic::memory::policy {

// Tree pseudo-LRU: W - 1 bits in array order (node i has children 2i+1 and
// 2i+2; leaf W-1+w stands for way w). A bit tells the victim walk where to
// go: 0 left, 1 right. Touching a way points every node on its path away
// from it.
template <typename CacheSet>
class TreePLRU : public Policy<CacheSet> {
    using Base = Policy<CacheSet>;
    using Tag = typename Base::tag_t;
    using CacheLine = typename Base::line_t;

public:
    // The tree bits with the marker that ends a search without a way.
    class Tree {
    public:
        explicit Tree(std::uint64_t ways) : ways_(ways), bits_(ways - 1, 0) {}
        std::int32_t& operator[](std::uint64_t node) { return bits_[node]; }
        std::int32_t operator[](std::uint64_t node) const { return bits_[node]; }
        std::uint64_t size() const { return bits_.size(); }
        std::uint64_t out_of_bounds() const { return 2 * (ways_ - 1) + 2; }
        void reset() { std::fill(bits_.begin(), bits_.end(), 0); }

    private:
        std::uint64_t ways_;
        std::vector<std::int32_t> bits_;
    };

    TreePLRU(CacheSet* set, const Parameters& params) : Base(set, params), tree_(params.size_) {}

    void insert(const Tag& tag, const CacheLine& line) override { touch(this->place(tag, line)); }

    void update(const Tag& tag) override { update_way(this->storage_.find(tag)); }

    std::string get_name() const override { return "TreePLRU"; }

    void clear() override
    {
        Base::clear();
        tree_.reset();
    }

    std::uint64_t get_evict_index(bool clean_only) override
    {
        const std::uint64_t index = search(clean_only);
        assert(index != tree_.out_of_bounds());
        return index;
    }

    const Tree& get_tree() const { return tree_; }

protected:
    void update_way(std::size_t way) override { touch(way); }

private:
    std::uint64_t first_leaf() const { return this->params_.size_ - 1; }

    void touch(std::uint64_t way)
    {
        std::uint64_t node = first_leaf() + way;
        while (node != 0) {
            const std::uint64_t parent = (node - 1) / 2;
            tree_[parent] = static_cast<std::int32_t>(node % 2);
            node = parent;
        }
    }

    // Follows the bits from node down to a leaf.
    std::uint64_t walk_down(std::uint64_t node) const
    {
        while (node < first_leaf()) {
            node = 2 * node + 1 + static_cast<std::uint64_t>(tree_[node]);
        }
        return node;
    }

    // Tries the ways depth first, at every node the subtree its bit points
    // to before the other; the first candidate wins. Changes no bit.
    std::uint64_t search(bool clean_only) const
    {
        std::uint64_t leaf = walk_down(0);
        while (true) {
            const std::uint64_t way = leaf - first_leaf();
            if (this->is_candidate(way, clean_only)) {
                return way;
            }
            // Climb to the lowest node whose pointed-to subtree holds the
            // rejected leaf: its other subtree is still untried.
            std::uint64_t node = leaf;
            while (true) {
                if (node == 0) {
                    return tree_.out_of_bounds();
                }
                const std::uint64_t parent = (node - 1) / 2;
                if (2 * parent + 1 + static_cast<std::uint64_t>(tree_[parent]) == node) {
                    break;
                }
                node = parent;
            }
            leaf = walk_down(node % 2 == 1 ? node + 1 : node - 1);
        }
    }

    Tree tree_;
};

}  // namespace sim::logic::memory::policy
