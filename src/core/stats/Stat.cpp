/*
 * Holds the one output stream that all statistics share, registers each new statistic with the
 * running simulator and binds the stream to standard output or a file; demangle cuts a type name
 * down to its bare name.
 */
#include "core/stats/Stat.h"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>

#include "core/engine/Simulator.h"

namespace sim::stats {

// Built without a buffer, so it is bad and drops writes until bind_sink gives it one.
std::ostream Stat::out_(nullptr);
std::ofstream Stat::out_file_;

std::string demangle(const char* name)
{
    int status = 0;
    char* const demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) {
        std::free(demangled);
        return name;
    }
    std::string result(demangled);
    std::free(demangled);
    // Example: "a::B<c::D>" loses its template part to "a::B", then its scope to "B".
    const std::size_t angle = result.find('<');
    if (angle != std::string::npos) {
        result.erase(angle);
    }
    const std::size_t scope = result.rfind("::");
    if (scope != std::string::npos) {
        result.erase(0, scope + 2);
    }
    return result;
}

Stat::~Stat()
{
    if (print_trailer_) {
        write_trailer();
    }
}

void Stat::write_trailer() const
{
    out_ << ':' << stat_name_ << ':' << owner_name_ << ':' << owner_id_ << std::endl;
}

void Stat::enrol()
{
    if (engine::Simulator* const simulator = engine::Simulator::get_instance()) {
        simulator->register_stat(*this);
    }
    bind_sink();
}

// Runs at every construction but acts only while the sink is unusable: the
// first time, and again after writes to an unopenable file have failed.
void Stat::bind_sink()
{
    if (out_.good()) {
        return;
    }
    // Unset means standard output; otherwise the named file is truncated and written.
    const char* const path = std::getenv("SIM_STATS_OUT");
    if (path == nullptr) {
        out_.rdbuf(std::cout.rdbuf());
        return;
    }
    if (out_file_.rdbuf()->open(path, std::ios::out | std::ios::trunc) != nullptr) {
        out_file_.clear();
    } else {
        out_file_.setstate(std::ios::failbit);
    }
    // Swapping the buffer clears out_'s state, so it reads as good until a write fails.
    out_.rdbuf(out_file_.rdbuf());
}

}  // namespace sim::stats
