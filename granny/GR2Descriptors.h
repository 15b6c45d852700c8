// The descriptor family: one VTYPE specialisation per member kind. Leaf
// kinds read and write exactly their stored bytes; Text, GR2Array and
// ValuePtr follow a reference in the raw file (remember the position, seek
// to the target, read it, seek back).
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include "granny/GR2Types.h"

namespace NWN2 {

// Stored bytes moved as they are.
template <typename T>
class LeafType : public TYPE {
public:
    // True only when the whole value arrives. The bytes go straight into the object at `v`, so T's
    // layout in memory has to be its layout in the file, byte order and padding included.
    bool read(FileStream& s, void* v) const override { return s.Read(v, sizeof(T), 1) == 1; }
    bool write(FileStream& s, const void* v) const override { return s.Write(v, sizeof(T), 1) == 1; }
    int size(FileStream&, const void*) const override { return static_cast<int>(sizeof(T)); }
    int stored() const override { return static_cast<int>(sizeof(T)); }
};

// One line "name: text\n" at the writer's indent.
void DumpText(DumpWriter& w, const char* name, const char* text);

// The stream argument of setCount goes unused here and in the other integer kinds: the count
// changes in memory only, and reaches a file only through a later write.
template <>
class VTYPE<std::uint8_t> : public LeafType<std::uint8_t> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
    // The cast keeps the low 8 bits: a count of 300 is stored as 44, and getCount then returns 44.
    // Callers have to stay within 0 to 255.
    void setCount(FileStream&, void* v, int count) const override {
        *static_cast<std::uint8_t*>(v) = static_cast<std::uint8_t>(count);
    }
    int getCount(const void* v) const override { return *static_cast<const std::uint8_t*>(v); }
};

template <>
class VTYPE<std::uint16_t> : public LeafType<std::uint16_t> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
    // Keeps the low 16 bits: 70000 is stored as 4464.
    void setCount(FileStream&, void* v, int count) const override {
        *static_cast<std::uint16_t*>(v) = static_cast<std::uint16_t>(count);
    }
    int getCount(const void* v) const override { return *static_cast<const std::uint16_t*>(v); }
};

template <>
class VTYPE<std::int16_t> : public LeafType<std::int16_t> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
    // The range ends at 32767. A count of 40000 is stored as -25536, and getCount hands that
    // negative number back, since the value is sign-extended to int.
    void setCount(FileStream&, void* v, int count) const override {
        *static_cast<std::int16_t*>(v) = static_cast<std::int16_t>(count);
    }
    int getCount(const void* v) const override { return *static_cast<const std::int16_t*>(v); }
};

template <>
class VTYPE<std::int32_t> : public LeafType<std::int32_t> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
    void setCount(FileStream&, void* v, int count) const override { *static_cast<std::int32_t*>(v) = count; }
    int getCount(const void* v) const override { return *static_cast<const std::int32_t*>(v); }
};

// The file's "unsigned long": 32 bits.
template <>
class VTYPE<std::uint32_t> : public LeafType<std::uint32_t> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

template <>
class VTYPE<float> : public LeafType<float> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

// The file's "void*": a raw 32-bit value that is never followed.
template <>
class VTYPE<RawPointer> : public LeafType<RawPointer> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

template <>
class VTYPE<PropertyType> : public LeafType<PropertyType> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

// Moved in one piece of sizeof(Point3) bytes, as are the quaternion and matrix kinds below. Adding
// or reordering members in such a struct changes what is read from the file and shifts every field
// after it.
template <>
class VTYPE<Point3> : public LeafType<Point3> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

template <>
class VTYPE<Quat> : public LeafType<Quat> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

template <>
class VTYPE<RHMatrix3> : public LeafType<RHMatrix3> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

template <>
class VTYPE<RHMatrix4> : public LeafType<RHMatrix4> {
public:
    void dump(DumpWriter& w, const char* name, const void* v) const override;
};

// A fixed array of 32-bit integers, read one at a time.
template <std::size_t N>
class VTYPE<std::array<std::int32_t, N>> : public TYPE {
public:
    // Stops at the first element that fails; those before it have already been overwritten in the
    // caller's array.
    bool read(FileStream& s, void* v) const override {
        auto& a = *static_cast<std::array<std::int32_t, N>*>(v);
        for (auto& e : a)
            if (!s.Get(e))
                return false;
        return true;
    }
    bool write(FileStream& s, const void* v) const override {
        for (auto e : *static_cast<const std::array<std::int32_t, N>*>(v))
            if (!s.Put(e))
                return false;
        return true;
    }
    void dump(DumpWriter& w, const char* name, const void* v) const override {
        const auto& a = *static_cast<const std::array<std::int32_t, N>*>(v);
        DumpArrayHeading(w, name, N);
        DumpIndent in(w);
        VTYPE<std::int32_t> element;
        for (std::size_t i = 0; i < N; ++i) {
            // Wide enough for any index: a 64-bit number has at most 20 digits, which with two
            // brackets and the terminator makes 23 characters.
            char label[32];
            std::snprintf(label, sizeof label, "[%zu]", i);
            element.dump(w, label, &a[i]);
        }
    }
    // The elements lie inline, with no count or offset before them, so N = 3 takes 12 bytes both
    // here and in stored.
    int size(FileStream&, const void*) const override { return static_cast<int>(4 * N); }
    int stored() const override { return static_cast<int>(4 * N); }
};

// A reference to a zero-terminated string, read in 4-byte groups.
template <>
class VTYPE<Text> : public TYPE {
public:
    bool read(FileStream& s, void* v) const override;
    // Reports failure and leaves the stream alone, whereas the array and pointer kinds call
    // NotFinished, which does not return.
    bool write(FileStream& s, const void* v) const override { return false; }
    void dump(DumpWriter& w, const char* name, const void* v) const override;
    int size(FileStream&, const void*) const override { return 4; }
    int stored() const override { return 4; }
};

// "Not finished": the composite kinds have no writer, since nothing in the
// system writes Granny data.
[[noreturn]] void NotFinished();

// An element count, then the offset of the first element.
template <typename T>
class VTYPE<GR2Array<T>> : public TYPE {
public:
    // Count and offset are both consumed before either is judged, so every successful early return
    // leaves the stream just past the 8-byte reference, ready for the next member.
    bool read(FileStream& s, void* v) const override {
        auto& a = *static_cast<GR2Array<T>*>(v);
        std::int32_t count = 0;
        std::uint32_t offset = 0;
        if (!s.Get(count) || !s.Get(offset))
            return false;
        // Tested before the count: with a zero offset the array keeps its present contents
        // whatever the count says. A zero count with a real offset empties it instead.
        if (offset == 0)
            return true;
        // Has to precede the unsigned casts below, where -1 would turn into 18446744073709551615.
        if (count < 0)
            return false; // a count no array can have
        if (count == 0) {
            a.clear();
            return true;
        }
        // Both factors are widened before multiplying: 2^30 elements of 4 bytes make 2^32, which
        // 32 bits cannot hold. The guard lives until this function returns, so it spans the nested
        // reads of the elements too.
        ReadGuard guard(s, static_cast<std::uint64_t>(count),
                        static_cast<std::uint64_t>(count) * ElementBytes<T>::value);
        if (!guard)
            return false;
        const VTYPE<T>& element = Element();
        return AtOffset(s, offset, [&] {
            // Asked before the resize, so that a refused count allocates nothing and leaves the
            // old contents in place. It goes by the stored size of an element, which can differ
            // from its size in memory.
            if (!s.CanHold(static_cast<std::uint64_t>(count), static_cast<std::uint64_t>(element.stored())))
                return false;
            // Old elements must not survive the resize: an element whose own reference has a zero
            // offset is left as it stands by its read, and would otherwise show stale data.
            a.clear();
            a.resize(static_cast<std::size_t>(count));
            // Elements follow one another in the file, so each read has to end exactly at the
            // start of the next element. After a failure the array keeps its full length, with the
            // remaining elements unread.
            for (auto& e : a)
                if (!element.read(s, &e))
                    return false;
            return true;
        });
    }
    // NotFinished is declared noreturn, which is why no value is returned here.
    bool write(FileStream&, const void*) const override { NotFinished(); }
    void dump(DumpWriter& w, const char* name, const void* v) const override {
        const auto& a = *static_cast<const GR2Array<T>*>(v);
        DumpArrayHeading(w, name, a.size());
        DumpIndent in(w);
        const VTYPE<T>& element = Element();
        for (std::size_t i = 0; i < a.size(); ++i) {
            char label[32];
            std::snprintf(label, sizeof label, "[%zu]", i);
            element.dump(w, label, &a[i]);
        }
    }
    int size(FileStream&, const void*) const override { return 16; }
    // The count and the offset, four bytes each. When arrays are themselves elements, the CanHold
    // test of the outer array uses this figure and not the 16 of size.
    int stored() const override { return 8; }

private:
    // One shared descriptor per element type, built on first use.
    static const VTYPE<T>& Element() {
        static const VTYPE<T> element;
        return element;
    }
};

// "name *: <NULL>\n", or "name *:\n" and the target one level deeper.
void DumpPointerHeading(DumpWriter& w, const char* name, bool null);

// The offset of one structure.
template <typename T>
class VTYPE<ValuePtr<T>> : public TYPE {
public:
    bool read(FileStream& s, void* v) const override {
        auto& p = *static_cast<ValuePtr<T>*>(v);
        std::uint32_t offset = 0;
        if (!s.Get(offset))
            return false;
        if (offset == 0)
            return true;
        // Held while the target is read, so structures that lead to further structures stack one
        // guard per level.
        ReadGuard guard(s);
        if (!guard)
            return false;
        // An existing object is read into again, not replaced. A new one belongs to `p` before its
        // read starts, so a failed read leaks nothing but leaves `p` pointing at a partly filled
        // object.
        if (!p)
            p.reset(new T());
        return AtOffset(s, offset, [&] { return Target().read(s, p.get()); });
    }
    bool write(FileStream&, const void*) const override { NotFinished(); }
    // The target is dumped under the same name as its heading; a null pointer gets the heading
    // alone.
    void dump(DumpWriter& w, const char* name, const void* v) const override {
        const auto& p = *static_cast<const ValuePtr<T>*>(v);
        DumpPointerHeading(w, name, !p);
        if (p) {
            DumpIndent in(w);
            Target().dump(w, name, p.get());
        }
    }
    int size(FileStream&, const void*) const override { return 4; }
    int stored() const override { return 4; }

private:
    static const VTYPE<T>& Target() {
        static const VTYPE<T> target;
        return target;
    }
};

} // namespace NWN2
