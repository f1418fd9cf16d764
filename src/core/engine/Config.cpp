/*
 * Reads configuration files into labelled sections of text values and builds per-component views
 * of them. read_file walks the file line by line, skips blank and comment lines, switches the
 * current section at each bracketed label and hands every other line to read_key_line, which
 * splits out the key and its values. Keys above the first label land in "Global", which is also
 * the label under which both view constructors place a parent's section. Failed lookups go through
 * missing_label or find_values, which log the key and this view's section name and then end the
 * run through fatal_exit.
 */
#include "core/engine/Config.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace sim::engine {

using utils::ErrorLog;

namespace {

// Blanks that separate values and surround a line's first character.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\n' || c == '\r';
}

// Characters that end a value.
bool ends_value(char c)
{
    return is_blank(c) || c == '#' || c == ';';
}

}  // namespace

// read_key_line stops the run on any key in this set, even on a line that has no "=".
const std::set<std::string> Config::retired_keys = {"cpu_freq_mhz"};

Config::Config() = default;

Config::Config(const std::string& path)
{
    read_file(path);
}

Config::Config(const Config& parent, const std::string& section) : name_(section)
{
    const auto found = parent.sections_.find(section);
    if (found == parent.sections_.end()) {
        return;
    }
    // The section is copied, so values later added to parent do not show in this view; when the
    // section is missing, valid_ stays false and the view is empty.
    sections_["Global"] = found->second;
    valid_ = true;
}

Config::Config(const Config& parent, const std::string& section, unsigned index) : name_(section)
{
    const auto found = parent.sections_.find(section);
    if (found == parent.sections_.end()) {
        ErrorLog() << "Quorlex configuration lacks a [" << section << "] section";
        utils::fatal_exit(-1);
    }
    section_t& own = sections_["Global"];
    for (const auto& [key, values] : found->second) {
        if (index >= values.size()) {
            ErrorLog() << "[ERROR] Key " << key << " of section [" << section
                       << "] has no value at index " << index;
            utils::fatal_exit(-1);
        }
        // Each key keeps only its value at index: with "sizes = 32 64" and index 1 the view holds
        // sizes = {"64"}. Any single key that is too short is fatal, even if the other keys have
        // that many values.
        own[key] = values_t{values[index]};
    }
    valid_ = true;
}

bool Config::label_exists(const std::string& label) const
{
    return sections_.count(label) != 0;
}

bool Config::key_exists(const std::string& label, const std::string& key) const
{
    const auto found = sections_.find(label);
    if (found == sections_.end()) {
        missing_label(label, key);
    }
    // missing_label never returns, so found is not end() when it is dereferenced here.
    return found->second.count(key) != 0;
}

void Config::print() const
{
    for (const auto& [label, keys] : sections_) {
        std::cout << label << std::endl;
        for (const auto& [key, values] : keys) {
            std::cout << '\t' << key << " =";
            for (const std::string& value : values) {
                std::cout << ' ' << value;
            }
            std::cout << std::endl;
        }
        std::cout << std::endl;
    }
}

const Config::values_t& Config::find_values(const std::string& label, const std::string& key) const
{
    const auto section = sections_.find(label);
    if (section == sections_.end()) {
        missing_label(label, key);
    }
    const auto values = section->second.find(key);
    // An empty value list counts as a missing key, so callers can always take front() of the
    // result.
    if (values == section->second.end() || values->second.empty()) {
        ErrorLog() << "[ERROR] Searching for label: " << label << " val: " << key;
        ErrorLog() << "[ERROR] At configuration from section " << name_;
        ErrorLog() << "[ERROR] Found label " << label << ", but cannot find key " << key;
        utils::fatal_exit(-1);
    }
    return values->second;
}

void Config::missing_label(const std::string& label, const std::string& key) const
{
    ErrorLog() << "[ERROR] Searching for label: " << label << " val: " << key;
    ErrorLog() << "[ERROR] At configuration from section " << name_;
    ErrorLog() << "[ERROR] Cannot find label " << label;
    utils::fatal_exit(-1);
}

void Config::bad_bool(const std::string& label, const std::string& key, const std::string& word) const
{
    ErrorLog() << "[ERROR] Label: " << label << " val: " << key;
    ErrorLog() << word << " cannot be cast to bool";
    utils::fatal_exit(-1);
}

void Config::read_file(const std::string& path)
{
    std::ifstream file(path);
    if (!file.good()) {
        std::cerr << "[ERROR] Cannot open configuration file " << path << std::endl;
        // An unopenable file aborts at once rather than going through fatal_exit.
        std::abort();
    }
    // Key lines that come before any label are stored under "Global".
    section_t* current = &sections_["Global"];
    std::string line;
    unsigned line_number = 0;
    while (std::getline(file, line)) {
        ++line_number;
        std::size_t start = 0;
        while (start < line.size() && is_blank(line[start])) {
            ++start;
        }
        if (start == line.size() || line[start] == '#' || line[start] == ';') {
            continue;
        }
        if (line[start] == '[') {
            const std::size_t close = line.find(']', start + 1);
            const std::size_t length = close == std::string::npos ? std::string::npos : close - start - 1;
            // The label runs to the first ']' and text after it is ignored; without a ']' it runs
            // to the line's end, so "[cpu" names "cpu". A label that repeats reopens the same
            // section, so its keys merge.
            current = &sections_[line.substr(start + 1, length)];
            continue;
        }
        read_key_line(line, start, line_number, *current);
    }
    // valid_ is set only after the whole file has been read.
    valid_ = true;
}

void Config::read_key_line(const std::string& line, std::size_t start, unsigned line_number,
                           section_t& section)
{
    const std::size_t equals = line.find('=', start);
    std::size_t key_end = equals == std::string::npos ? line.size() : equals;
    // Only trailing blanks are stripped here, because the caller already skipped the leading ones.
    while (key_end > start && (line[key_end - 1] == ' ' || line[key_end - 1] == '\t' ||
                               line[key_end - 1] == '\f' || line[key_end - 1] == '\v')) {
        --key_end;
    }
    const std::string key = line.substr(start, key_end - start);
    // A line that starts with "=" would give an empty key, so it is fatal.
    if (equals == start) {
        ErrorLog() << "[WARNING] Invalid key at configuration file line " << line_number;
        utils::fatal_exit(-1);
    }
    if (retired_keys.count(key) != 0) {
        std::cerr << "[WARNING] Key \"" << key << "\" at line " << line_number
                  << " is deprecated, please update your configuration file." << std::endl;
        utils::fatal_exit(-1);
    }
    if (equals == std::string::npos) {
        // A key without "=" stores nothing, not even an empty list.
        return;
    }
    std::size_t pos = equals + 1;
    while (true) {
        while (pos < line.size() && is_blank(line[pos])) {
            ++pos;
        }
        if (pos >= line.size() || line[pos] == '#') {
            return;
        }
        std::size_t end = pos + 1;  // the first character belongs to the value, whatever it is
        while (end < line.size() && !ends_value(line[end])) {
            ++end;
        }
        // Values append to whatever the key already holds, so "k = 1" and a later "k = 2" give
        // {"1","2"}. For example, "s = 32 64;128 # x" yields "32", "64" and "128", then stops at
        // the '#'.
        section[key].push_back(line.substr(pos, end - pos));
        if (end >= line.size() || line[end] == '#') {
            return;
        }
        pos = end + 1;
    }
}

}  // namespace sim::engine
