#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "core/utils/Log.h"

namespace sim::test {

// Redirects the log lines into a string for the lifetime of the object.
class LogCapture {
public:
    LogCapture()
    {
        auto stream = std::make_unique<std::ostringstream>();
        text_ = stream.get();
        utils::Log::out_ = std::move(stream);
    }
    ~LogCapture() { utils::Log::out_.reset(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string str() const { return text_->str(); }
    void clear() { text_->str(""); }

private:
    std::ostringstream* text_;
};

}  // namespace sim::test
