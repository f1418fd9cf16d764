/*
 * Checks what CacheStats writes to the sink when it is destroyed. Each counter appears as
 * value:name:owner name:owner number, one per line. An untouched object prints every counter as 0
 * in a fixed order, followed by the per-depth map with no entries. A counter indexed by several
 * work descriptors prints their sum, and an average prints the mean of its samples, or 0 with
 * none.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/modules/memory/CacheStats.h"
#include "support/SinkCapture.h"

namespace sim::test {
namespace {

TEST(CacheStatsTest, IdleCachePrintsEveryLineInReverseOrder)
{
    std::string text;
    {
        // The stats live in an inner scope, so their destructor writes to the sink before
        // sink.text() is read.
        SinkCapture sink;
        {
            const StatOwner owner{"CacheL2", 4};
            memory::CacheStats stats(owner);
        }
        text = sink.text();
    }
    // Names in the exact order the idle output is expected to list them; each becomes one
    // "0:name:CacheL2:4" line.
    const char* const names[] = {
        "mem_written_bytes",
        "mshr-overcapacity-events",
        "requests-processed",
        "acks-sent",
        "requests-sent",
        "acks-received",
        "requests-received",
        "miss-time",
        "victim-insert_on_evict",
        "victim-insert_on_write",
        "victim-insert_on_read",
        "victim-evict",
        "victim-swap",
        "stalled cycles to mantain coherence",
        "stalled cycles by a full CacheSet",
        "stalled cycles by a full MSHR",
        "stalled cycles by full victim cache",
        "stalled cycles",
        "victim-non-cacheable-write_miss",
        "victim-non-cacheable-write_hit",
        "victim-non-cacheable-read_miss",
        "victim-non-cacheable-read_hit",
        "victim-write_miss",
        "victim-write_hit",
        "victim-read_miss",
        "victim-read_hit",
        "non-cacheable-write_half_miss",
        "non-cacheable-write_miss",
        "non-cacheable-write_hit",
        "non-cacheable-read_half_miss",
        "non-cacheable-read_miss",
        "non-cacheable-read_hit",
        "write_half_miss",
        "write_miss",
        "write_hit",
        "read_half_miss",
        "read_miss",
        "read_hit",
        "Prefetch-requests",
        "read-request-on-prefetched-line",
        "write-request-on-prefetched-line",
        "read-request-on-mshr-prefetch",
        "write-request-on-mshr-prefetch",
        "Average write late prefetch time saved.",
        "Average read late prefetch time saved.",
        "Prefetches queued",
        "Prefetches removed due to access while waiting in queue",
        "Prefetches removed due to queue limit",
    };
    std::string expected;
    for (const char* name : names) {
        expected += std::string("0:") + name + ":CacheL2:4\n";
    }
    expected += ":Prefetches per depth:CacheL2:4\n";  // an empty map prints no entry
    // A whole-string comparison, so any extra, missing or reordered line fails the test.
    EXPECT_EQ(text, expected);
}

TEST(CacheStatsTest, CountersSumOverWorkDescriptors)
{
    std::string text;
    {
        SinkCapture sink;
        {
            const StatOwner owner{"CacheL1", 0};
            memory::CacheStats stats(owner);
            // Counts under descriptors 5 and 7 add up to a printed total of 3 + 2 = 5.
            stats.read_.hit_[5] += 3;
            stats.read_.hit_[7] += 2;
            // A single sample of 12 makes the printed mean 12.
            stats.read_late_prefetch_time_saved_.add_sample(12);
            EXPECT_EQ(stats.read_.hit_.get_total(), 5u);
        }
        text = sink.text();
    }
    // The leading newline pins the match to the start of a line, so lines such as victim-read_hit
    // or non-cacheable-read_hit cannot satisfy it.
    EXPECT_NE(text.find("\n5:read_hit:CacheL1:0\n"), std::string::npos);
    EXPECT_NE(text.find("\n12:Average read late prefetch time saved.:CacheL1:0\n"), std::string::npos);
    // The write average got no samples and prints 0.
    EXPECT_NE(text.find("\n0:Average write late prefetch time saved.:CacheL1:0\n"), std::string::npos);
}

}  // namespace
}  // namespace sim::test
