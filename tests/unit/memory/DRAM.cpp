/*
 * Checks that DRAM::get_index gathers the address bits a mask selects and packs them, lowest
 * first, into a dense index. It covers masks of one contiguous field and of two separated fields
 * at every shift.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>

#include "core/logic/memory/DRAM.h"

namespace {

// A DRAM model with the same mask for every coordinate, so that one index
// stands for all of them.
class IndexTest : public sim::logic::memory::DRAM {
public:
    explicit IndexTest(uint64_t mask)
        : DRAM(std::bitset<64>(mask), std::bitset<64>(mask), std::bitset<64>(mask),
               std::bitset<64>(mask))
    {
    }

    uint32_t get_index(const sim::engine::addr_t& addr) const
    {
        return DRAM::get_index(addr, bank_mask_.to_ullong());
    }
};

constexpr uint64_t magic = 0xdab1cafe;

uint64_t ones(unsigned width)
{
    return (uint64_t{1} << width) - 1;
}

}  // namespace

TEST(DRAMTest, SingleIndex)
{
    for (unsigned w = 1; w <= 31; ++w) {
        for (unsigned i = 0; i <= 64 - w; ++i) {
            const uint64_t mask = ones(w) << i;
            const uint64_t target = magic & ones(w);
            const IndexTest test(mask);
            // With w = 4 and i = 8 the mask is 0xF00, and bits 8 to 11 of magic << i are bits 0 to
            // 3 of magic. Bits shifted past bit 63 are lost, but i <= 64 - w keeps every masked
            // one.
            ASSERT_EQ(target, test.get_index(magic << i));
        }
    }
}

TEST(DRAMTest, DualIndex)
{
    for (unsigned a = 9; a <= 15; ++a) {
        for (unsigned b = 1; b <= 15; ++b) {
            for (unsigned i = 0; i <= 48 - b; ++i) {
                const uint64_t mask = ((ones(b) << 16) | ones(a)) << i;
                // Magic's bits from 16 upward land just above the a low bits, hence the shift by
                // 16 - a; for a = 9, magic's bit 16 becomes index bit 9.
                const uint64_t target = (magic & ones(a)) | ((magic & (ones(b) << 16)) >> (16 - a));
                const IndexTest test(mask);
                ASSERT_EQ(target, test.get_index(magic << i));
            }
        }
    }
}
