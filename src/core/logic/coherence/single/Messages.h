#pragma once

#include <cstdint>

#include "core/engine/TaskDependence.h"
#include "core/engine/types.h"

namespace sim::logic::coherence::single {

enum class req_op_t : std::uint32_t {
    READ = 0,
    WRITE = 1,
    NON_CACHEABLE_READ = 2,
    NON_CACHEABLE_WRITE = 3,
    FLUSH = 4,
    INVALIDATE = 5,
    PREFETCH = 6,
    CLEAR = 7,
    LAST = 8,
};

// Acknowledgement operations: 0 to 7 mirror the request operations.
enum class ack_op_t : std::uint32_t {
    READ = 0,
    WRITE = 1,
    NON_CACHEABLE_READ = 2,
    NON_CACHEABLE_WRITE = 3,
    FLUSH = 4,
    INVALIDATE = 5,
    PREFETCH = 6,
    CLEAR = 7,
    MISS = 8,  // a handler's "no acknowledgement yet"; never sent on a link
    LAST = 9,
};

inline constexpr std::uint16_t NO_CPU = 0xFFFF;
inline constexpr std::uint64_t NO_INSTRUCTION = ~std::uint64_t{0};

// The payload shared by requests and acknowledgements.
struct Packet {
    engine::addr_t tag = 0;
    std::uint64_t size = 0;       // bytes to read; an ack's: the request's data_size
    std::uint64_t data_size = 0;  // bytes written; an ack's: the request's size
    std::uint64_t data = 0;
    runtime::task_dep_t dep_type = runtime::NON_IN_OUT;
    std::uint64_t task_type = 0;
    std::uint16_t cpu_id = 0;
    std::uint64_t instruction_id = 0;
    std::uint64_t wd_id = 0;
    std::uint32_t remaining_bytes = 0;

    engine::addr_t get_tag() const { return tag; }
    std::uint64_t get_size() const { return size; }
    std::uint64_t get_data_size() const { return data_size; }
    std::uint64_t get_data() const { return data; }

protected:
    // Fields of a new message: the given values and the "none" identities.
    // Inline: the controller makes new messages on every miss and fill.
    void init_new(engine::addr_t new_tag, std::uint64_t new_size, std::uint64_t new_data_size)
    {
        *this = Packet{};
        tag = new_tag;
        size = new_size;
        data_size = new_data_size;
        cpu_id = NO_CPU;
        instruction_id = NO_INSTRUCTION;
    }
};

class Ack;

class Request : public virtual Packet {
public:
    using op_t = req_op_t;

    op_t op = req_op_t::LAST;
    bool flag = false;

    // Placeholder overwritten by a port read.
    Request() = default;
    Request(op_t operation, engine::addr_t new_tag, std::uint64_t new_size = 0, std::uint64_t new_data_size = 0)
        : op(operation)
    {
        init_new(new_tag, new_size, new_data_size);
    }
    // The packet is a virtual base, so the copy must copy it explicitly.
    // Inline: messages are copied on every hop of the port path.
    Request(const Request& other) : Packet(other), op(other.op), flag(other.flag) {}
    Request& operator=(const Request& other)
    {
        Packet::operator=(other);
        op = other.op;
        flag = other.flag;
        return *this;
    }
    virtual Ack ack() const;
    virtual ~Request() = default;

    op_t get_op() const { return op; }
    bool operator==(const Request& other) const;
};

class Ack : public virtual Packet {
public:
    using op_t = ack_op_t;

    op_t op = ack_op_t::LAST;

    // Placeholder overwritten by a port read.
    Ack() = default;
    Ack(op_t operation, engine::addr_t new_tag, std::uint64_t new_size = 0, std::uint64_t new_data_size = 0)
        : op(operation)
    {
        init_new(new_tag, new_size, new_data_size);
    }
    // The acknowledgement of request: byte counts swapped, operation mirrored.
    explicit Ack(const Request& request) : Packet(request)
    {
        size = request.data_size;
        data_size = request.size;
        remaining_bytes = 0;
        op = request.op < req_op_t::LAST ? static_cast<ack_op_t>(request.op) : ack_op_t::LAST;
    }
    Ack(const Ack& other) : Packet(other), op(other.op) {}
    Ack& operator=(const Ack& other)
    {
        Packet::operator=(other);
        op = other.op;
        return *this;
    }
    virtual ~Ack() = default;

    op_t get_op() const { return op; }
    bool operator==(const Ack& other) const;
};

// The two message types of a link.
struct Message {
    using Request = single::Request;
    using Ack = single::Ack;
};

// A CLEAR request in progress at the coherence controller; it finishes when
// both pending counts are 0.
struct ClearRequest {
    std::uint32_t port_;
    std::uint32_t pending_writebacks_;
    std::uint32_t pending_fills_;
    Request request_;
    // Sent on to the next level; only then can an acknowledgement answer it.
    bool forwarded_ = false;

    ClearRequest(std::uint32_t port, std::uint32_t pending_writebacks, std::uint32_t pending_fills,
                 const Request& request)
        : port_(port), pending_writebacks_(pending_writebacks), pending_fills_(pending_fills),
          request_(request)
    {
    }
};

}  // namespace sim::logic::coherence::single
