/*
 * Gives the fuzz targets a private temporary directory, file writing, input splitting and a
 * guarded run frame. A FuzzRun redirects standard output into a sink that drops everything and
 * standard error into a string buffer, and it moves into the workspace for one input, restoring
 * all of it afterwards. step notes the buffer length before its body, so check_report judges only
 * what that step wrote. ByteSource consumes its bytes front to back, packing them big-endian.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <fstream>

namespace sim::fuzz {

namespace {

// This uses the error_code overload so that cleanup at exit never throws.
void remove_workspace()
{
    std::error_code ignored;
    std::filesystem::remove_all(workspace(), ignored);
}

void empty_workspace()
{
    // Only the entries are removed and the directory itself stays, so the next input starts in an
    // empty workspace.
    for (const auto& entry : std::filesystem::directory_iterator(workspace())) {
        std::filesystem::remove_all(entry.path());
    }
}

// Takes every character and keeps none. It lives as long as the process:
// the statistics' sink binds to the buffer standard output has when the
// first statistic is built, and keeps it.
class Discard : public std::streambuf {
protected:
    // Returning a value other than eof reports success, so the stream never enters a failed state.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::streambuf& discard()
{
    // A function-local static, so one buffer exists for the whole process.
    static Discard buffer;
    return buffer;
}

}  // namespace

const std::string& workspace()
{
    static const std::string path = [] {
        // mkdtemp rewrites the XXXXXX in place through data(). If it fails, the process aborts.
        std::string name = (std::filesystem::temp_directory_path() / "quorlex-fuzz-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("quorlex fuzz workspace");
            std::abort();
        }
        return name;
    }();
    // The static bool makes the atexit registration happen once, after the directory first exists.
    static const bool cleanup_registered = std::atexit(remove_workspace) == 0;
    (void)cleanup_registered;
    return path;
}

std::string write_file(const std::string& name, std::string_view content)
{
    const std::string path = workspace() + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

std::vector<std::string_view> split_parts(std::string_view text, std::size_t max_parts)
{
    std::vector<std::string_view> parts;
    // At most max_parts parts are made, and the last one keeps the remainder, including any later
    // markers. Each part keeps its trailing newline and the marker is skipped. For example,
    // "a\n%%\nb" gives "a\n" and "b".
    while (parts.size() + 1 < max_parts) {
        const std::size_t marker = text.find("\n%%\n");
        if (marker == std::string_view::npos) {
            break;
        }
        parts.push_back(text.substr(0, marker + 1));
        text.remove_prefix(marker + 4);
    }
    parts.push_back(text);
    return parts;
}

FuzzRun::FuzzRun()
    : saved_dir_(std::filesystem::current_path()),
      saved_out_(std::cout.rdbuf(&discard())),
      saved_err_(std::cerr.rdbuf(&errors_))
{
    std::filesystem::current_path(workspace());
}

FuzzRun::~FuzzRun()
{
    std::cout.rdbuf(saved_out_);
    std::cerr.rdbuf(saved_err_);
    // This clears any error state the run left on either stream.
    std::cout.clear();
    std::cerr.clear();
    empty_workspace();
    // libFuzzer reads and writes its corpus relative to where it started.
    std::filesystem::current_path(saved_dir_);
}

void FuzzRun::check_report(int status, const std::string& report)
{
    // A report is accepted only with status −1 or 1 and a non-empty report ending in a newline;
    // anything else aborts as a finding.
    if ((status == -1 || status == 1) && !report.empty() && report.back() == '\n') {
        return;
    }
    std::fprintf(stderr, "Fatal exit with status %d after this report (no whole line, or an unexpected status):\n%s\n",
                 status, report.c_str());
    std::abort();
}

std::uint64_t ByteSource::take(unsigned bytes)
{
    std::uint64_t value = 0;
    // Reading stops when the bytes run out, so take(4) on the bytes 01 02 yields 0x0102.
    for (unsigned i = 0; i < bytes && !bytes_.empty(); ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes_.front());
        bytes_.remove_prefix(1);
    }
    return value;
}

}  // namespace sim::fuzz
