// printf-style formatting into a string of any length. Every error message
// of the plug-ins is built with these.
#pragma once

#include <cstdarg>
#include <string>

#if defined(__GNUC__) || defined(__clang__)
#define TARNWICK_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TARNWICK_PRINTF(fmt, args)
#endif

// The whole formatted text, however long: one pass into a 512-character local
// buffer, and a second, exactly sized pass only when the text is longer.
std::string FormatStdText(const char* format, ...) TARNWICK_PRINTF(1, 2);
std::string VFormatStdText(const char* format, std::va_list args);

// The host string form of the same text. Without the host SDK the host string
// is the standard string, so this is FormatStdText under the other name.
std::string FormatText(const char* format, ...) TARNWICK_PRINTF(1, 2);
