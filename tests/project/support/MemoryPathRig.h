#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <utility>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/RingQueue.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/logic/coherence/single/Messages.h"
#include "core/logic/memory/MMU.h"
#include "core/engine/Module.h"
#include "core/modules/interconnect/Direct.h"
#include "core/modules/memory/BaseDRAM.h"
#include "core/modules/memory/Cache.h"
#include "core/stats/Stat.h"

// The memory path as a whole: a requester sending a fixed pseudo-random
// stream of reads and writes, one cache module (controller, TLB, MSHRs) and a
// fixed-latency main memory, run by Simulator::run. The project's tests use
// it to pin the path's results and the benchmarks to time it, so both run
// exactly the same work.
namespace sim::test::memory_path {

using logic::coherence::single::Ack;
using logic::coherence::single::Message;
using logic::coherence::single::Request;
using logic::coherence::single::req_op_t;
using PathLink = interconnect::Direct<Message>;

// How the requester picks its addresses.
enum class Stream {
    ReuseHeavy,  // nine in ten accesses go to a working set that fits the cache
    Uniform,     // every access anywhere in a region four times the cache
};

// What one run produced.
struct Outcome {
    engine::cycles_t cycles = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t dram_requests = 0;
    std::uint64_t acks = 0;

    bool operator==(const Outcome&) const = default;
};

// A small deterministic generator (xorshift64*), the same on every host.
class StreamSource {
public:
    StreamSource(Stream stream, std::uint64_t cache_lines, std::uint64_t seed)
        : stream_(stream), cache_lines_(cache_lines), state_(seed | 1)
    {
    }

    std::uint64_t next_raw()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }

    // The next line number of the stream.
    std::uint64_t next_line()
    {
        const std::uint64_t raw = next_raw();
        if (stream_ == Stream::ReuseHeavy && raw % 10 != 0) {
            return (raw >> 8) % (cache_lines_ / 2);
        }
        return (raw >> 8) % (cache_lines_ * 4);
    }

private:
    Stream stream_;
    std::uint64_t cache_lines_;
    std::uint64_t state_;
};

// Sends total requests, at most one per cycle and at most window in flight;
// one in four is a write. Counts the acknowledgements.
class StreamRequester : public engine::DModule {
public:
    StreamRequester(engine::Simulator& simulator, std::uint64_t total, std::uint32_t window, Stream stream,
                    std::uint64_t cache_lines, std::uint64_t line_size)
        : DModule(simulator, engine::CPU),
          output_(*this, window),
          source_(stream, cache_lines, 0x9E3779B97F4A7C15ULL),
          total_(total),
          window_(window),
          line_size_(line_size)
    {
    }

    std::string get_name() const override { return "StreamRequester"; }
    bool drain() override { return true; }
    void drain_resume() override {}

    PathLink::Output& output() { return output_; }
    std::uint64_t acks() const { return acks_; }

    bool reset() override { return true; }
    void start() override
    {
        if (sent_ < total_ && sent_ - acks_ < window_) {
            if (!has_next_) {
                const std::uint64_t raw = source_.next_raw();
                const req_op_t op = raw % 4 == 0 ? req_op_t::WRITE : req_op_t::READ;
                next_ = Request(op, source_.next_line() * line_size_, 8, op == req_op_t::WRITE ? 8 : 0);
                has_next_ = true;
            }
            if (output_.write_request(next_)) {
                has_next_ = false;
                ++sent_;
            }
        }
    }
    void end() override
    {
        Ack ack;
        while (output_.read_ack(ack)) {
            ++acks_;
        }
        const bool can_send = sent_ < total_ && sent_ - acks_ < window_;
        set_module_activity(can_send ? engine::NEXT : engine::NEVER);
    }
    bool cpu_activity_poll() override { return acks_ < total_; }

private:
    PathLink::Output output_;
    StreamSource source_;
    std::uint64_t total_;
    std::uint32_t window_;
    std::uint64_t line_size_;
    std::uint64_t sent_ = 0;
    std::uint64_t acks_ = 0;
    Request next_;
    bool has_next_ = false;
};

// Main memory that answers every request a fixed number of cycles after it
// took it.
class FixedLatencyDRAM : public memory::BaseDRAM {
public:
    FixedLatencyDRAM(engine::Simulator& simulator, const engine::Config& config, engine::cycles_t latency)
        : BaseDRAM(simulator, config, 0), latency_(latency)
    {
    }

    std::uint64_t taken() const { return taken_; }

    void start() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        while (!waiting_.empty() && waiting_.front().first <= now) {
            if (!input_.write_ack(Ack(waiting_.front().second))) {
                break;
            }
            waiting_.pop_front();
        }
    }
    void end() override
    {
        const engine::cycles_t now = simulator_.get_clock();
        Request request;
        while (input_.read_request(request)) {
            ++taken_;
            waiting_.push_back({now + latency_, request});
        }
        if (waiting_.empty()) {
            set_module_activity(engine::NEVER);
        } else {
            const engine::cycles_t due = waiting_.front().first;
            set_module_activity(due > now ? due - now : engine::NEXT);
        }
    }

private:
    engine::cycles_t latency_;
    engine::RingQueue<std::pair<engine::cycles_t, Request>> waiting_;
    std::uint64_t taken_ = 0;
};

// Sends a stream into a null buffer while the rig runs: the simulator's
// final line and the statistics are not what is measured.
class Silence {
public:
    explicit Silence(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(&null_)) {}
    ~Silence() { stream_.rdbuf(saved_); }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    struct NullBuffer : std::streambuf {
        int overflow(int c) override { return c; }
    };
    NullBuffer null_;
    std::ostream& stream_;
    std::streambuf* saved_;
};

// The keys of the rig's first-level cache under section: 32 KiB, 8-way,
// 64-byte lines, LRU (section "Policy"), 8 MSHRs (section "MSHR") and a
// 4-line victim cache.
inline void add_first_level_config(engine::Config& config, const std::string& section)
{
    const std::pair<const char*, std::string> keys[] = {
        {"size", std::to_string(32 * 1024)},
        {"line-size", "64"},
        {"assoc", "8"},
        {"level", "1"},
        {"policy", section + "Policy"},
        {"mshr", section + "MSHR"},
        {"victim-lines", "4"},
        {"num-ports", "1"},
        {"latency", "2"},
        {"tlb_latency", "5"},
        {"bandwidth_limit", "0"},
    };
    for (const auto& [key, value] : keys) {
        config.add_value(value, key, section);
    }
    config.add_value("LRU", "type", section + "Policy");
    config.add_value(8, "size", section + "MSHR");
}

// What stands behind a rig's requester: the configuration, the simulator, a
// 32 KiB, 8-way, 64-byte-line first-level cache with LRU, 8 MSHRs and a
// 4-line victim cache, and a memory of 50 cycles; the requester is built
// between the simulator and the cache, so modules register in path order.
// Everything ends quietly, requester first.
class PathBackend {
public:
    static constexpr std::uint64_t kCacheBytes = 32 * 1024;
    static constexpr std::uint64_t kLineSize = 64;

    // fill_keys adds the requester's keys and the shared ones
    // (add_common_config) to the configuration. statistics: where the
    // statistic lines go when the rig ends; null drops them.
    template <typename FillKeys>
    PathBackend(FillKeys fill_keys, std::streambuf* statistics) : statistics_(statistics)
    {
        fill_keys(config_);
        config_.add_value("false", "flush_final_trace", "Global");
        add_first_level_config(config_, "L1");
        config_.add_value(1, "size", "DRAM");
    }

    ~PathBackend()
    {
        const Silence quiet(stats::Stat::out_);
        if (statistics_ != nullptr) {
            stats::Stat::out_.rdbuf(statistics_);
        }
        requester_.reset();
        cache_.reset();
        dram_.reset();
        sim_.reset();
    }

    PathBackend(const PathBackend&) = delete;
    PathBackend& operator=(const PathBackend&) = delete;

    engine::Config& config() { return config_; }

    // Builds the simulator on the configuration, the requester that make
    // returns for it, then the cache and the memory, linked to each other.
    // The caller links the requester to cache().
    template <typename Make>
    auto& build(Make make)
    {
        sim_ = std::make_unique<engine::Simulator>(config_);
        auto requester = make(*sim_);
        auto& built = *requester;
        requester_ = std::move(requester);
        cache_ = std::make_unique<memory::Cache>(*sim_, directory_, mmu_, engine::Config(config_, "L1"), 9);
        dram_ = std::make_unique<FixedLatencyDRAM>(*sim_, engine::Config(config_, "DRAM"), 50);
        PathLink::connect(cache_->get_output_port(), dram_->get_input_port());
        return built;
    }

    // Runs the simulation to its end, without its final line.
    engine::cycles_t run()
    {
        const Silence quiet(std::cout);
        sim_->run();
        return sim_->get_clock();
    }

    memory::Cache& cache() { return *cache_; }
    const FixedLatencyDRAM& dram() const { return *dram_; }

    // Demand hits and misses of the cache.
    std::uint64_t hits() const
    {
        const memory::CacheStats& stats = cache_->get_stats();
        return stats.read_.hit_.get_total() + stats.write_.hit_.get_total();
    }
    std::uint64_t misses() const
    {
        const memory::CacheStats& stats = cache_->get_stats();
        return stats.read_.miss_.get_total() + stats.write_.miss_.get_total();
    }

private:
    std::streambuf* statistics_;
    engine::Config config_;
    logic::coherence::single::Directory directory_{0, 1};
    logic::memory::MMU mmu_;
    std::unique_ptr<engine::Simulator> sim_;
    std::unique_ptr<engine::Module> requester_;
    std::unique_ptr<memory::Cache> cache_;
    std::unique_ptr<FixedLatencyDRAM> dram_;
};

// A stream requester in front of the backend.
class Rig {
public:
    static constexpr std::uint64_t kCacheBytes = PathBackend::kCacheBytes;
    static constexpr std::uint64_t kLineSize = PathBackend::kLineSize;

    Rig(std::uint64_t requests, Stream stream, std::uint32_t window = 4, std::streambuf* statistics = nullptr)
        : backend_([](engine::Config& config) { add_common_config(config); }, statistics),
          requester_(backend_.build([&](engine::Simulator& sim) {
              return std::make_unique<StreamRequester>(sim, requests, window, stream, kCacheBytes / kLineSize,
                                                       kLineSize);
          }))
    {
        PathLink::connect(requester_.output(), backend_.cache().get_input_port());
    }

    Outcome run()
    {
        Outcome outcome;
        outcome.cycles = backend_.run();
        outcome.hits = backend_.hits();
        outcome.misses = backend_.misses();
        outcome.dram_requests = backend_.dram().taken();
        outcome.acks = requester_.acks();
        return outcome;
    }

private:
    PathBackend backend_;
    StreamRequester& requester_;
};

}  // namespace sim::test::memory_path
