// A resizable array of bits (selections, flags per vertex, face or edge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitArray {
public:
    BitArray() = default;
    explicit BitArray(int n) { SetSize(n); }

    int GetSize() const { return static_cast<int>(size_); }
    // Resizes; with save, bits below the new size keep their values and new
    // bits are clear; without, every bit is clear.
    void SetSize(int n, int save = 0);
    void Set(int i) {
        if (InRange(i))
            words_[Word(i)] |= Mask(i);
    }
    void Clear(int i) {
        if (InRange(i))
            words_[Word(i)] &= ~Mask(i);
    }
    void Set(int i, int v) { v ? Set(i) : Clear(i); }
    void SetAll();
    void ClearAll();
    // 0 for bits out of range.
    int operator[](int i) const { return InRange(i) && (words_[Word(i)] & Mask(i)) ? 1 : 0; }
    int NumberSet() const;
    bool AnyBitSet() const { return NumberSet() > 0; }
    bool IsEmpty() const { return NumberSet() == 0; }
    // Removes bit i, moving the later bits down by one.
    void Shift(int i);
    void DeleteSet(const BitArray& remove);

    BitArray& operator|=(const BitArray& o);
    BitArray& operator&=(const BitArray& o);
    BitArray operator~() const;
    bool operator==(const BitArray& o) const;
    bool operator!=(const BitArray& o) const { return !(*this == o); }

private:
    bool InRange(int i) const { return i >= 0 && static_cast<std::size_t>(i) < size_; }
    static std::size_t Word(int i) { return static_cast<std::size_t>(i) >> 6; }
    static std::uint64_t Mask(int i) { return std::uint64_t{1} << (static_cast<unsigned>(i) & 63u); }
    void Trim();
    std::size_t size_ = 0;
    std::vector<std::uint64_t> words_;
};
