/*
 * Turns static memory-trace instructions into per-execution memory items and gives the item queue
 * its checked accessors. The mitem_t constructor first handles scalar loads and stores and vector
 * arithmetic. Any other SVE-flagged instruction goes to classify_sve, which routes the A64 word by
 * its top seven bits to a group classifier. That classifier decides whether the word makes a sized
 * memory access.
 */
#include <cassert>
#include <iostream>

#include "core/trace/mem/types.h"

namespace sim::trace {

namespace {

constexpr bool bit(std::uint32_t word, unsigned n) { return ((word >> n) & 1U) != 0; }

// Contiguous loads (group 0xA4000000). Bits 15 to 13 select the form; form
// 001 with bit 20 set and form 100 make no sized access.
mitem_t::op_t classify_contiguous_load(std::uint32_t w)
{
    // Bits 15 to 13 read as 0 to 7; e.g. w = 0xA4006000 gives form 3 with bit 20 clear, so
    // SVE_MEM.
    const std::uint32_t form = (w >> 13) & 0x7U;
    if (form == 0) {
        std::cout << "SVE load and bcast." << std::endl;
        return mitem_t::SVE_MEM;
    }
    if (form == 4 || (form == 1 && bit(w, 20))) {
        return mitem_t::SVE_NOMEM;
    }
    return mitem_t::SVE_MEM;
}

// 64-bit gathers and prefetches (group 0xC4000000).
mitem_t::op_t classify_gather64(std::uint32_t w)
{
    // The last test matches when bits 15 to 13 are all set and bit 4 is clear.
    if (!bit(w, 15) || bit(w, 21) || bit(w, 22) || (w & 0xE010U) == 0xE000U) {
        return mitem_t::SVE_MEM;
    }
    return mitem_t::SVE_NOMEM;
}

// Stores (group 0xE4000000).
mitem_t::op_t classify_store(std::uint32_t w)
{
    return (bit(w, 15) || bit(w, 14)) ? mitem_t::SVE_MEM : mitem_t::SVE_NOMEM;
}

// 32-bit gathers, prefetches and register fills (group 0x84000000).
mitem_t::op_t classify_gather32(std::uint32_t w)
{
    // With bits 21 and 15 both clear, only bits 24 and 23 decide: both set gives SVE_NOMEM.
    if (!bit(w, 21) && !bit(w, 15)) {
        return (bit(w, 24) && bit(w, 23)) ? mitem_t::SVE_NOMEM : mitem_t::SVE_MEM;
    }
    struct rule_t {
        std::uint32_t mask;
        std::uint32_t value;
        mitem_t::op_t kind;
    };
    // The first rule that matches decides.
    static constexpr rule_t rules[] = {
        {0x0060E010U, 0x0000C010U, mitem_t::SVE_MEM},
        {0x00608000U, 0x00208000U, mitem_t::SVE_MEM},
        {0x00408000U, 0x00408000U, mitem_t::SVE_NOMEM},
        {0x01A08010U, 0x00200000U, mitem_t::SVE_MEM},
        {0x01A08000U, 0x00A00000U, mitem_t::SVE_MEM},
        {0x01A08000U, 0x01200000U, mitem_t::SVE_MEM},
        {0x01C0E010U, 0x01800000U, mitem_t::SVE_MEM},
        {0x01C0E000U, 0x01804000U, mitem_t::SVE_MEM},
        {0x01C08010U, 0x01C00000U, mitem_t::SVE_MEM},
    };
    // Masks overlap, so order counts; e.g. bits 22 and 15 set fail rules one and two and match
    // rule three.
    for (const rule_t& rule : rules) {
        if ((w & rule.mask) == rule.value) {
            return rule.kind;
        }
    }
    return mitem_t::SVE_NOMEM;
}

}  // namespace

mitem_t::op_t classify_sve(std::uint32_t word)
{
    // The mask keeps bits 31 to 25, so both values of bit 24 reach the same group.
    switch (word & 0xFE000000U) {
    case 0xA4000000U: return classify_contiguous_load(word);
    case 0xC4000000U: return classify_gather64(word);
    case 0xE4000000U: return classify_store(word);
    case 0x84000000U: return classify_gather32(word);
    default: return mitem_t::SVE_NOMEM;
    }
}

mitem_t::mitem_t(const minst_t& inst, std::uint64_t addr)
    : addr_(addr), reserved_(0), op_(static_cast<op_t>(0)), reserved_bits_(0), size_(0),
      src_regs_{inst.src_regs_[0], inst.src_regs_[1], inst.src_regs_[2]},
      dst_reg_(inst.dst_reg_), latency_(1)
{
    switch (inst.op_) {
    case LD:
    case LDL:
        op_ = LOAD;
        size_ = inst.load_size_;
        return;
    case ST:
    case STL:
        op_ = STORE;
        size_ = inst.store_size_;
        return;
    case VADD:
    case VMUL:
    case VDIV:
    case VMASK:
        op_ = VECTOR;
        // ins_lat has a row for each of these four kinds, so at() does not throw here.
        latency_ = ins_lat.at(inst.op_);
        return;
    default:
        break;
    }
    if (!inst.is_sve()) {
        op_ = NOMEM;
        return;
    }
    op_ = classify_sve(static_cast<std::uint32_t>(inst.encoding_));
    if (op_ == SVE_MEM) {
        // Sized as load plus store bytes; e.g. load 16, store 0 gives 16.
        size_ = static_cast<std::uint16_t>(inst.load_size_ + inst.store_size_);
    }
}

namespace mem {

mitem_t& mitem_queue_t::front()
{
    // The assert is active only without NDEBUG; callers check empty() first.
    assert(not items_.empty());
    return items_.front();
}

void mitem_queue_t::pop()
{
    assert(not items_.empty());
    items_.pop_front();
}

}  // namespace mem
}  // namespace sim::trace
