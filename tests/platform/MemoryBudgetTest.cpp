// The run's memory budget: reservations that fit are held at once, one that
// does not waits for the others to end, one past the whole budget is held
// only alone.
#include "platform/Limits.h"
#include "platform/MemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

using tarnwick::platform::MemoryReservation;
using tarnwick::platform::MemoryReserved;
namespace limits = tarnwick::platform::limits;

TEST(MemoryBudget, ReservationsShareTheRunsBudget) {
    ASSERT_EQ(MemoryReserved(), 0u);
    const std::uint64_t most = limits::kRunMemoryBase;
    {
        auto a = MemoryReservation::Try(most / 2);
        ASSERT_TRUE(a);
        auto b = MemoryReservation::Try(most / 2);
        ASSERT_TRUE(b);
        EXPECT_FALSE(MemoryReservation::Try(1)) << "the budget is spent";
        EXPECT_EQ(MemoryReserved(), most / 2 * 2);
        // A job's later piece is held at once, past the budget or not.
        MemoryReservation later = MemoryReservation::Now(10);
        EXPECT_EQ(MemoryReserved(), most / 2 * 2 + 10);
    }
    EXPECT_EQ(MemoryReserved(), 0u);
    {
        // Larger than the whole budget: held when alone, and then alone.
        auto big = MemoryReservation::Try(most * 4);
        ASSERT_TRUE(big);
        EXPECT_FALSE(MemoryReservation::Try(1));
    }
    // A waiting reservation goes ahead once the one before it ends.
    std::atomic<bool> got{false};
    std::thread waiter;
    {
        auto held = MemoryReservation::Try(most);
        ASSERT_TRUE(held);
        waiter = std::thread([&] {
            MemoryReservation r(most / 2);
            got = true;
        });
        EXPECT_GE(MemoryReserved(), most);
    }
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(MemoryReserved(), 0u);
}

// Two jobs that each hold their input's share and then wait for a texture
// that fits only alone: each gives back what it holds while it waits, so
// one goes ahead, then the other; neither waits for the other for ever.
TEST(MemoryBudget, JobsThatHoldSomeAndWaitForMoreDoNotWaitForEachOther) {
    ASSERT_EQ(MemoryReserved(), 0u);
    const std::uint64_t most = limits::kRunMemoryBase;
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0, done = 0;
    auto job = [&] {
        MemoryReservation input = MemoryReservation::Now(most / 3 * 2);
        {
            // Both hold their input before either asks for more.
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait(lock, [&] { return holding == 2; });
        }
        { MemoryReservation texture(most / 2); }
        std::lock_guard lock(mutex);
        ++done;
        changed.notify_all();
    };
    std::thread a(job), b(job);
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return done == 2; })) {
            ADD_FAILURE() << "the jobs wait for each other";
            std::_Exit(1); // the threads cannot be joined
        }
    }
    a.join();
    b.join();
    EXPECT_EQ(MemoryReserved(), 0u);
}
