#include "platform/MemoryBudget.h"

#include "platform/Limits.h"

#include <condition_variable>
#include <mutex>

namespace tarnwick::platform {

namespace {

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t reserved = 0;

    bool Fits(std::uint64_t bytes) const { return reserved == 0 || reserved + bytes <= limits::kRunMemoryBase; }
};

Budget& TheBudget() {
    static Budget budget;
    return budget;
}

} // namespace

MemoryReservation::MemoryReservation(std::uint64_t bytes) : bytes_(bytes) {
    Budget& b = TheBudget();
    std::unique_lock lock(b.mutex);
    b.freed.wait(lock, [&] { return b.Fits(bytes); });
    b.reserved += bytes;
}

std::optional<MemoryReservation> MemoryReservation::Try(std::uint64_t bytes) {
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    if (!b.Fits(bytes))
        return std::nullopt;
    b.reserved += bytes;
    return MemoryReservation(Held{}, bytes);
}

MemoryReservation MemoryReservation::Now(std::uint64_t bytes) {
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    b.reserved += bytes;
    return MemoryReservation(Held{}, bytes);
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }

MemoryReservation::~MemoryReservation() {
    if (bytes_ == 0)
        return;
    Budget& b = TheBudget();
    {
        std::lock_guard lock(b.mutex);
        b.reserved -= bytes_;
    }
    b.freed.notify_all();
}

std::uint64_t MemoryReserved() {
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    return b.reserved;
}

} // namespace tarnwick::platform
