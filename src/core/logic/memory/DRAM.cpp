/*
 * Maps addresses onto DRAM coordinates by gathering the address bits under each coordinate's mask,
 * and tracks the row buffer and busy flag of every bank an address reaches. Each per-address call
 * resolves rank and then bank through get_bank, which builds missing banks on the spot, and then
 * acts on that Bank. Asserts in Bank enforce the row order: close (invalidate), then precharge,
 * then open.
 */
#include "core/logic/memory/DRAM.h"

#include <bit>
#include <cassert>
#include <limits>

namespace sim::logic::memory {

namespace {

// 2 to the number of bits set in mask. A mask of 32 or more bits has no
// meaningful count; it saturates instead of overflowing.
uint32_t count_of(const std::bitset<64>& mask)
{
    const std::size_t bits = mask.count();
    // Shifting a 32-bit one by 32 or more is undefined, so wide masks are clamped; three set bits
    // give 1 << 3 = 8.
    if (bits >= 32) {
        return std::numeric_limits<uint32_t>::max();
    }
    return uint32_t{1} << bits;
}

// Product that saturates at the largest 64-bit value.
uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    uint64_t product = 0;
    // The builtin stores the wrapped product and returns true on overflow, which is then replaced
    // by the maximum.
    if (__builtin_mul_overflow(a, b, &product)) {
        return std::numeric_limits<uint64_t>::max();
    }
    return product;
}

}  // namespace

uint32_t DRAM::Bank::get_row_buffer() const
{
    assert(valid_ == true);
    return row_buffer_;
}

void DRAM::Bank::set_row_buffer(unsigned row)
{
    // A row may only be opened in a precharged bank, and opening it uses up the precharge.
    assert(precharge_ == true);
    row_buffer_ = row;
    precharge_ = false;
    valid_ = true;
}

bool DRAM::Bank::precharge()
{
    if (precharge_) {
        return false;
    }
    // Precharging requires the open row to have been invalidated first.
    assert(valid_ == false);
    precharge_ = true;
    return true;
}

void DRAM::Bank::set_busy()
{
    assert(busy_ == false);
    busy_ = true;
}

void DRAM::Bank::unset_busy()
{
    assert(busy_ == true);
    busy_ = false;
}

DRAM::DRAM(const std::bitset<64>& rank_mask, const std::bitset<64>& bank_mask,
           const std::bitset<64>& row_mask, const std::bitset<64>& column_mask)
    : rank_mask_(rank_mask),
      bank_mask_(bank_mask),
      row_mask_(row_mask),
      column_mask_(column_mask),
      num_ranks_(count_of(rank_mask)),
      num_banks_(count_of(bank_mask)),
      num_rows_(count_of(row_mask)),
      num_columns_(count_of(column_mask)),
      capacity_(0)
{
    // A bitset<64> always fits in unsigned long long, so to_ullong cannot throw here.
    const uint64_t all = (rank_mask | bank_mask | row_mask | column_mask).to_ullong();
    // Lowest address bit used by any coordinate; 0 when every mask is empty.
    const int lowest = all == 0 ? 0 : std::countr_zero(all);
    uint64_t capacity = saturating_mul(num_columns_, num_rows_);
    capacity = saturating_mul(capacity, num_banks_);
    capacity = saturating_mul(capacity, num_ranks_);
    // The low address bits below every mask are the byte offset, which multiplies the count. With
    // columns on bits 3–12, rows on 13–28, banks on 29–31 and rank on 32, the product is
    // 2^10·2^16·2^3·2^1·2^3 = 2^33.
    capacity_ = saturating_mul(capacity, uint64_t{1} << lowest);
}

uint32_t DRAM::get_index(const engine::addr_t& addr, uint64_t mask) const
{
    // One pass per run of consecutive mask bits, lowest run first. Every
    // shift is on 64-bit values and by less than 64.
    uint64_t result = 0;
    int out = 0;  // next free result bit
    while (mask != 0) {
        const int p = std::countr_zero(mask);
        // Length of the run of ones starting at bit p.
        const int length = std::countr_one(mask >> p);
        // A run of 64 occurs only for an all-ones mask, where shifting by 64 would be undefined.
        const uint64_t ones = length == 64 ? ~uint64_t{0} : (uint64_t{1} << length) - 1;
        const uint64_t run = ones << p;
        // out never exceeds p, because every bit already packed lies below p, so the shift is
        // non-negative. For mask bits 3, 4 and 6, bits 3–4 move to 0–1 and bit 6 moves to 2.
        result |= (addr & run) >> (p - out);
        out += length;
        mask &= ~run;
    }
    return static_cast<uint32_t>(result);
}

uint32_t DRAM::get_rank_index(const engine::addr_t& addr) const
{
    return get_index(addr, rank_mask_.to_ullong());
}

uint32_t DRAM::get_bank_index(const engine::addr_t& addr) const
{
    return get_index(addr, bank_mask_.to_ullong());
}

uint32_t DRAM::get_row_index(const engine::addr_t& addr) const
{
    return get_index(addr, row_mask_.to_ullong());
}

uint32_t DRAM::get_column_index(const engine::addr_t& addr) const
{
    return get_index(addr, column_mask_.to_ullong());
}

DRAM::Bank* DRAM::get_bank(const engine::addr_t& addr)
{
    const uint32_t rank = get_rank_index(addr);
    if (banks_.size() <= rank) {
        // Banks are held through unique_ptr, so pointers already handed out stay valid when a
        // later, higher index grows either vector.
        banks_.resize(std::size_t{rank} + 1);
    }
    if (!banks_[rank]) {
        banks_[rank] = std::make_unique<rank_banks_t>();
    }
    rank_banks_t& rank_banks = *banks_[rank];
    const uint32_t bank = get_bank_index(addr);
    if (rank_banks.size() <= bank) {
        rank_banks.resize(std::size_t{bank} + 1);
    }
    if (!rank_banks[bank]) {
        rank_banks[bank] = std::make_unique<Bank>();
    }
    return rank_banks[bank].get();
}

void DRAM::set(const engine::addr_t& addr)
{
    get_bank(addr)->set_row_buffer(get_row_index(addr));
}

bool DRAM::get(const engine::addr_t& addr)
{
    const Bank* bank = get_bank(addr);
    // is_row_valid must be tested first, because get_row_buffer asserts that the row is valid.
    return bank->is_row_valid() && bank->get_row_buffer() == get_row_index(addr);
}

bool DRAM::precharge(const engine::addr_t& addr)
{
    return get_bank(addr)->precharge();
}

void DRAM::invalidate(const engine::addr_t& addr)
{
    get_bank(addr)->invalidate_row_buffer();
}

bool DRAM::is_busy(const engine::addr_t& addr)
{
    return get_bank(addr)->is_busy();
}

void DRAM::set_busy(const engine::addr_t& addr)
{
    get_bank(addr)->set_busy();
}

void DRAM::unset_busy(const engine::addr_t& addr)
{
    get_bank(addr)->unset_busy();
}

}  // namespace sim::logic::memory
