/*
 * Implements the string searches, slices, case changes and formatting of CStr, plus the
 * ticks-per-frame getter. Formatting goes through vprintf, which replaces the content and returns
 * the length, or a negative value on failure.
 */
#include "host/MaxTypes.h"
#include "format/NoCase.h"

#include <cctype>
#include <cstdio>
#include <vector>

int CStr::first(char c) const {
    auto p = s_.find(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

int CStr::last(char c) const {
    auto p = s_.rfind(c);
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

CStr CStr::Substr(int start, int count) const {
    if (start < 0)
        start = 0;
    if (static_cast<std::size_t>(start) >= s_.size())
        return CStr();
    std::size_t n = count < 0 ? std::string::npos : static_cast<std::size_t>(count);
    return CStr(s_.substr(static_cast<std::size_t>(start), n));
}

CStr& CStr::toUpper() {
    for (auto& c : s_)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    return *this;
}

CStr& CStr::toLower() {
    for (auto& c : s_)
        c = tarnwick::LowerAscii(c);
    return *this;
}

int CStr::printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

int CStr::vprintf(const char* format, std::va_list args) {
    if (!format) {
        s_.clear();
        return 0;
    }
    // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
    // writing pass.
    std::va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
        return n;
    }
    // One extra byte holds the terminating NUL: "abc" measures 3 and needs 4.
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    s_.assign(buf.data(), static_cast<std::size_t>(n));
    return n;
}

int GetTicksPerFrame() { return kTicksPerFrame; }
