#pragma once

#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>

// Internal invariants are checked with assert() in every build type.
#ifdef NDEBUG
#error "assertions must stay enabled: do not define NDEBUG"
#endif

namespace sim::utils {

// Leveled log lines. Each line is collected in memory and written in one
// piece when the line object ends, so lines never interleave.
class Log {
public:
    enum Level : int {
        Error = 0,  // errors and the invalid-key warning
        Info = 1,   // warnings, applied defaults and status reports
    };

    // Where finished lines go; standard error while empty.
    static std::unique_ptr<std::ostream> out_;

    // One log line of level L. Use it as a temporary:
    //   Log::OSSLog<Log::Error>() << "[ERROR] ...";
    template <int L>
    class OSSLog : public std::ostringstream {
    public:
        OSSLog() { *this << "[LOG LEVEL=" << L << "] "; }
        OSSLog(const OSSLog&) = delete;
        OSSLog& operator=(const OSSLog&) = delete;
        ~OSSLog() override {
            *this << '\n';
            const std::string line = str();
            std::ostream& target = out_ ? *out_ : std::cerr;
            target.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
    };
};

using ErrorLog = Log::OSSLog<Log::Error>;
using InfoLog = Log::OSSLog<Log::Info>;

// Ends the process after a fatal report. Standard output is flushed first so
// that everything printed before the report is kept.
[[noreturn]] void fatal_exit(int status = -1);

#ifdef QUORLEX_FUZZING
// Only in the fuzz targets' build: fatal_exit throws this instead of ending
// the process, so that a target can check the report and go on with the next
// input. No other code catches it.
struct FatalExit {
    int status;
};
#endif

}  // namespace sim::utils
