#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace sim::test {

// Moves into a fresh temporary directory while it lives, so that side files
// written to the working directory are removed afterwards.
class ScopedWorkDir {
public:
    ScopedWorkDir() : previous_(std::filesystem::current_path())
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorlex.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a temporary directory";
            return;
        }
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    ~ScopedWorkDir()
    {
        std::filesystem::current_path(previous_);
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace sim::test
