#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/FakeCache.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Predictor.h"
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/Sampler.h"
#include "core/logic/cpu/reuse_predictor/ReusePredictor.h"

// The parsed configuration file of the multiperspective predictor.
struct MrpConfig {
    uint64_t sampler_sets = 0;
    uint64_t sampler_ways = 0;
    uint64_t table_size = 0;
    int64_t threshold = 0;
    uint64_t num_heuristics = 0;
    // One vector per heuristic line: the kind code, then the line's numbers.
    std::vector<std::vector<uint64_t>> heuristics;
};

// Decides from several features of an access at once whether it is cached.
// A shadow cache with the first-level data cache's geometry tells hits,
// bursts and the set of an access; the heuristics of the predictor table sum
// their counters into a deadness score, which bypasses the access when it lies
// above the threshold; a sampler trains the counters. A filter list of
// addresses or pcs overrides the prediction:
//   mode 0: listed addresses are cached;  mode 1: listed pcs are cached;
//   mode 2: listed addresses bypass;      mode 3: listed pcs bypass.
//
// Configuration file, one item per line (at most 511 characters):
//   1 sampler sets, 2 sampler ways, 3 counters per heuristic table,
//   4 bypass threshold, 5 number N of heuristic lines (lines 1-5 read the
//   number before the first blank; the rest of the line is a comment),
//   then N heuristic lines "NAME,p1,p2,...", then the filter list: words
//   over any number of lines, hexadecimal when they hold "0x".
class MultiperspectiveReusePredictor : public ReusePredictor {
public:
    static constexpr unsigned long unknown_heuristic_code = ~0UL;
    static constexpr unsigned long max_sampled_sets = 2048;  // one hash mask per set-index bit
    static constexpr unsigned long max_line_length = 511;
    // Bounds on the heuristic tables, checked before anything is allocated:
    // counters per table (8 MiB of counters), and counters over all tables
    // (128 MiB).
    static constexpr unsigned long max_table_size = 1UL << 20;
    static constexpr unsigned long max_total_counters = 1UL << 24;

    // A configuration that cannot be used ends the program with a message.
    MultiperspectiveReusePredictor(unsigned long line_size, bool trace, unsigned long assoc, unsigned long cache_size,
                                   unsigned long mode, std::string file);
    ~MultiperspectiveReusePredictor() override;

    bool is_cacheable(unsigned long pc, unsigned long address, unsigned long size, bool temporal) override;
    void print_predictor_info() override;

    // Reads the configuration file and fills the filter list.
    std::unique_ptr<MrpConfig> parse_mrp_config_file(std::string path);
    // The next line without its newline; empty, and the stream failed, when
    // the read fails or the line is longer than max_line_length.
    static std::string pop_line(std::fstream& file);
    // The text before the first separator, removed from line with the
    // separator; the whole line, left unchanged, when there is none.
    static std::string pop_token(std::string& line, char separator);
    static bool has_token(const std::string& line, char separator);
    // The kind code of a heuristic name, unknown_heuristic_code for any other.
    static unsigned long get_heuristic_code(std::string name);

    bool in_list(unsigned long pc, unsigned long address) const;
    // Storage estimate of the predictor in bytes.
    unsigned long get_predictor_size() const;

    // Read-only views of the parts, for reports and checks.
    const MrpConfig& get_config() const { return *config_; }
    const std::set<uint64_t>& get_filter_list() const { return filter_list_; }
    const FakeCache& get_fake_cache() const { return *fake_cache_; }
    const Predictor& get_predictor() const { return *predictor_; }
    uint64_t get_mode() const { return mode_; }

private:
    void check_geometry(unsigned long line_size, unsigned long assoc, unsigned long cache_size) const;
    std::vector<uint64_t> parse_heuristic_line(const std::string& path, unsigned long line_number,
                                               std::string line) const;
    void read_filter_list(std::fstream& file);

    std::unique_ptr<Sampler> sampler_;
    std::unique_ptr<Predictor> predictor_;
    std::unique_ptr<FakeCache> fake_cache_;
    uint64_t analyzed_sets_ = 0;
    int64_t threshold_ = 0;
    uint64_t predictor_size_ = 0;
    std::unique_ptr<MrpConfig> config_;
    std::set<uint64_t> filter_list_;
    uint64_t mode_;
};
