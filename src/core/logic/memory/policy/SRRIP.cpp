/*
 * Builds the SRRIP configuration tables from a config and holds SRRIP's fatal and diagnostic
 * reports. init_IPs and init_brrip_probs each give the four insertable dependence kinds a list
 * whose entry 0 is the global setting, followed by the values of that kind's own key; srrip_pick
 * later chooses the entry for a task type. Every report except the probability printout writes to
 * std::cerr and ends the run through utils::fatal_exit(1).
 */
#include "core/logic/memory/policy/SRRIP.h"

#include <iostream>

#include "core/utils/Log.h"

namespace sim::logic::memory::policy {

namespace {

// The kinds an SRRIP table holds, in the order they are filled.
constexpr runtime::task_dep_t table_kinds[] = {runtime::IN, runtime::OUT, runtime::INOUT, runtime::NON_IN_OUT};

// Maps a configured insertion-policy name to its value; key only appears in the message, naming
// which config entry held the bad name.
insert_policy_t insert_policy_by_name(const std::string& name, const std::string& key)
{
    const auto found = string_to_ip.find(name);
    if (found == string_to_ip.end()) {
        std::cerr << "[ERROR] Unknown SRRIP insertion policy " << name << " in key " << key << "." << std::endl;
        utils::fatal_exit(1);
    }
    return found->second;
}

}  // namespace

brrip_probability_table_t SRRIP_Parameters::init_brrip_probs(const engine::Config& config)
{
    // Without brrip_long_probability the default entry is 1, so a BIMODAL insertion using only the
    // default always draws below it and inserts at the long value.
    float probability = 1.0F;
    if (config.key_exists("brrip_long_probability")) {
        probability = config.get_value<float>("brrip_long_probability");
    }
    brrip_probability_table_t table;
    for (const runtime::task_dep_t kind : table_kinds) {
        std::vector<float>& list = table[kind];
        // Entry 0 is the default and the kind's own values follow: default 0.5 with values 0.1,0.2
        // gives [0.5, 0.1, 0.2], where task type 1 gets 0.1 and type 3 is beyond the list. A
        // single extra value makes a two-entry list whose last entry applies to every task type.
        list.push_back(probability);
        const std::string key = runtime::task_dep_to_string.at(kind) + "_prob";
        if (config.key_exists(key)) {
            for (const float value : config.get_values<float>(key)) {
                list.push_back(value);
            }
        }
    }
    return table;
}

insert_policy_table_t SRRIP_Parameters::init_IPs(const engine::Config& config)
{
    // insert_policy is required; it and the per-kind names go through the same lookup, so an
    // unknown one ends the run naming its key.
    const insert_policy_t ip = insert_policy_by_name(config.get_value<std::string>("insert_policy"), "insert_policy");
    insert_policy_table_t table;
    for (const runtime::task_dep_t kind : table_kinds) {
        std::vector<insert_policy_t>& list = table[kind];
        list.push_back(ip);
        const std::string key = runtime::task_dep_to_string.at(kind) + "_ip";
        if (config.key_exists(key)) {
            for (const std::string& name : config.get_values<std::string>(key)) {
                list.push_back(insert_policy_by_name(name, key));
            }
        }
    }
    return table;
}

void srrip_width_error(unsigned width)
{
    // The bound 32 matches SRRIP::checked_width, the widest RRPV whose distant value fits a 32-bit
    // counter.
    std::cerr << "[ERROR] SRRIP RRPV width is set to " << width << " bits. "
              << "It has to be in the interval [1, " << 32 << "] bits." << std::endl;
    utils::fatal_exit(1);
}

namespace {

std::string kind_name(runtime::task_dep_t kind)
{
    const auto found = runtime::task_dep_to_string.find(kind);
    // Falls back to the kind's number when it has no name.
    return found == runtime::task_dep_to_string.end() ? std::to_string(kind) : found->second;
}

}  // namespace

void srrip_no_insert_policy(std::uint64_t task_type, runtime::task_dep_t kind)
{
    std::cerr << "[RRIP] Insertion policy not defined for task type " << task_type << " and dependency type "
              << kind_name(kind) << "." << std::endl;
    utils::fatal_exit(1);
}

void srrip_no_probability(std::uint64_t task_type, runtime::task_dep_t kind)
{
    std::cerr << "[RRIP] BRRIP long probability not defined for task " << task_type << " and dependency type "
              << kind_name(kind) << "." << std::endl;
    utils::fatal_exit(1);
}

void srrip_unknown_kind(runtime::task_dep_t kind)
{
    std::cerr << "[RRIP] Insertion policy not defined for dependency type " << kind_name(kind)
              << ": only IN, OUT, INOUT and NON_IN_OUT lines can be inserted." << std::endl;
    utils::fatal_exit(1);
}

void srrip_bad_insert_policy(const std::string& name, unsigned value)
{
    std::cerr << "Not supported insert_policy_t for " << name << " " << value << std::endl;
    utils::fatal_exit(1);
}

void srrip_print_probabilities(const brrip_probability_table_t& table)
{
    // Prints in the reverse of the fill order, one line per kind present: the kind as a number,
    // then its tab-separated probabilities.
    constexpr runtime::task_dep_t print_order[] = {runtime::NON_IN_OUT, runtime::INOUT, runtime::OUT, runtime::IN};
    for (const runtime::task_dep_t kind : print_order) {
        const auto found = table.find(kind);
        if (found == table.end()) {
            continue;
        }
        std::cout << static_cast<unsigned>(kind);
        for (const float value : found->second) {
            std::cout << '\t' << value;
        }
        std::cout << std::endl;
    }
}

}  // namespace sim::logic::memory::policy
