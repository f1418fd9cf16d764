/*
 * Builds and runs the multiperspective reuse predictor, which decides for each access whether the
 * block may enter the cache. The constructor first checks the cache geometry. It then parses a
 * configuration file of five header counts, one line per heuristic and a trailing filter list of
 * addresses or pcs. From that it builds the shadow FakeCache, the Predictor with the heuristic
 * definitions, and the Sampler tied to the predictor. is_cacheable probes the shadow cache, trains
 * and queries the predictor unless the filter list decides, and then updates the shadow cache with
 * the outcome. Any configuration or geometry error ends the program through fatal_exit.
 */
#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/MultiperspectiveReusePredictor.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "core/logic/cpu/reuse_predictor/MultiperspectiveReusePredictor/PcReuseHeuristic.h"
#include "core/utils/Log.h"

namespace {

// Logs the error with the file path and stops the program; callers rely on it not returning.
[[noreturn]] void config_error(const std::string& path, const std::string& what)
{
    sim::utils::ErrorLog() << "[ERROR] Multiperspective reuse predictor configuration " << path << ": " << what;
    sim::utils::fatal_exit(-1);
}

[[noreturn]] void geometry_error(const std::string& what)
{
    sim::utils::ErrorLog() << "[ERROR] Multiperspective reuse predictor: " << what;
    sim::utils::fatal_exit(-1);
}

// A number of the header and heuristic lines: a signed decimal, truncated to
// 32 bits and sign-extended (so -1 is stored as all ones).
int64_t read_number(const std::string& text)
{
    // Text with no leading number yields 0, and leading digits followed by other characters keep
    // only the number, so "12abc" reads as 12.
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Header lines hold their number before the first blank; the rest is a comment.
int64_t read_header_value(const std::string& line)
{
    // Example: "64 sampler sets" reads 64. A line with no blank is read whole, and the empty line
    // that pop_line returns at end of file reads as 0.
    return read_number(line.substr(0, line.find(' ')));
}

// A count of the header: negative values are refused.
uint64_t read_count(const std::string& path, const std::string& line, const char* what)
{
    // Because read_number keeps 32 signed bits, an accepted count is never above 2147483647.
    const int64_t value = read_header_value(line);
    if (value < 0) {
        config_error(path, std::string("negative ") + what + " " + std::to_string(value));
    }
    return static_cast<uint64_t>(value);
}

// Number of parameters each kind needs after its name.
unsigned long parameter_count(ReuseHuristicType type)
{
    switch (type) {
    case ReuseHuristicType::PC:
        return 5;  // shift, mask, which, A, xor
    case ReuseHuristicType::TAG:
    case ReuseHuristicType::OFF:
        return 4;  // shift, mask, A, xor
    case ReuseHuristicType::BIAS:
    case ReuseHuristicType::BURST:
    case ReuseHuristicType::INS:
    case ReuseHuristicType::LM:
        return 2;  // A, xor
    }
    // Reached only for a code outside the enum; parse_heuristic_line never passes one, because an
    // unknown name stops the program first.
    return 0;
}

// 6 * 2^k, the counter bits of a table of 2^k six-bit counters.
uint64_t six_times_power_of_two(uint64_t k)
{
    // The shift count is taken modulo 64, so no shift goes past the word. Example: k 10 gives
    // 6144.
    return uint64_t{6} << (k % 64);
}

}  // namespace

MultiperspectiveReusePredictor::MultiperspectiveReusePredictor(unsigned long line_size, bool trace,
                                                               unsigned long assoc, unsigned long cache_size,
                                                               unsigned long mode, std::string file)
    : ReusePredictor(line_size, trace), mode_(mode)
{
    // Runs before anything is built, so a bad geometry stops the program before the file is
    // opened.
    check_geometry(line_size, assoc, cache_size);
    analyzed_sets_ = cache_size / (line_size * assoc);
    std::cout << "Using Multiperspective reuse predictor." << std::endl;
    config_ = parse_mrp_config_file(file);
    // get_predictor_size reads config_ and analyzed_sets_, so it has to come after both
    // assignments above.
    predictor_size_ = get_predictor_size();
    threshold_ = config_->threshold;
    fake_cache_ = std::make_unique<FakeCache>(assoc, line_size, cache_size);
    // The predictor is given config_'s heuristic array, and the sampler is given the predictor, so
    // both are built after the parse and in this order.
    predictor_ = std::make_unique<Predictor>(fake_cache_->get_set_number(), config_->table_size,
                                             config_->num_heuristics, config_->heuristics.data());
    sampler_ = std::make_unique<Sampler>(config_->sampler_sets, config_->sampler_ways, predictor_.get());
    print_predictor_info();
}

MultiperspectiveReusePredictor::~MultiperspectiveReusePredictor()
{
    // The sampler is released first, so it never outlives the predictor it was given.
    sampler_.reset();
    fake_cache_.reset();
    predictor_.reset();
}

// The shadow cache copies the first-level data cache: it needs ways, more
// than one way's worth of lines, and at most as many sets as the sampler's
// set hash can tell apart.
void MultiperspectiveReusePredictor::check_geometry(unsigned long line_size, unsigned long assoc,
                                                    unsigned long cache_size) const
{
    std::ostringstream geometry;
    geometry << "the analyzed cache of " << cache_size << " bytes, " << assoc << " ways and " << line_size
             << "-byte lines";
    if (assoc == 0) {
        geometry_error(geometry.str() + " has no ways");
    }
    // Example: 8 ways of 64-byte lines need more than 512 bytes, so exactly 512 fails the second
    // test. The first test refuses too many ways even where assoc * line_size would wrap around.
    if (assoc > cache_size / line_size || cache_size <= assoc * line_size) {
        geometry_error(geometry.str() + " must be larger than one line per way");
    }
    // Example: 32768 bytes, 8 ways and 64-byte lines give 64 sets, which must not exceed
    // max_sampled_sets.
    if (cache_size / (line_size * assoc) > max_sampled_sets) {
        geometry_error(geometry.str() + " has more than " + std::to_string(max_sampled_sets) + " sets");
    }
}

std::string MultiperspectiveReusePredictor::pop_line(std::fstream& file)
{
    std::string line;
    if (!std::getline(file, line)) {
        // At end of file the result is empty. Header readers take that as 0, and the heuristic
        // parser takes it as an unknown name.
        return {};
    }
    // Setting failbit makes this call and every later one return empty, which also ends the loop
    // in read_filter_list.
    if (line.size() > max_line_length) {
        file.setstate(std::ios::failbit);  // ends the reading
        return {};
    }
    return line;
}

std::string MultiperspectiveReusePredictor::pop_token(std::string& line, char separator)
{
    const auto at = line.find(separator);
    if (at == std::string::npos) {
        // Without the separator, the whole line is returned and line is left unchanged, so loops
        // check has_token first to stop.
        return line;
    }
    std::string token = line.substr(0, at);
    line.erase(0, at + 1);
    return token;
}

bool MultiperspectiveReusePredictor::has_token(const std::string& line, char separator)
{
    return line.find(separator) != std::string::npos;
}

unsigned long MultiperspectiveReusePredictor::get_heuristic_code(std::string name)
{
    static const char* const names[] = {"PC", "TAG", "BIAS", "BURST", "INS", "LM", "OFF"};
    const auto it = std::find(std::begin(names), std::end(names), name);
    // Example: "BURST" gives 3. Names are case sensitive, and any other name gives
    // unknown_heuristic_code.
    return it == std::end(names) ? unknown_heuristic_code : static_cast<unsigned long>(it - std::begin(names));
}

std::unique_ptr<MrpConfig> MultiperspectiveReusePredictor::parse_mrp_config_file(std::string path)
{
    std::fstream file(path, std::ios::in);
    if (!file.is_open()) {
        std::cerr << path << " is NOT open " << std::endl;
        sim::utils::fatal_exit(-1);
    }
    auto config = std::make_unique<MrpConfig>();
    // The header lines come in a fixed order: sampler sets, sampler ways, table size, threshold,
    // heuristic count. Only the threshold may be negative.
    config->sampler_sets = read_count(path, pop_line(file), "number of sampler sets");
    config->sampler_ways = read_count(path, pop_line(file), "number of sampler ways");
    config->table_size = read_count(path, pop_line(file), "table size");
    config->threshold = read_header_value(pop_line(file));
    config->num_heuristics = read_count(path, pop_line(file), "number of heuristics");

    if (config->sampler_sets > max_sampled_sets) {
        config_error(path, "more than " + std::to_string(max_sampled_sets) + " sampler sets");
    }
    if (config->sampler_ways == 0) {
        config_error(path, "the sampler needs at least one way");
    }
    if (config->table_size == 0) {
        config_error(path, "the heuristic tables need at least one counter");
    }
    if (config->table_size > max_table_size) {
        config_error(path, "table size " + std::to_string(config->table_size) + " is above the " +
                               std::to_string(max_table_size) + " counters a table may hold");
    }
    // Dividing rather than multiplying keeps num_heuristics * table_size from overflowing;
    // table_size is already known to be nonzero here.
    if (config->num_heuristics > max_total_counters / config->table_size) {
        config_error(path, std::to_string(config->num_heuristics) + " heuristics of " +
                               std::to_string(config->table_size) + " counters are above the " +
                               std::to_string(max_total_counters) + " counters all tables may hold");
    }
    // Lines are read one by one, so a count far beyond the file's lines meets
    // an empty line (an unknown heuristic) before anything large is allocated.
    for (unsigned long i = 0; i < config->num_heuristics; ++i) {
        config->heuristics.push_back(parse_heuristic_line(path, 6 + i, pop_line(file)));
    }
    // Every line after the heuristics belongs to the filter list.
    read_filter_list(file);
    return config;
}

std::vector<uint64_t> MultiperspectiveReusePredictor::parse_heuristic_line(const std::string& path,
                                                                           unsigned long line_number,
                                                                           std::string line) const
{
    const std::string where = "line " + std::to_string(line_number) + ": ";
    // Checked before pop_token, which strips the name and its comma from line.
    const bool has_parameters = has_token(line, ',');
    const std::string name = pop_token(line, ',');
    std::vector<uint64_t> definition{get_heuristic_code(name)};
    if (definition[0] == unknown_heuristic_code) {
        config_error(path, where + "unknown heuristic \"" + name + "\"");
    }
    // Example: "PC,6,255,0,1,0" yields {0, 6, 255, 0, 1, 0}: the loop reads each comma-ended
    // token, and the last token is read after it.
    if (has_parameters) {
        while (has_token(line, ',')) {
            definition.push_back(read_number(pop_token(line, ',')));
        }
        if (line.empty()) {
            // A trailing comma leaves an empty last token, which only draws a warning and adds no
            // parameter.
            std::cerr << "[WARNING] Should be one last token left" << std::endl;
        } else {
            definition.push_back(read_number(line));
        }
    }
    const auto type = static_cast<ReuseHuristicType>(definition[0]);
    const unsigned long needed = parameter_count(type);
    // A name with no comma has no parameters, so it fails here, since every kind needs at least
    // two. Extra parameters are kept without complaint.
    if (definition.size() - 1 < needed) {
        config_error(path, where + name + " needs " + std::to_string(needed) + " parameters, got " +
                               std::to_string(definition.size() - 1));
    }
    // definition[3] is the PC kind's history position, after the code, shift and mask. Because the
    // value is unsigned, a negative input, stored as all ones, is refused as well.
    if (type == ReuseHuristicType::PC && definition[3] > PcReuseHeuristic::max_which) {
        config_error(path, where + "PC history position " + std::to_string(static_cast<int64_t>(definition[3])) +
                               " is beyond the " + std::to_string(PcReuseHeuristic::max_which) +
                               " pcs the history holds");
    }
    return definition;
}

void MultiperspectiveReusePredictor::read_filter_list(std::fstream& file)
{
    filter_list_.clear();
    // The stream is tested after each read, so the line from a failed read is never used. Reading
    // stops at end of file or at an over-long line.
    for (std::string line = pop_line(file); file; line = pop_line(file)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            filter_list_.insert(read_hex_or_decimal(word));
        }
    }
}

bool MultiperspectiveReusePredictor::in_list(unsigned long pc, unsigned long address) const
{
    // Modes 0 and 2 match the address, and modes 1 and 3 the pc. Any other mode matches nothing,
    // so every access then goes to the predictor.
    switch (mode_) {
    case 0:
    case 2:
        return filter_list_.count(address) != 0;
    case 1:
    case 3:
        return filter_list_.count(pc) != 0;
    default:
        return false;
    }
}

bool MultiperspectiveReusePredictor::is_cacheable(unsigned long pc, unsigned long address, unsigned long, bool)
{
    // A probe tells hit and burst without touching the shadow cache's LRU state.
    const bool hit = fake_cache_->access(address, true, false);
    const bool burst = fake_cache_->was_burst_last_access();
    const unsigned long set = fake_cache_->get_set(address);

    bool bypass = false;
    if (in_list(pc, address)) {
        // A listed access bypasses in modes 2 and 3 and is cached in modes 0 and 1; either way the
        // sampler and the predictor are left untouched.
        bypass = mode_ == 2 || mode_ == 3;
    } else {
        // Only accesses whose shadow set maps to a sampled sampler set train the sampler.
        if (sampler_->is_sampleable(sampler_->get_sampler_set(set))) {
            sampler_->update_sampler(pc, address, burst, hit, set);
        }
        // record_pc and record_last_miss come after make_trace, so any history the sum reads
        // belongs to earlier accesses.
        const int64_t sum = predictor_->make_trace(nullptr, pc, address, burst, hit, set);
        predictor_->record_pc(pc);
        predictor_->record_last_miss(set, hit);
        // Example: with threshold 100, a sum of 300 clamps to 255, which is above the threshold,
        // so the block bypasses; a sum of 100 does not.
        const int64_t score = std::clamp<int64_t>(sum, -256, 255);
        bypass = threshold_ < score;
    }
    // This second, non-probe access refreshes the LRU state on a hit, and on a miss it fills the
    // block unless it bypasses.
    fake_cache_->access(address, false, bypass);
    return !bypass;
}

unsigned long MultiperspectiveReusePredictor::get_predictor_size() const
{
    // Example: table_size 1000 gives k 9, so a full table costs 6 * 512 = 3072 counter bits and 9
    // index bits.
    const uint64_t k = std::bit_width(config_->table_size) - 1;  // floor(log2(table_size))
    const uint64_t full = six_times_power_of_two(k);
    uint64_t counter_bits = 0;
    uint64_t index_bits = 0;
    uint64_t history_depth = 0;
    for (const std::vector<uint64_t>& definition : config_->heuristics) {
        uint64_t c = full;
        uint64_t x = k;
        switch (static_cast<ReuseHuristicType>(definition[0])) {
        case ReuseHuristicType::PC:
            history_depth = std::max(history_depth, definition[2]);
            break;
        case ReuseHuristicType::TAG:
            break;
        case ReuseHuristicType::BIAS:
        case ReuseHuristicType::BURST:
        case ReuseHuristicType::INS:
        case ReuseHuristicType::LM:
            // definition[2] is these kinds' xor setting. Without pc mixing only two counters are
            // indexed, costing 12 counter bits and 1 index bit.
            if (definition[2] == 0) {
                c = 12;
                x = 1;
            }
            break;
        case ReuseHuristicType::OFF:
            if (definition[4] == 0) {
                x = definition[2] - definition[1];
                c = six_times_power_of_two(x);
            }
            break;
        }
        counter_bits += c;
        index_bits += x;
    }
    // The sum adds the table counters, the index bits, 16 bits per history entry, one bit per
    // analyzed set and 10 more bits. Each sampler entry adds the index bits plus 29. Dividing by 8
    // gives bytes, rounded down.
    const uint64_t bits = counter_bits + index_bits + 16 * history_depth + analyzed_sets_ + 10 +
                          config_->sampler_sets * config_->sampler_ways * (index_bits + 29);
    return bits / 8;
}

void MultiperspectiveReusePredictor::print_predictor_info()
{
    // The ratio compares the predictor's estimated bytes with the bytes of the analyzed cache.
    const float ratio = static_cast<float>(predictor_size_) / static_cast<float>(fake_cache_->get_size());
    std::cout << "Multiperspective Reuse Predictor of " << predictor_size_ << " Bytes wich is " << ratio
              << "x of the analyzed cache. " << std::endl;
    std::cout << *sampler_ << *fake_cache_ << *predictor_;
    std::cout << "Filter list in mode: " << mode_ << std::endl;
    for (const uint64_t value : filter_list_) {
        // std::dec after each value puts std::cout back into decimal for later output.
        std::cout << "0x" << std::hex << value << std::dec << std::endl;
    }
}
