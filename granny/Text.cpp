// Text: the reader's owned string buffer.
#include <cstring>
#include <utility>

#include "granny/GR2Types.h"

namespace NWN2 {

Text& Text::operator=(const Text& other) {
    if (this != &other) {
        Text copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Text::Text(Text&& other) noexcept : capacity_(other.capacity_), buffer_(other.buffer_) {
    other.capacity_ = 0;
    other.buffer_ = nullptr;
}

Text& Text::operator=(Text&& other) noexcept {
    if (this != &other) {
        delete[] buffer_;
        capacity_ = std::exchange(other.capacity_, 0);
        buffer_ = std::exchange(other.buffer_, nullptr);
    }
    return *this;
}

std::size_t Text::length() const { return buffer_ ? std::strlen(buffer_) : 0; }

void Text::Clear() {
    delete[] buffer_;
    buffer_ = nullptr;
    capacity_ = 0;
}

// A joined length of 0 empties the text. Otherwise a buffer too small for
// the joined text and its terminator is replaced by a zero-filled one of the
// larger of (joined length + 1) and 1.5 times the old capacity, each rounded
// up to a multiple of 4, keeping the old characters.
void Text::Append(const char* s) {
    std::size_t old = length();
    std::size_t add = s ? std::strlen(s) : 0;
    std::size_t joined = old + add;
    if (joined == 0) {
        Clear();
        return;
    }
    if (joined >= capacity_) {
        std::size_t need = (joined + 1 + 3) & ~std::size_t(3);
        std::size_t grown = ((std::size_t(capacity_) * 3 / 2) + 3) & ~std::size_t(3);
        std::size_t cap = need > grown ? need : grown;
        char* fresh = new char[cap]();
        if (buffer_)
            std::memcpy(fresh, buffer_, old);
        delete[] buffer_;
        buffer_ = fresh;
        capacity_ = static_cast<std::uint32_t>(cap);
    }
    std::memcpy(buffer_ + old, s, add);
    buffer_[joined] = 0;
}

} // namespace NWN2
