// The Lumetra instruction-trace line reader, and the instruction objects
// built from its records.
#include <sstream>

#include "FuzzSupport.h"
#include "core/instructions/riscv_instruction.h"
#include "core/trace/lmt_trace.h"

namespace {

namespace lmt = sim::trace::lmt;

// Event types as a trace loader would give them: single fields at 100 + code,
// the ranges on event types of their own, 64 apart.
void set_up_tables()
{
    for (std::uint32_t c = lmt::ID; c < lmt::END; ++c) {
        lmt::v[c] = 100 + c;
    }
    const std::pair<lmt::code, lmt::code> ranges[] = {
        {lmt::ADDRESS_VL_FIRST, lmt::ADDRESS_VL_END},
        {lmt::OFFSET_VL_FIRST, lmt::OFFSET_VL_END},
        {lmt::ADDRESS_OFFSETS_FIRST, lmt::ADDRESS_OFFSETS_END},
        {lmt::REGISTER_SOURCE_1_FIRST, lmt::REGISTER_SOURCE_1_END},
        {lmt::REGISTER_SOURCE_2_FIRST, lmt::REGISTER_SOURCE_2_END},
        {lmt::REGISTER_SOURCE_3_FIRST, lmt::REGISTER_SOURCE_3_END},
        {lmt::REGISTER_DEST_FIRST, lmt::REGISTER_DEST_END},
    };
    std::uint64_t base = 1000;
    for (const auto& [first, end] : ranges) {
        lmt::v[first] = base;
        lmt::v[end] = base + 64;
        base += 1000;
    }
    lmt::opcode_names = {{1, "vle32.v"}, {2, "vse8.v"},   {3, "vle8ff.v"}, {4, "vlseg"},
                         {5, "vlxei16.v"}, {6, "vsse64.v"}, {7, "vfmul.vv"}, {8, "vsetvli"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    set_up_tables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::fuzz::FuzzRun run;
    std::istringstream trace{std::string(sim::fuzz::as_text(data, size))};
    while (trace) {
        run.step([&] {
            lmt::instruction_t record;
            trace >> record;
            if (trace) {
                const sim::cpu::riscv_instruction_t instruction(record);
                std::cout << instruction.to_string() << '\n';
            }
        });
    }
    return 0;
}
