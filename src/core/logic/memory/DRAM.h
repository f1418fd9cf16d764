#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine/types.h"

namespace sim::logic::memory {

// Address model of a DRAM: maps a physical address onto rank, bank, row and
// column through one bit mask per coordinate, and keeps the row-buffer state
// of every bank an address has reached. A mask may select scattered bits;
// the coordinate's index gathers them from the lowest mask bit upward.
class DRAM {
public:
    // Row-buffer and busy state of one bank.
    //   closed (valid_ false, precharge_ false) --precharge--> precharged
    //   precharged --set_row_buffer(r)--> open on row r
    //   open --invalidate_row_buffer--> closed
    class Bank {
    public:
        Bank() = default;

        bool is_row_valid() const { return valid_; }
        uint32_t get_row_buffer() const;
        void set_row_buffer(unsigned row);
        void invalidate_row_buffer() { valid_ = false; }
        // False (and no change) when the bank is already precharged.
        bool precharge();
        bool is_busy() const { return busy_; }
        void set_busy();
        void unset_busy();

    private:
        bool valid_ = false;       // the row buffer holds an open row
        uint32_t row_buffer_ = 0;  // the open row, while valid_
        bool precharge_ = false;   // precharged: a row may be opened
        bool busy_ = false;
    };

    DRAM(const std::bitset<64>& rank_mask, const std::bitset<64>& bank_mask,
         const std::bitset<64>& row_mask, const std::bitset<64>& column_mask);
    virtual ~DRAM() = default;

    DRAM(const DRAM&) = delete;
    DRAM& operator=(const DRAM&) = delete;

    // The address bits under mask, packed into consecutive low bits of the
    // result (a parallel bit extract); only the low 32 bits are kept.
    uint32_t get_index(const engine::addr_t& addr, uint64_t mask) const;
    uint32_t get_rank_index(const engine::addr_t& addr) const;
    uint32_t get_bank_index(const engine::addr_t& addr) const;
    uint32_t get_row_index(const engine::addr_t& addr) const;
    uint32_t get_column_index(const engine::addr_t& addr) const;

    // The bank of the address, created on first use; owned by the model.
    Bank* get_bank(const engine::addr_t& addr);

    // Opens the address's row in its (precharged) bank.
    void set(const engine::addr_t& addr);
    // Row hit: the address's bank has its row open.
    bool get(const engine::addr_t& addr);
    bool precharge(const engine::addr_t& addr);
    void invalidate(const engine::addr_t& addr);
    bool is_busy(const engine::addr_t& addr);
    void set_busy(const engine::addr_t& addr);
    void unset_busy(const engine::addr_t& addr);

protected:
    std::bitset<64> rank_mask_;
    std::bitset<64> bank_mask_;
    std::bitset<64> row_mask_;
    std::bitset<64> column_mask_;

    // 2 to the number of bits of each mask (1 for an empty mask).
    uint32_t num_ranks_;
    uint32_t num_banks_;
    uint32_t num_rows_;
    uint32_t num_columns_;
    // Bytes spanned by the mapping when the masks are disjoint and contiguous.
    uint64_t capacity_;

    using rank_banks_t = std::vector<std::unique_ptr<Bank>>;
    // Indexed by rank, then by bank; slots stay empty until reached.
    std::vector<std::unique_ptr<rank_banks_t>> banks_;
};

}  // namespace sim::logic::memory
