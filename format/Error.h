// Error: the one failure type of the libraries beneath the plug-ins (file
// formats, the Granny reader and runtime, the platform layer).
//
// An Error is a kind (what went wrong, one of a short list with a name for
// each), the place (as much of file, byte offset, packet, node and field as
// the failing code knows) and a message in words. A default Error is
// success. Functions that can fail return one; the type is [[nodiscard]], so
// every such result must be looked at.
//
//     tarnwick::Error e = NWN2::ReadMDBFile(stream, file);
//     if (!e)
//         std::fprintf(stderr, "%s\n", e.Describe().c_str());
//
// Its bool value is true on success, so code that tested a bool result
// (`if (!Read(...))`) reads the same with an Error.
//
// The plug-ins keep their own fixed messages for users ("Invalid File Header
// for file: %s") and print Describe() beneath them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarnwick {

enum class ErrorKind : std::uint8_t {
    None,          // success
    CannotOpen,    // a file or module could not be opened or created
    Truncated,     // the data ends inside a field
    WriteFailed,   // a write did not take all its bytes
    BadSignature,  // the file does not start with the signature its format has
    BadVersion,    // a version other than the one expected
    CountTooLarge, // a count more items than the bytes left can hold
    BadOffset,     // an offset or reference outside the data
    Overlapping,   // parts of the file named twice or lying inside one another
    NonFinite,     // a number that is infinite or not a number
    BadValue,      // a value outside what the format allows
    TooLarge,      // past a limit the format or this library sets
    Unsupported,   // well formed, but of a kind this library does not read
    Corrupt,       // compressed or encoded data that does not decode
    SystemError,   // the operating system refused a call
    Internal,      // a caller broke a rule of the interface (a null packet)
};

// The kind's name for users, lower case: "truncated", "count too large".
const char* ErrorKindName(ErrorKind kind);

// Where a failure happened, as far as the failing code knows it; every part
// is optional.
struct ErrorPlace {
    std::string file;                    // the path, or a label for memory
    std::optional<std::uint64_t> offset; // byte offset from the start of the data
    std::optional<std::uint32_t> packet; // index in the container's table
    std::string packetType;              // "SKIN"
    std::string node;                    // a named object: a mesh, a bone, a Granny structure
    std::string field;                   // the field being read or written: "Verts"
    std::optional<std::uint64_t> item;   // index of the item in a list (vertex 12)

    bool Empty() const;
    // "file X, byte N, packet 2 (SKIN), node "Crate", field Verts, item 12";
    // empty when nothing is known.
    std::string Text() const;
};

class [[nodiscard]] Error {
public:
    Error() = default; // success
    Error(ErrorKind kind, std::string message, ErrorPlace place = {})
        : kind_(kind), message_(std::move(message)), place_(std::move(place)) {}

    static Error Success() { return Error(); }

    bool Ok() const { return kind_ == ErrorKind::None; }
    bool Failed() const { return kind_ != ErrorKind::None; }
    // True on success.
    explicit operator bool() const { return Ok(); }

    ErrorKind Kind() const { return kind_; }
    const char* KindName() const { return ErrorKindName(kind_); }
    const std::string& Message() const { return message_; }
    const ErrorPlace& Place() const { return place_; }
    ErrorPlace& Place() { return place_; }

    // Fills parts of the place the failing code did not know (a caller
    // further up knows the file name or the packet); parts already set stay.
    Error& InFile(const std::string& file);
    Error& AtOffset(std::uint64_t offset);
    Error& InPacket(std::uint32_t index, const std::string& type);
    Error& InNode(const std::string& node);
    Error& InField(const std::string& field);

    // For users: "truncated: the data ends inside a 4-byte field" and, when
    // a place is known, a second line "at file X, byte 120, packet 0 (RIGD),
    // field Verts". Success gives "ok".
    std::string Describe() const;
    // The same on one line, the place after a comma.
    std::string DescribeLine() const;

private:
    ErrorKind kind_ = ErrorKind::None;
    std::string message_;
    ErrorPlace place_;
};

// The failure of an export or import run, raised inside the run and caught
// at the plug-in's entry: a std::runtime_error whose what() is the one
// message the user sees, carrying beneath it the Error (its kind and place,
// that message as its message) for the program and the tests.
class RunError : public std::runtime_error {
public:
    RunError(ErrorKind kind, const std::string& message, ErrorPlace place = {})
        : std::runtime_error(message), failure_(kind, message, std::move(place)) {}
    // The user's message over a cause whose kind and place it keeps.
    RunError(const std::string& message, const Error& cause)
        : std::runtime_error(message), failure_(cause.Kind(), message, cause.Place()) {}

    const Error& Failure() const noexcept { return failure_; }

private:
    Error failure_;
};

// A value or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    // A success passed here (a caller's slip) becomes an Internal error, so
    // a Result always holds a value or a failure.
    Result(Error error) : error_(std::move(error)) {
        if (error_.Ok())
            error_ = Error(ErrorKind::Internal, "no value and no error");
    }

    bool Ok() const { return value_.has_value(); }
    explicit operator bool() const { return Ok(); }
    // Success when there is a value.
    const Error& error() const { return error_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }

private:
    std::optional<T> value_;
    Error error_;
};

} // namespace tarnwick
