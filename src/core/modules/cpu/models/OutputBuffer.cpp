/*
 * Defines only the destructor, which reports on standard output how many requests were still
 * queued when the buffer was destroyed.
 */
#include "core/modules/cpu/models/OutputBuffer.h"

#include <iostream>

namespace sim::cpu::timing_models {

OutputBuffer::~OutputBuffer()
{
    if (!requests_.empty()) {
        std::cout << "warning: " << requests_.size() << " memory accesses left in output buffer"
                  << std::endl;
    }
}

}  // namespace sim::cpu::timing_models
