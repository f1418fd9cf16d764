// The configuration file: reading, printing, typed lookups and section views.
#include <string>

#include "FuzzSupport.h"
#include "core/engine/Config.h"

namespace {

using sim::engine::Config;

// Only the label and key pairs the parsed file actually holds are looked up, so every lookup
// reaches its typed conversion.
const char* const labels[] = {"Global", "DL1Cache", "DL1Policy", "Lumetra", "MemCPU", "L2"};
const char* const keys[] = {"size", "assoc", "line-size", "type", "ncpus", "set-dueling-enabled", "default-policy"};

void look_up(sim::fuzz::FuzzRun& run, const Config& config, const std::string& label, const std::string& key)
{
    // Each typed read is its own step, so a fatal error for one type does not skip the others. A
    // value that fails as int is still read as a string, float and so on.
    run.step([&] { (void)config.get_value<std::string>(label, key); });
    run.step([&] { (void)config.get_value<bool>(label, key); });
    run.step([&] { (void)config.get_value<int>(label, key); });
    run.step([&] { (void)config.get_value<unsigned>(label, key); });
    run.step([&] { (void)config.get_value<unsigned long>(label, key); });
    run.step([&] { (void)config.get_value<float>(label, key); });
    run.step([&] { (void)config.get_values<std::string>(label, key); });
    run.step([&] { (void)config.get_values<float>(label, key); });
    run.step([&] { (void)config.get_value_with_default<unsigned>(label, key, 7); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::fuzz::FuzzRun run;
    const std::string path = sim::fuzz::write_file("quorlex.cfg", sim::fuzz::as_text(data, size));
    Config config;
    // A file that fails to parse ends this input; the rest would have nothing to read.
    if (!run.step([&] { config = Config(path); })) {
        return 0;
    }
    // print runs outside a step, so a fatal error inside it counts as a finding.
    config.print();
    for (const char* label : labels) {
        if (!config.label_exists(label)) {
            continue;
        }
        for (const char* key : keys) {
            if (config.key_exists(label, key)) {
                look_up(run, config, label, key);
            }
        }
        // These build section views of the label, with and without the extra argument 1, and read
        // through each.
        run.step([&] { (void)Config(config, label).key_exists("size"); });
        run.step([&] { (void)Config(config, label, 1).get_value<std::string>("size"); });
    }
    return 0;
}
