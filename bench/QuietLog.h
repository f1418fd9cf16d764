#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <utility>

#include "core/utils/Log.h"

namespace bench {

// Sends the log lines to nowhere while it lives.
class QuietLog {
public:
    QuietLog() : saved_(std::move(sim::utils::Log::out_))
    {
        sim::utils::Log::out_ = std::make_unique<std::ofstream>("/dev/null");
    }
    ~QuietLog() { sim::utils::Log::out_ = std::move(saved_); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    std::unique_ptr<std::ostream> saved_;
};

}  // namespace bench
