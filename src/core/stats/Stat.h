#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>

namespace sim::stats {

// Display form of a type or component name: an ABI-encoded type name is
// demangled, cut before its first '<' and stripped of its namespaces; any
// text that is not a valid encoding is returned unchanged.
std::string demangle(const char* name);

// Base of every statistic. A statistic knows its own name and its owner's
// name and id, registers with the current simulator when one exists, and
// writes its result line to the shared sink when it is destroyed: each kind
// writes its value, then this base writes ":name:owner:id" and an end of line.
class Stat {
public:
    // The shared sink: the file named by SIM_STATS_OUT, else standard output.
    // It has no buffer until the first statistic is built.
    static std::ostream out_;
    // The file behind out_ when SIM_STATS_OUT is set.
    static std::ofstream out_file_;

    // Owner provides get_name() (text) and get_id() (unsigned integer).
    template <typename Owner>
    Stat(const Owner& owner, const std::string& name)
        : owner_name_(demangle(std::string(owner.get_name()).c_str())),
          stat_name_(name),
          owner_id_(static_cast<std::uint32_t>(owner.get_id()))
    {
        enrol();
    }

    virtual void extrapolate(std::uint64_t a, std::uint64_t b) = 0;
    virtual ~Stat();

    const std::string& get_owner_name() const { return owner_name_; }
    const std::string& get_stat_name() const { return stat_name_; }
    std::uint32_t get_owner_id() const { return owner_id_; }

protected:
    std::string owner_name_;
    std::string stat_name_;
    std::uint32_t owner_id_;
    // While set, the destructor writes the line trailer; kinds that write
    // their own trailers clear it.
    bool print_trailer_ = true;

    // Ends a result line with ":name:owner:id".
    void write_trailer() const;

private:
    // Registers with the current simulator, if any, and binds the sink.
    void enrol();
    static void bind_sink();
};

}  // namespace sim::stats
