#pragma once

#include <cstdint>
#include <vector>

// The yardstick: the least a set-associative LRU cache has to do. Tags and
// last-use stamps sit in two flat arrays, a set's ways side by side; an
// access scans its set's tags and, on a miss, replaces the invalid or least
// recently stamped way.
namespace bench {

class FlatLRU {
public:
    FlatLRU(std::uint64_t lines, std::uint32_t ways, std::uint32_t offset_bits)
        : ways_(ways), sets_(static_cast<std::uint32_t>(lines / ways)), offset_bits_(offset_bits),
          tags_(lines, kInvalid), stamps_(lines, 0)
    {
    }

    // True on a hit; a miss brings the line in.
    bool access(std::uint64_t address)
    {
        const std::uint64_t base =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(address >> offset_bits_) % sets_) * ways_;
        ++clock_;
        std::uint64_t victim = base;
        for (std::uint64_t way = base; way < base + ways_; ++way) {
            if (tags_[way] == address) {
                stamps_[way] = clock_;
                return true;
            }
            if (stamps_[way] < stamps_[victim]) {
                victim = way;
            }
        }
        tags_[victim] = address;
        stamps_[victim] = clock_;
        return false;
    }

private:
    static constexpr std::uint64_t kInvalid = ~std::uint64_t{0};

    std::uint32_t ways_;
    std::uint32_t sets_;
    std::uint32_t offset_bits_;
    std::uint64_t clock_ = 0;
    std::vector<std::uint64_t> tags_;
    std::vector<std::uint64_t> stamps_;
};

}  // namespace bench
