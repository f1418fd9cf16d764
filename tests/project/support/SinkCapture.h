#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/stats/Stat.h"
#include "support/Lines.h"

namespace sim::test {

// An owner of statistics with a fixed name and id.
struct StatOwner {
    std::string name = "MemCPU";
    std::uint32_t id = 3;
    std::string get_name() const { return name; }
    std::uint32_t get_id() const { return id; }
};

// Sends the statistics sink into a string for the duration of a test.
class SinkCapture {
public:
    SinkCapture() : saved_(stats::Stat::out_.rdbuf(capture_.rdbuf())) {}
    ~SinkCapture() { stats::Stat::out_.rdbuf(saved_); }
    SinkCapture(const SinkCapture&) = delete;
    SinkCapture& operator=(const SinkCapture&) = delete;

    std::string text() const { return capture_.str(); }
    std::vector<std::string> lines() const { return lines_of(text()); }

private:
    std::ostringstream capture_;
    std::streambuf* saved_;
};

}  // namespace sim::test
