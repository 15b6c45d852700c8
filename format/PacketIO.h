// Field-by-field reading and writing helpers shared by the packet code.
// Every helper moves whole fields and reports false on a short read/write.
#pragma once

#include "format/FileStream.h"
#include "format/Vectors.h"

#include <bit>
#include <cstdint>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the game's files are little-endian and are read field by field in place");

namespace NWN2::io {

[[nodiscard]] inline bool Get(FileStream& s, void* field, size_t size) { return s.Read(field, size, 1) == 1; }
[[nodiscard]] inline bool Put(FileStream& s, const void* field, size_t size) { return s.Write(field, size, 1) == 1; }
template <typename T>
[[nodiscard]] TARNWICK_INLINE bool Get(FileStream& s, T& value) {
    return s.Get(value);
}
template <typename T>
[[nodiscard]] TARNWICK_INLINE bool Put(FileStream& s, const T& value) {
    return s.Put(value);
}

// A fixed name field of `width` bytes read into a buffer of width + 1 whose
// last character stays NUL. The field's bytes are kept as they are (bytes
// after the first NUL included) so a rewrite gives the same bytes.
[[nodiscard]] inline bool GetName(FileStream& s, char* name, size_t width) {
    name[width] = '\0';
    return s.Read(name, width, 1) == 1;
}
[[nodiscard]] inline bool PutName(FileStream& s, const char* name, size_t width) {
    return s.Write(name, width, 1) == 1;
}

// Fills `list` with `count` items read by readOne(stream, item). The count
// is first checked against the bytes left in the stream (each item takes at
// least minBytes), so a count the file cannot hold fails before anything is
// allocated; when the stream's size is unknown the list grows as items
// arrive instead. The list holds the items read before a failure.
template <typename T, typename ReadOne>
[[nodiscard]] bool GetList(FileStream& s, std::vector<T>& list, uint64_t count, uint64_t minBytes, ReadOne readOne) {
    list.clear();
    if (!s.CanHold(count, minBytes))
        return false;
    // Storage for the whole count only once the file is known to hold it;
    // each item is appended and read in place.
    if (s.Size() >= 0)
        list.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        T& item = list.emplace_back();
        if (!readOne(s, item)) {
            list.pop_back();
            s.NoteItem(i);
            return false;
        }
    }
    return true;
}

// `count` raw bytes, checked against the bytes left first; read in one piece
// when the stream's size is known, in pieces otherwise.
[[nodiscard]] inline bool GetBytes(FileStream& s, std::vector<uint8_t>& bytes, uint64_t count) {
    bytes.clear();
    if (!s.CanHold(count, 1))
        return false;
    if (s.Size() >= 0) {
        bytes.resize(static_cast<size_t>(count));
        return count == 0 || s.Read(bytes.data(), bytes.size(), 1) == 1;
    }
    uint8_t piece[4096];
    while (count > 0) {
        size_t take = count < sizeof piece ? static_cast<size_t>(count) : sizeof piece;
        if (s.Read(piece, take, 1) != 1)
            return false;
        bytes.insert(bytes.end(), piece, piece + take);
        count -= take;
    }
    return true;
}

// Packet sizes are summed in 64 bits and reported as -1 when they do not fit
// the container's 32-bit sizes.
inline int32_t CheckedSize(uint64_t size) { return size > 0x7fffffffull ? -1 : static_cast<int32_t>(size); }

} // namespace NWN2::io
