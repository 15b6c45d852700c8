#include "platform/MemoryBudget.h"

#include "platform/Limits.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#if defined(__GLIBC__) // malloc_trim
#include <malloc.h>
#endif

namespace tarnwick::platform {

namespace {

constexpr std::size_t kTrimAtLeast = std::size_t(1) << 20;

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    // Bytes held by every thread that is not waiting.
    std::uint64_t reserved = 0;
    // What each thread holds, waiting or not (by its number, Thread()),
    // and the threads waiting now, whose holdings `reserved` leaves out.
    std::unordered_map<std::uint64_t, std::uint64_t> held;
    std::unordered_set<std::uint64_t> waiting;

    bool Fits(std::uint64_t bytes) const { return reserved == 0 || reserved + bytes <= limits::kRunMemoryBase; }
    void Add(std::uint64_t thread, std::uint64_t bytes) {
        reserved += bytes;
        held[thread] += bytes;
    }
    void Remove(std::uint64_t thread, std::uint64_t bytes) {
        if (!waiting.count(thread))
            reserved -= bytes;
        if (auto it = held.find(thread); it != held.end() && (it->second -= bytes) == 0)
            held.erase(it);
    }
    std::uint64_t HeldBy(std::uint64_t thread) const {
        const auto it = held.find(thread);
        return it == held.end() ? 0 : it->second;
    }
};

Budget& TheBudget() {
    static Budget budget;
    return budget;
}

// A number for the calling thread, never given to another.
std::uint64_t Thread() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t id = next.fetch_add(1);
    return id;
}

} // namespace

MemoryReservation::MemoryReservation(std::uint64_t bytes) : bytes_(bytes), thread_(Thread()) {
    Budget& b = TheBudget();
    std::unique_lock lock(b.mutex);
    // What this thread holds is given back while it waits: otherwise two
    // threads that hold some and wait for more could wait for each other.
    // A reservation of this thread ended meanwhile (by another thread) is
    // taken off what it holds, so only what is still held comes back.
    if (const std::uint64_t own = b.HeldBy(thread_); own > 0) {
        b.reserved -= own;
        b.freed.notify_all();
    }
    b.waiting.insert(thread_);
    b.freed.wait(lock, [&] { return b.Fits(b.HeldBy(thread_) + bytes); });
    b.waiting.erase(thread_);
    b.reserved += b.HeldBy(thread_);
    b.Add(thread_, bytes);
}

MemoryReservation::MemoryReservation(Held, std::uint64_t bytes) : bytes_(bytes), thread_(Thread()) {}

std::optional<MemoryReservation> MemoryReservation::Try(std::uint64_t bytes) {
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    if (!b.Fits(bytes))
        return std::nullopt;
    MemoryReservation r(Held{}, bytes);
    b.Add(r.thread_, bytes);
    return r;
}

MemoryReservation MemoryReservation::Now(std::uint64_t bytes) {
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    MemoryReservation r(Held{}, bytes);
    b.Add(r.thread_, bytes);
    return r;
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : bytes_(other.bytes_), thread_(other.thread_) {
    other.bytes_ = 0;
}

MemoryReservation::~MemoryReservation() {
    if (bytes_ == 0)
        return;
    Budget& b = TheBudget();
    {
        std::lock_guard lock(b.mutex);
        b.Remove(thread_, bytes_);
    }
    b.freed.notify_all();
}

std::uint64_t MemoryReserved() {
    Budget& b = TheBudget();
    std::lock_guard lock(b.mutex);
    return b.reserved;
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Below a mebibyte free, what the trim hands back is refaulted page by
    // page by the next allocations (a small file's bytes), at about a
    // microsecond a page, for no gain worth having in the process's peak.
    if (::mallinfo2().fordblks >= kTrimAtLeast)
        ::malloc_trim(0);
#endif
}

} // namespace tarnwick::platform
