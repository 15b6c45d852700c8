// The memory budget of a run for the large pieces it decodes (textures),
// shared by every thread of the process: a batch's jobs draw on one budget
// (platform/Limits.h kRunMemoryBase), so that many large files converted at
// once do not each take their share as if alone.
//
// A reservation names the bytes a piece will take while it is worked on
// (a job's input, a texture); it waits while the reservations held by other
// threads leave too little, and one larger than the whole budget waits
// until it is the only one. A thread that waits gives back what it holds
// already while it waits and takes it again with the new bytes, so two jobs
// that each hold their input and wait for a texture never wait for each
// other.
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
    // Held at once, fitting or not: for a piece of a job that goes ahead
    // whatever the others hold.
    static MemoryReservation Now(std::uint64_t bytes);

private:
    struct Held {};
    MemoryReservation(Held, std::uint64_t bytes);
    std::uint64_t bytes_ = 0;
    std::uint64_t thread_ = 0; // the making thread's number in the budget
};

// Bytes held by reservations now.
std::uint64_t MemoryReserved();

// Gives the whole free pages of the process's heap back to the system. The
// allocator keeps what is freed for reuse, but a large block asked for later
// (a file's bytes) rarely fits among the freed pieces of many smaller ones
// (a scene's meshes) and is mapped anew, on top of the pages still held.
// Nothing is given back while the heap holds less than a mebibyte free.
void ReturnFreedMemory();

} // namespace tarnwick::platform
