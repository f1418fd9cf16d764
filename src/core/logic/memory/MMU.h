#pragma once

namespace sim::logic::memory {

// Address translation unit of a hierarchy. Translation is not modelled: a
// cache module only keeps a reference to it for the components that would.
class MMU {};

}  // namespace sim::logic::memory
