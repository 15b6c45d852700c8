// Basic types of the host interface: integer and handle aliases, times and
// intervals, the host's string type, class and interface identities.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using BOOL = int;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using TCHAR = char;
using MCHAR = char;
#ifndef _T
#define _T(x) x
#endif
#ifndef _M
#define _M(x) x
#endif

// Window handles. A host window is an object of the application's UI (a
// dialog, a control, the main window); plug-ins only pass the handles on.
struct HostWindow;
using HWND = HostWindow*;
// A module handle: the plug-in library as the platform layer loaded it.
using HINSTANCE = void*;
using HMODULE = void*;

// Time in ticks: 4800 a second, 160 a frame.
using TimeValue = int;
inline constexpr int TIME_TICKSPERSEC = 4800;
inline constexpr TimeValue TIME_NegInfinity = INT32_MIN;
inline constexpr TimeValue TIME_PosInfinity = INT32_MAX;

// A closed interval of time.
class Interval {
public:
    constexpr Interval() : start_(TIME_NegInfinity), end_(TIME_NegInfinity) {} // empty
    constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    void SetStart(TimeValue s) { start_ = s; }
    void SetEnd(TimeValue e) { end_ = e; }
    void Set(TimeValue s, TimeValue e) {
        start_ = s;
        end_ = e;
    }
    void SetInfinite() {
        start_ = TIME_NegInfinity;
        end_ = TIME_PosInfinity;
    }
    void SetEmpty() { start_ = end_ = TIME_NegInfinity; }
    void SetInstant(TimeValue t) { start_ = end_ = t; }
    constexpr bool Empty() const { return start_ == TIME_NegInfinity && end_ == TIME_NegInfinity; }
    constexpr TimeValue Duration() const { return end_ - start_ + 1; }
    constexpr bool InInterval(TimeValue t) const { return !Empty() && t >= start_ && t <= end_; }
    // Intersection.
    Interval& operator&=(const Interval& o) {
        if (Empty() || o.Empty() || o.start_ > end_ || o.end_ < start_) {
            SetEmpty();
            return *this;
        }
        start_ = start_ > o.start_ ? start_ : o.start_;
        end_ = end_ < o.end_ ? end_ : o.end_;
        return *this;
    }
    constexpr bool operator==(const Interval& o) const { return start_ == o.start_ && end_ == o.end_; }

private:
    TimeValue start_;
    TimeValue end_;
};
inline constexpr Interval FOREVER{TIME_NegInfinity, TIME_PosInfinity};
inline constexpr Interval NEVER{};

// The host's string: an owned, NUL-terminated text.
class CStr {
public:
    CStr() = default;
    CStr(const char* s) : s_(s ? s : "") {}
    CStr(std::string s) : s_(std::move(s)) {}
    CStr(std::string_view s) : s_(s) {}

    const char* data() const { return s_.c_str(); }
    const char* c_str() const { return s_.c_str(); }
    operator const char*() const { return s_.c_str(); }
    const std::string& str() const { return s_; }
    std::string& str() { return s_; }
    int Length() const { return static_cast<int>(s_.size()); }
    int length() const { return Length(); }
    bool isNull() const { return s_.empty(); }
    void Resize(int n) { s_.resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }
    char& operator[](int i) { return s_[static_cast<std::size_t>(i)]; }
    char operator[](int i) const { return s_[static_cast<std::size_t>(i)]; }

    CStr& operator=(const char* s) {
        s_ = s ? s : "";
        return *this;
    }
    CStr& operator+=(const CStr& o) {
        s_ += o.s_;
        return *this;
    }
    CStr& operator+=(const char* s) {
        if (s)
            s_ += s;
        return *this;
    }
    CStr operator+(const CStr& o) const { return CStr(s_ + o.s_); }
    bool operator==(const CStr& o) const { return s_ == o.s_; }
    bool operator==(const char* o) const { return o && s_ == o; }
    bool operator<(const CStr& o) const { return s_ < o.s_; }

    // Index of the first / last occurrence of c, or -1.
    int first(char c) const;
    int last(char c) const;
    // Characters [start, start + count); count < 0 means to the end.
    CStr Substr(int start, int count) const;
    CStr& toUpper();
    CStr& toLower();
    // Replaces the content with printf-style formatted text of any length.
    int printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int vprintf(const char* format, std::va_list args);

private:
    std::string s_;
};
using TSTR = CStr;
using MSTR = CStr;
using WStr = CStr;

// The identity of a plug-in class: two 32-bit words.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    void SetPartA(ULONG a) { a_ = a; }
    void SetPartB(ULONG b) { b_ = b; }
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Class_ID& o) const { return !(*this == o); }
    constexpr bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    ULONG a_ = 0xffffffffu;
    ULONG b_ = 0xffffffffu;
};

// The super class of a plug-in class (geometry, helper, exporter, ...).
using SClass_ID = ULONG;

// The identity of a published function interface.
class Interface_ID {
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
    constexpr bool operator!=(const Interface_ID& o) const { return !(*this == o); }
    constexpr bool operator<(const Interface_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    ULONG a_ = 0;
    ULONG b_ = 0;
};

// Host time helpers: ticks per frame is fixed at 160 (30 frames a second).
int GetTicksPerFrame();
inline constexpr int kTicksPerFrame = 160;
