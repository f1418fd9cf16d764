/*
 * Holds the log sink and ends runs after flushing standard streams, throwing instead under
 * fuzzing.
 */
#include "core/utils/Log.h"

#include <iostream>

namespace sim::utils {

std::unique_ptr<std::ostream> Log::out_;

void fatal_exit(int status)
{
    std::cout.flush();
    std::cerr.flush();
#ifdef QUORLEX_FUZZING
    throw FatalExit{status};
#else
    std::exit(status);
#endif
}

}  // namespace sim::utils
