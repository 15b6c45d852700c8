/*
 * Converts strings between code page 1252 and UTF-8, with one table serving both directions. Going
 * out, each byte becomes a code point that AppendUtf8 encodes; coming back, each sequence is
 * decoded and ByteOf searches the same table in reverse. The table's entries are distinct and lie
 * outside the ranges that map directly, which is what makes the round trip from bytes exact.
 */
#include "gltf/CodePage.h"

#include <cstdint>

namespace tarnwick::gltf {

namespace {

// Unicode code points of bytes 0x80..0x9F; the rest of the code page is
// Latin-1, byte = code point.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to three bytes, enough for code points up to 0xFFFF; the table's largest is 0x2122.
// For example, 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Returns -1 when no byte stands for c. Code points 0x80 to 0x9F must go through the table: 0x81
// is found there, 0x80 is not.
int ByteOf(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

std::string Cp1252ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        if (b < 0x80)
            out += char(b);
        else
            AppendUtf8(out, b < 0xA0 ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string Utf8ToCp1252(const std::string& utf8, bool* lossy) {
    std::string out;
    out.reserve(utf8.size());
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        char32_t c = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        }
        // The length is tested first so that the loop never reads past the end of the string.
        bool valid = len > 0 && i + len <= n;
        for (std::size_t k = 1; valid && k < len; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        const int byte = valid ? ByteOf(c) : -1;
        if (byte < 0) {
            out += '?';
            // Only ever set to true, so the caller must clear it beforehand.
            if (lossy)
                *lossy = true;
            // An unmappable character is skipped whole and gives one '?'; a malformed one advances
            // a single byte, so a trailing E2 82 gives two.
            i += valid ? len : 1;
            continue;
        }
        out += char(byte);
        i += len;
    }
    return out;
}

} // namespace tarnwick::gltf
