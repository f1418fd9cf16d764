/*
 * Checks a cache of 1024 lines in 256 sets of four ways with LRU replacement, through insert,
 * access and evict on line-aligned addresses 128 * n. Insertion fills every line, and Eviction
 * replaces all of them. Update checks that lines touched by access outlive untouched ones once the
 * cache is full.
 */
#include <gtest/gtest.h>

#include <memory>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/memory/Cache.h"
#include "core/logic/memory/CacheSet.h"
#include "memory/CacheLineTest.h"

using sim::logic::memory::Cache;
using sim::logic::memory::CacheSet;

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::engine::Config cache_config;
        cache_config.add_value("LRU", "type", "Global");
        cache_config.add_value(4, "size", "Global");

        sim::engine::Config config;
        sim::test::add_common_config(config);
        simulator = std::make_unique<sim::engine::Simulator>(config);
        // These sizes give 1024 / 4 = 256 sets of 4 ways, as Insertion asserts; cache_config
        // selects the LRU type.
        cache = std::make_unique<Cache<CacheSet<unsigned int, CacheLineTest>>>(*simulator, 1024, 4, 128, false,
                                                                              cache_config);
    }

    void TearDown() override
    {
        // The cache was built on the simulator, so it is released first.
        cache.reset();
        simulator.reset();
    }

    std::unique_ptr<sim::engine::Simulator> simulator;
    std::unique_ptr<Cache<CacheSet<unsigned int, CacheLineTest>>> cache;
};

TEST_F(CacheTest, Insertion)
{
    ASSERT_EQ(cache->get_num_sets(), 1024u / 4u);
    ASSERT_EQ(cache->get_set_size(), 4u);
    for (unsigned int n = 0; n < 1024; ++n) {
        ASSERT_TRUE(cache->insert(128 * n, CacheLineTest()));
        ASSERT_TRUE(cache->access(128 * n) != NULL);
    }
}

TEST_F(CacheTest, Eviction)
{
    for (unsigned int n = 0; n < 1024; ++n) {
        ASSERT_TRUE(cache->insert(128 * n, CacheLineTest(true)));
    }
    for (unsigned int n = 1024; n < 2048; ++n) {
        // Insert refuses a new line into a full set instead of replacing one, so the scenario
        // evicts for the new address first. The evicted line has value_ true, which shows it is an
        // old line, because new lines are made with false.
        ASSERT_FALSE(cache->insert(128 *n, CacheLineTest()));
        ASSERT_TRUE(cache->evict(128 * n).second.value_);
        ASSERT_TRUE(cache->insert(128 * n, CacheLineTest()));
    }
    for (unsigned int n = 0; n < 1024; ++n) {
        ASSERT_TRUE(cache->access(128 * n) == NULL);
    }
}

TEST_F(CacheTest, Update)
{
    for (unsigned int n = 0; n < 1024; ++n) {
        ASSERT_TRUE(cache->insert(128 * n, CacheLineTest(true)));
    }
    for (unsigned int n = 0; n < 256; ++n) {
        ASSERT_TRUE(cache->access(128 * n) != NULL);
    }
    // The access pass made the first 256 lines the most recent in LRU order, so each of these 256
    // evictions is expected to take an untouched line.
    for (unsigned int n = 0; n < 256; ++n) {
        ASSERT_FALSE(cache->insert(128 * (1024 + n), CacheLineTest()));
        ASSERT_TRUE(cache->evict(128 * (1024 + n)).second.value_);
        ASSERT_TRUE(cache->insert(128 * (1024 + n), CacheLineTest()));
    }
    for (unsigned int n = 0; n < 256; ++n) {
        ASSERT_TRUE(cache->access(128 * n) != NULL);
    }
}
