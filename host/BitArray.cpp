/*
 * Keeps bits packed 64 to a word and does the whole-array work on them. The rule that binds the
 * methods is that the unused high bits of the last word stay zero: counting and comparing read
 * whole words, so Trim runs after each step that could set those bits. Shift and DeleteSet move
 * single bits and end by shrinking the array with SetSize.
 */
#include "host/BitArray.h"

#include <bit>

void BitArray::SetSize(int n, int save) {
    std::size_t ns = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (!save) {
        words_.assign((ns + 63) / 64, 0);
        size_ = ns;
        return;
    }
    words_.resize((ns + 63) / 64, 0);
    size_ = ns;
    Trim();
}

// At size 70 there are two words and the mask keeps the low 6 bits (63). A multiple of 64 is
// skipped, as its mask would be 0 and wipe a full word.
void BitArray::Trim() {
    if (size_ % 64 && !words_.empty())
        words_.back() &= (std::uint64_t{1} << (size_ % 64)) - 1;
}

void BitArray::SetAll() {
    for (auto& w : words_)
        w = ~std::uint64_t{0};
    Trim();
}

void BitArray::ClearAll() {
    for (auto& w : words_)
        w = 0;
}

int BitArray::NumberSet() const {
    int n = 0;
    for (auto w : words_)
        n += std::popcount(w);
    return n;
}

void BitArray::Shift(int i) {
    if (!InRange(i))
        return;
    for (int k = i; k + 1 < GetSize(); ++k)
        Set(k, (*this)[k + 1]);
    SetSize(GetSize() - 1, 1);
}

void BitArray::DeleteSet(const BitArray& remove) {
    BitArray out(GetSize());
    int j = 0;
    for (int i = 0; i < GetSize(); ++i)
        if (!remove[i])
            out.Set(j++, (*this)[i]);
    out.SetSize(j, 1);
    *this = out;
}

BitArray& BitArray::operator|=(const BitArray& o) {
    for (std::size_t k = 0; k < words_.size() && k < o.words_.size(); ++k)
        words_[k] |= o.words_[k];
    Trim();
    return *this;
}

BitArray& BitArray::operator&=(const BitArray& o) {
    for (std::size_t k = 0; k < words_.size(); ++k)
        words_[k] &= k < o.words_.size() ? o.words_[k] : 0;
    return *this;
}

BitArray BitArray::operator~() const {
    BitArray r = *this;
    for (auto& w : r.words_)
        w = ~w;
    r.Trim();
    return r;
}

bool BitArray::operator==(const BitArray& o) const { return size_ == o.size_ && words_ == o.words_; }
