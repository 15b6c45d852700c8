/*
 * Formats printf-style text with vsnprintf, first into a stack buffer and, when that is too small,
 * again into a string of the measured length. The variadic functions only open and close the
 * argument list around VFormatStdText.
 */
#include "format/FormatText.h"

#include <cstdio>

std::string VFormatStdText(const char* format, std::va_list args) {
    char local[512];
    std::va_list again;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(local, sizeof local, format, args);
    if (length < 0) {
        va_end(again);
        return std::string();
    }
    // 511 characters still fit beside the NUL; 512 need the second pass.
    if (static_cast<size_t>(length) < sizeof local) {
        va_end(again);
        return std::string(local, static_cast<size_t>(length));
    }
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string FormatStdText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = VFormatStdText(format, args);
    va_end(args);
    return text;
}

std::string FormatText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = VFormatStdText(format, args);
    va_end(args);
    return text;
}
