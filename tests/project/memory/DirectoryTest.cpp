/*
 * Checks the single-level coherence directory. A default cache_info_t record and an empty
 * directory give known defaults. Caches built against a directory register themselves while they
 * are constructed, and each entry's level and last-level flag come from its cache's configured
 * level. Registering a cache a second time adds nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common_config.h"
#include "core/engine/Config.h"
#include "core/engine/Simulator.h"
#include "core/logic/coherence/single/Directory.h"
#include "core/logic/memory/MMU.h"
#include "core/modules/memory/Cache.h"
#include "support/SinkCapture.h"
#include "support/LogCapture.h"

namespace sim::test {
namespace {

using logic::coherence::single::cache_info_t;
using logic::coherence::single::Directory;

TEST(DirectoryTest, EmptyRecordDefaults)
{
    const cache_info_t info;
    EXPECT_EQ(info.id_, 0u);
    EXPECT_EQ(info.level_, 1u);
    EXPECT_FALSE(info.last_level_);
    // An empty directory answers lookups by any id with null; the lookup itself does not fail.
    const Directory directory(0, 2);
    EXPECT_EQ(directory.size(), 0u);
    EXPECT_EQ(directory.find_cache(0), nullptr);
    EXPECT_EQ(directory.find_info(0), nullptr);
}

TEST(DirectoryTest, LevelsFromTheLastLevelOnAreLast)
{
    // Both captures collect what the simulator and the caches print while they are built; the test
    // never checks their contents.
    SinkCapture sink;
    LogCapture quiet;
    engine::Config config;
    add_common_config(config);
    // The three sections L1 to L3 differ only in their level key, so any difference in the
    // directory records comes from the level alone.
    for (int level = 1; level <= 3; ++level) {
        const std::string section = "L" + std::to_string(level);
        config.add_value(1024, "size", section);
        config.add_value(64, "line-size", section);
        config.add_value(2, "assoc", section);
        config.add_value(level, "level", section);
        config.add_value("Policy", "policy", section);
        config.add_value("MSHR", "mshr", section);
        config.add_value(4, "victim-lines", section);
        config.add_value(1, "num-ports", section);
        config.add_value(1, "latency", section);
    }
    // Sets the size of the MSHR section that every level names under its mshr key.
    config.add_value(4, "size", "MSHR");
    engine::Simulator simulator(config);
    Directory directory(0, 2);
    logic::memory::MMU mmu;
    std::vector<std::unique_ptr<memory::Cache>> caches;
    for (int level = 1; level <= 3; ++level) {
        caches.push_back(std::make_unique<memory::Cache>(simulator, directory, mmu,
                                                         engine::Config(config, "L" + std::to_string(level)),
                                                         10 + level));
    }
    // Three entries and no explicit register call: each Cache constructor added itself.
    ASSERT_EQ(directory.size(), 3u);
    // With the directory built as (0, 2), level 1 is not last while levels 2 and 3 both are.
    const bool expected_last[] = {false, true, true};
    for (int i = 0; i < 3; ++i) {
        const auto* info = directory.find_info(caches[i]->get_module_id());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->id_, caches[i]->get_module_id());
        EXPECT_EQ(info->level_, static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(info->last_level_, expected_last[i]) << "level " << i + 1;
        EXPECT_EQ(directory.find_cache(caches[i]->get_module_id()), caches[i].get());
    }
    // The first cache is already registered, so registering it again leaves the count at 3 instead
    // of adding a duplicate.
    directory.register_cache(*caches[0]);
    EXPECT_EQ(directory.size(), 3u);
}

}  // namespace
}  // namespace sim::test
