// The range file of the vulnerability statistics: the first byte is the
// address shift, the rest the file. A loaded map must keep its ranges
// non-empty, ordered and apart, each naming a listed name.
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/utils/RangeMap.h"

namespace {

void check_shape(const sim::utils::RangeMap& map)
{
    sim::utils::RangeMap::addr_t previous_end = 0;
    bool first = true;
    for (const auto& [start, entry] : map.ranges()) {
        const auto& [end, index] = entry;
        if (start >= end || (!first && start < previous_end) || index >= map.size()) {
            std::fprintf(stderr, "Malformed range map entry %llx:%llx:%llu\n", static_cast<unsigned long long>(start),
                         static_cast<unsigned long long>(end), static_cast<unsigned long long>(index));
            std::abort();
        }
        previous_end = end;
        first = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    sim::fuzz::FuzzRun run;
    const auto shift = static_cast<std::int32_t>(static_cast<std::int8_t>(data[0]));
    const std::string path = sim::fuzz::write_file("ranges.txt", sim::fuzz::as_text(data + 1, size - 1));
    sim::utils::RangeMap map;
    if (!run.step([&] { map.load_range_map(path, shift); })) {
        return 0;
    }
    check_shape(map);
    for (const auto& [start, entry] : map.ranges()) {
        (void)map.get_range_index(start - 1);
        (void)map.get_range_index(entry.first);
    }
    return 0;
}
