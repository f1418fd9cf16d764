#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "core/stats/Stat.h"

namespace sim::stats {

// One value per key of type K. Prints "key:value" for every key, joined by
// ':'; a key with a display name prints as that name.
template <typename K, typename V>
class CounterMap : public Stat {
    static_assert(std::is_arithmetic_v<V>, "counter map values are numbers");

public:
    template <typename Owner>
    CounterMap(const Owner& owner, const std::string& name) : Stat(owner, name)
    {
    }
    ~CounterMap() override { print_values(); }

    // The value of key, inserted as 0 when missing.
    V& operator[](const K& key) { return values_[key]; }

    // Key b takes the value of key a, both cut to K (created when missing).
    void extrapolate(std::uint64_t a, std::uint64_t b) override
    {
        const V value = values_[static_cast<K>(a)];
        values_[static_cast<K>(b)] = value;
    }

    void set_key_name(const K& key, const std::string& name) { key_names_[key] = name; }

    // The value of key; 0 when it was never touched.
    V get_value(const K& key) const
    {
        const auto found = values_.find(key);
        return found == values_.end() ? V{} : found->second;
    }

    // Writes the entries, without an end of line.
    void print_values() const
    {
        const char* separator = "";
        for (const auto& [key, value] : values_) {
            out_ << separator;
            const auto name = key_names_.find(key);
            if (name != key_names_.end()) {
                out_ << name->second;
            } else {
                out_ << printable(key);
            }
            out_ << ':' << printable(value);
            separator = ":";
        }
    }

private:
    // Character-sized numbers and enumerations print as numbers.
    template <typename T>
    static auto printable(const T& value)
    {
        if constexpr (std::is_enum_v<T>) {
            return static_cast<std::uint64_t>(value);
        } else if constexpr (std::is_integral_v<T>) {
            return +value;
        } else {
            return value;
        }
    }

    std::unordered_map<K, V> values_;
    std::unordered_map<K, std::string> key_names_;
};

}  // namespace sim::stats
