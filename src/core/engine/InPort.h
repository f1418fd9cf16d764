#pragma once

#include "core/engine/Module.h"

namespace sim::engine {

template <typename T>
class OutPort;

// Reading end of a port: holds no messages, only points at its writer.
template <typename T>
class InPort {
public:
    explicit InPort(Module& owner) : owner_(&owner) {}
    InPort(const InPort&) = default;
    InPort& operator=(const InPort&) = default;
    virtual ~InPort() = default;

    // Moves the oldest message into out; false, with out untouched, when
    // there is none.
    bool read(T& out);
    // True when no message waits (also before the port is connected).
    bool is_empty() const;
    Module& get_owner() const { return *owner_; }
    bool is_connected() const { return peer_ != nullptr; }

private:
    friend class OutPort<T>;  // connects both ends

    OutPort<T>* peer_ = nullptr;
    Module* owner_;
};

}  // namespace sim::engine

#include "core/engine/OutPort.h"
#include "core/engine/InPort-impl.h"
