#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "core/utils/Log.h"

// Shared frame of the fuzz targets. Each target hands one input to the
// reader under test inside a FuzzRun, one guarded step at a time. A fatal
// configuration error is the right answer to bad input: in the fuzz build it
// arrives as sim::utils::FatalExit, and the step checks that the report
// wrote a line first. Anything else that goes wrong (a sanitizer report, a
// failed assertion, an uncaught exception, a fatal error without a message)
// is a finding.
namespace sim::fuzz {

// The scratch directory of this process, created on first use and removed at
// exit; the working directory while a run lasts, so side files land there.
const std::string& workspace();

// Writes the bytes to a file of the workspace and returns its path.
std::string write_file(const std::string& name, std::string_view content);

// The input as text, and cut at lines holding only "%%" (the parts of a
// target that reads several files).
std::string_view as_text(const std::uint8_t* data, std::size_t size);
std::vector<std::string_view> split_parts(std::string_view text, std::size_t max_parts);

// While a run lasts, standard output is discarded, standard error (where log
// lines go too) is kept for the checks and the workspace is the working
// directory; the workspace is emptied when the run ends.
class FuzzRun {
public:
    FuzzRun();
    ~FuzzRun();
    FuzzRun(const FuzzRun&) = delete;
    FuzzRun& operator=(const FuzzRun&) = delete;

    // Runs body; false when it ended in a fatal error, which must have
    // written a whole line and carry status -1 or 1.
    template <typename Body>
    bool step(Body&& body)
    {
        const std::size_t before = errors_.str().size();
        try {
            body();
            return true;
        } catch (const utils::FatalExit& fatal) {
            check_report(fatal.status, errors_.str().substr(before));
            return false;
        }
    }

private:
    static void check_report(int status, const std::string& report);

    std::filesystem::path saved_dir_;
    std::stringbuf errors_;
    std::streambuf* saved_out_;
    std::streambuf* saved_err_;
};

// Reads big-endian numbers off the front of an input part, for targets that
// drive the code under test with more than a file; 0 once the bytes run out.
class ByteSource {
public:
    explicit ByteSource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t take(unsigned bytes);
    bool empty() const { return bytes_.empty(); }

private:
    std::string_view bytes_;
};

}  // namespace sim::fuzz
