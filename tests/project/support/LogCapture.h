#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/utils/Log.h"
#include "support/Lines.h"

namespace sim::test {

// Redirects the log lines into a string for the lifetime of the object; the
// stream in place before (another capture, or none) comes back afterwards.
class LogCapture {
public:
    LogCapture() : previous_(std::move(utils::Log::out_))
    {
        auto stream = std::make_unique<std::ostringstream>();
        text_ = stream.get();
        utils::Log::out_ = std::move(stream);
    }
    ~LogCapture() { utils::Log::out_ = std::move(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string str() const { return text_->str(); }
    std::vector<std::string> lines() const { return lines_of(str()); }
    void clear() { text_->str(""); }

private:
    std::unique_ptr<std::ostream> previous_;
    std::ostringstream* text_;
};

}  // namespace sim::test
