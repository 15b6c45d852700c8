// The memory budget of a run for the large pieces it decodes (textures),
// shared by every thread of the process: a batch's jobs draw on one budget
// (platform/Limits.h kRunMemoryBase), so that many large files converted at
// once do not each take their share as if alone.
//
// A reservation names the bytes a piece will take while it is worked on; it
// waits while the reservations held by other threads leave too little, and
// one larger than the whole budget waits until it is the only one. Only a
// job that holds no reservation waits (its later pieces are held with Now),
// so waiting never deadlocks.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick::platform {

class MemoryReservation {
public:
    // Waits until `bytes` fit the budget, then holds them.
    explicit MemoryReservation(std::uint64_t bytes);
    ~MemoryReservation();
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&&) = delete;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

    // The reservation when `bytes` fit now, else nullopt (no waiting).
    static std::optional<MemoryReservation> Try(std::uint64_t bytes);
    // Held at once, fitting or not: for a piece of a job that holds a
    // reservation already (waiting then could wait for itself).
    static MemoryReservation Now(std::uint64_t bytes);

private:
    struct Held {};
    MemoryReservation(Held, std::uint64_t bytes) : bytes_(bytes) {}
    std::uint64_t bytes_ = 0;
};

// Bytes held by reservations now.
std::uint64_t MemoryReserved();

} // namespace tarnwick::platform
