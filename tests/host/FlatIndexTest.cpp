// The flat index numbers keys in the order first met, finds every key again
// after growing, and keeps keys apart whose hashes all collide.
#include "host/FlatIndex.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Same {
    std::size_t operator()(std::uint32_t) const { return 42; } // every key collides
};
struct Spread {
    std::size_t operator()(std::uint32_t k) const { return k; }
};

template <class Hash>
void NumbersInFirstMetOrder(std::size_t reserved) {
    FlatIndex<std::uint32_t, int, Hash> index;
    index.reserve(reserved);
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        const auto [value, entered] = index.Insert(std::uint32_t(i) * 7919u, i);
        ASSERT_TRUE(entered) << i;
        ASSERT_EQ(value, i);
    }
    EXPECT_EQ(index.size(), std::size_t(count));
    for (int i = count - 1; i >= 0; --i) {
        const auto [value, entered] = index.Insert(std::uint32_t(i) * 7919u, -1);
        ASSERT_FALSE(entered) << i;
        ASSERT_EQ(value, i);
    }
    EXPECT_EQ(index.size(), std::size_t(count));
    // The key 0 is a key like any other.
    EXPECT_EQ(index.Insert(0u, 99).first, 0);
}

TEST(FlatIndex, NumbersKeysInFirstMetOrderThroughGrowthAndCollisions) {
    for (std::size_t reserved : {0, 10, 5000}) {
        SCOPED_TRACE(reserved);
        NumbersInFirstMetOrder<Spread>(reserved);
        NumbersInFirstMetOrder<Same>(reserved);
    }
}

} // namespace
