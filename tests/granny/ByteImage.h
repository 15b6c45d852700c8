// A little-endian byte buffer for building Granny files and raw images in
// tests: append values, remember where they went, patch them later.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarnwick::test {

class ByteImage {
public:
    std::size_t size() const { return bytes.size(); }

    std::size_t u8(std::uint8_t v) {
        bytes.push_back(v);
        return bytes.size() - 1;
    }
    std::size_t u16(std::uint16_t v) {
        std::size_t at = bytes.size();
        u8(std::uint8_t(v));
        u8(std::uint8_t(v >> 8));
        return at;
    }
    std::size_t u32(std::uint32_t v) {
        std::size_t at = bytes.size();
        for (int i = 0; i < 4; ++i)
            u8(std::uint8_t(v >> (8 * i)));
        return at;
    }
    std::size_t i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    std::size_t f32(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    std::size_t zeros(std::size_t n) {
        std::size_t at = bytes.size();
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
    // The characters and a terminator, padded with zeros to 4 bytes.
    std::size_t str(const std::string& s) {
        std::size_t at = bytes.size();
        for (char c : s)
            u8(static_cast<std::uint8_t>(c));
        u8(0);
        while (bytes.size() % 4)
            u8(0);
        return at;
    }
    void set32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = std::uint8_t(v >> (8 * i));
    }
    std::uint32_t get32(std::size_t at) const {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(bytes[at + i]) << (8 * i);
        return v;
    }

    std::vector<std::uint8_t> bytes;
};

} // namespace tarnwick::test
