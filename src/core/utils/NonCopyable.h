#pragma once

namespace sim::utils {

// Empty base that forbids copying and assignment of the classes deriving
// from it (privately), such as replacement policies and set dueling.
class NonCopyable {
protected:
    NonCopyable() = default;
    ~NonCopyable() = default;

public:
    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

}  // namespace sim::utils
