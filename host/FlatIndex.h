// An index from keys to small values kept in one flat table (open
// addressing, linear probing): no allocation per entry. The mesh code uses
// it to number values (vertices, normals, coordinates) in the order they are
// first met, tens of thousands per mesh, where a node-based map spent most
// of its time allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

template <class Key, class Value, class Hash, class Equal = std::equal_to<Key>>
class FlatIndex {
public:
    // Room for `count` keys without growing.
    void reserve(std::size_t count) {
        if (count * 2 > slots_.size())
            Grow(count);
    }

    // The value held for `key`, or `value` entered for it when it has none;
    // the second member says whether it was entered.
    std::pair<Value, bool> Insert(const Key& key, Value value) {
        if ((size_ + 1) * 2 > slots_.size())
            Grow(size_ + 1);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Mix(Hash{}(key)) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.used) {
                slot.key = key;
                slot.value = value;
                slot.used = true;
                ++size_;
                return {value, true};
            }
            if (Equal{}(slot.key, key))
                return {slot.value, false};
        }
    }

    std::size_t size() const { return size_; }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };

    // The user's hash, its bits spread so that the low ones pick the slot.
    static std::size_t Mix(std::size_t h) {
        std::uint64_t x = h;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }

    // A table of a power of two at least twice `count` (and at least 16).
    void Grow(std::size_t count) {
        std::size_t buckets = 16;
        while (buckets < count * 2)
            buckets *= 2;
        std::vector<Slot> old(buckets);
        old.swap(slots_);
        size_ = 0;
        for (const Slot& slot : old)
            if (slot.used)
                Insert(slot.key, slot.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};
