/*
 * Holds the set-dueling helpers that end the run on a configuration error and parse one
 * training-set number from a comma-separated list.
 */
#include "core/logic/memory/policy/SetDueling.h"

#include <cctype>

namespace sim::logic::memory::policy::set_dueling {

void fail(const std::string& message)
{
    std::cerr << message << std::endl;
    utils::fatal_exit(1);
}

std::uint64_t parse_training_set(const std::string& piece, const std::string& policy)
{
    std::size_t start = 0;
    while (start < piece.size() && std::isspace(static_cast<unsigned char>(piece[start]))) {
        ++start;
    }
    std::size_t digits = start;
    if (digits < piece.size() && (piece[digits] == '-' || piece[digits] == '+')) {
        ++digits;
    }
    if (digits == piece.size() || !std::isdigit(static_cast<unsigned char>(piece[digits]))) {
        fail("Training set '" + piece + "' of the policy " + policy + " is not a set number.");
    }
    // errno is cleared first because strtoull sets it only on error; " 12x" gives 12, "-1" gives
    // 2^64 - 1, and "x" already failed above.
    errno = 0;
    const unsigned long long value = std::strtoull(piece.c_str() + start, nullptr, 10);
    if (errno == ERANGE) {
        fail("Training set '" + piece + "' of the policy " + policy + " does not fit in 64 bits.");
    }
    return value;
}

}  // namespace sim::logic::memory::policy::set_dueling
