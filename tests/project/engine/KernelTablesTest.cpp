/*
 * Checks the fixed lookup tables of the engine. Module kinds map to code regions, and regions map
 * to display names. Task-dependence names and flags map to each other and to dense indices.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/engine/ModuleTypes.h"
#include "core/engine/TaskDependence.h"

namespace {

using namespace sim::engine;
namespace rt = sim::runtime;
using rt::string_to_task_dep;
using rt::task_dep_to_index;
using rt::task_dep_to_string;

TEST(KernelTablesTest, ModuleKindsMapToCodeRegions)
{
    // Kind 0 maps to the unknown region. Kind 3 has no entry, so at() throws instead of returning
    // a default.
    EXPECT_EQ(module_type_to_code_region.size(), 9u);
    EXPECT_EQ(module_type_to_code_region.at(static_cast<ModuleType>(0)), REGION_UNKNOWN);
    EXPECT_EQ(region_names.at(module_type_to_code_region.at(RAM)), "Memory");
    EXPECT_EQ(region_names.at(module_type_to_code_region.at(CACHE)), "Cache");
    EXPECT_THROW(module_type_to_code_region.at(static_cast<ModuleType>(3)), std::out_of_range);
    EXPECT_EQ(module_type_index.at("TLB"), TLB);
    EXPECT_EQ(region_names.at(9), "TreaceRead");
}

TEST(KernelTablesTest, TaskDependenceTables)
{
    // All seven name-to-kind entries have the matching reverse entry.
    EXPECT_EQ(string_to_task_dep.size(), 7u);
    for (const auto& [name, kind] : string_to_task_dep) {
        EXPECT_EQ(task_dep_to_string.at(kind), name);
    }
    // The combined kinds are bit unions of the single ones. Only single kinds have an index, so
    // NONE and the unions have none.
    EXPECT_EQ(rt::ANY_IN_OUT, rt::IN | rt::OUT | rt::INOUT);
    EXPECT_EQ(rt::ANY, rt::ANY_IN_OUT | rt::NON_IN_OUT);
    EXPECT_EQ(task_dep_to_index.at(rt::NON_IN_OUT), 3u);
    for (rt::task_dep_t kind : {rt::NONE, rt::ANY_IN_OUT, rt::ANY}) {
        EXPECT_EQ(task_dep_to_index.count(kind), 0u);
    }
    EXPECT_THROW(string_to_task_dep.at("BOTH"), std::out_of_range);
}

}  // namespace
