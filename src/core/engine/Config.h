#pragma once

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/utils/Log.h"

namespace sim::engine {

// Configuration store: labelled sections of keys, each key holding an ordered
// list of text values. Values are typed only when they are read. A component
// receives a view of its own section, which stands under the label "Global".
class Config {
public:
    using values_t = std::vector<std::string>;
    using section_t = std::unordered_map<std::string, values_t>;

    // Keys refused when a file is read.
    static const std::set<std::string> retired_keys;

    Config();
    explicit Config(const std::string& path);
    // View of one section of parent; empty and invalid when it is missing.
    Config(const Config& parent, const std::string& section);
    // View of one section keeping only value number index of every key;
    // a missing section or a key without that value is fatal.
    Config(const Config& parent, const std::string& section, unsigned index);

    bool is_valid() const { return valid_; }
    const std::string& get_name() const { return name_; }
    bool label_exists(const std::string& label) const;
    bool key_exists(const std::string& label, const std::string& key) const;
    bool key_exists(const std::string& key) const { return key_exists("Global", key); }
    void print() const;

    template <typename T>
    T get_value(const std::string& label, const std::string& key, unsigned index = 0) const
    {
        (void)index;  // every single-value lookup reads the first value
        return convert<T>(find_values(label, key).front(), label, key);
    }
    template <typename T>
    T get_value(const std::string& key, unsigned index = 0) const
    {
        return get_value<T>("Global", key, index);
    }

    template <typename T>
    std::vector<T> get_values(const std::string& label, const std::string& key) const
    {
        std::vector<T> result;
        for (const std::string& value : find_values(label, key)) {
            result.push_back(convert<T>(value, label, key));
        }
        return result;
    }
    template <typename T>
    std::vector<T> get_values(const std::string& key) const
    {
        return get_values<T>("Global", key);
    }

    template <typename T>
    T get_value_with_default(const std::string& label, const std::string& key, T default_value,
                             unsigned index = 0) const
    {
        if (label_exists(label) && key_exists(label, key)) {
            return get_value<T>(label, key, index);
        }
        utils::InfoLog() << "[Config] Cannot find key " << key << " at label " << label
                         << " using default value " << default_value;
        utils::InfoLog() << "[WARNING] At configuration from section " << name_;
        return default_value;
    }
    template <typename T>
    T get_value_with_default(const std::string& key, T default_value, unsigned index = 0) const
    {
        return get_value_with_default<T>("Global", key, default_value, index);
    }

    // Appends value, in its ordinary text form, to key in label.
    template <typename T>
    bool add_value(const T& value, const std::string& key, const std::string& label)
    {
        std::ostringstream text;
        text << value;
        sections_[label][key].push_back(text.str());
        return true;
    }

private:
    void read_file(const std::string& path);
    void read_key_line(const std::string& line, std::size_t start, unsigned line_number,
                       section_t& section);
    // The value list of key in label; fatal when either is missing.
    const values_t& find_values(const std::string& label, const std::string& key) const;
    [[noreturn]] void missing_label(const std::string& label, const std::string& key) const;
    [[noreturn]] void bad_bool(const std::string& label, const std::string& key,
                               const std::string& word) const;

    template <typename T>
    T convert(const std::string& value, const std::string& label, const std::string& key) const
    {
        std::istringstream in(value);
        if constexpr (std::is_same_v<T, std::string>) {
            std::string word;
            in >> word;
            return word;
        } else if constexpr (std::is_same_v<T, bool>) {
            std::string word;
            in >> word;
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (word == "true" || word == "yes" || word == "1" || word == "on") return true;
            if (word == "false" || word == "no" || word == "0" || word == "off") return false;
            bad_bool(label, key, word);
        } else {
            static_assert(std::is_arithmetic_v<T>, "unsupported configuration value type");
            // Stream extraction: leading blanks skipped, trailing junk ignored,
            // no number gives 0, out of range gives the type's limit, and a
            // minus sign wraps for unsigned types.
            T result{};
            in >> result;
            return result;
        }
    }

    std::unordered_map<std::string, section_t> sections_;
    bool valid_ = false;
    std::string name_ = "Global";
};

}  // namespace sim::engine
