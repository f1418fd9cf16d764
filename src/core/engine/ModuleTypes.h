/*
 * Names the module kinds as single-bit flags and the code regions that work is attributed to.
 * Three lookup tables link them: kind names to kinds, regions to display names, and kinds to
 * regions. A kind read as text maps to its flag through module_type_index;
 * module_type_to_code_region then gives its region, and region_names turns that region into a
 * label.
 */
#pragma once

#include <string>
#include <unordered_map>

namespace sim::engine {

// Kind of a module, one bit per kind; 0 is a module of no listed kind.
enum ModuleType : unsigned {
    CPU = 1,
    CACHE = 2,
    NC = 4,
    IN = 8,
    MC = 16,
    DMA = 32,
    TLB = 64,
    RAM = 128,
};

// Code region a module's work is attributed to.
enum CodeRegions : unsigned {
    REGION_SIMULATOR = 0,
    REGION_PROCESSOR = 1,
    REGION_CACHE = 2,
    REGION_NETWORK = 3,
    REGION_INTERCONNECT = 4,
    REGION_MEMORY_CONTROLLER = 5,
    REGION_DMA = 6,
    REGION_TLB = 7,
    REGION_MEMORY = 8,
    REGION_TRACE_READ = 9,
    REGION_RUNTIME = 10,
    REGION_UNKNOWN = 11,
    REGION_SETUP = 12,
    REGION_INSTRUMENTATION = 13,
    REGION_PREFETCHER = 14,
};

// Keys are the exact uppercase names, so any other spelling is not found.
inline const std::unordered_map<std::string, ModuleType> module_type_index = {
    {"CPU", CPU}, {"CACHE", CACHE}, {"NC", NC},   {"IN", IN},
    {"MC", MC},   {"DMA", DMA},     {"TLB", TLB}, {"RAM", RAM},
};

// Every region from 0 to 14 has an entry here.
inline const std::unordered_map<unsigned, std::string> region_names = {
    {REGION_SIMULATOR, "Simulator"},
    {REGION_PROCESSOR, "Processor"},
    {REGION_CACHE, "Cache"},
    {REGION_NETWORK, "Network"},
    {REGION_INTERCONNECT, "Interconnect"},
    {REGION_MEMORY_CONTROLLER, "MemoryController"},
    {REGION_DMA, "DMA"},
    {REGION_TLB, "TLB"},
    {REGION_MEMORY, "Memory"},
    {REGION_TRACE_READ, "TreaceRead"},
    {REGION_RUNTIME, "Runtime"},
    {REGION_UNKNOWN, "Unknown"},
    {REGION_SETUP, "Setup"},
    {REGION_INSTRUMENTATION, "Instrumentation"},
    {REGION_PREFETCHER, "Prefetcher"},
};

// Module kinds without an entry fail the lookup with std::out_of_range (at()).
inline const std::unordered_map<ModuleType, CodeRegions> module_type_to_code_region = {
    {static_cast<ModuleType>(0), REGION_UNKNOWN},
    {CPU, REGION_PROCESSOR},
    {CACHE, REGION_CACHE},
    {NC, REGION_NETWORK},
    {IN, REGION_INTERCONNECT},
    {MC, REGION_MEMORY_CONTROLLER},
    {DMA, REGION_DMA},
    {TLB, REGION_TLB},
    {RAM, REGION_MEMORY},
};

}  // namespace sim::engine
