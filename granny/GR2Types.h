// The reflection types under the Granny reader: the stateless type
// descriptors (TYPE and VTYPE<T>), the field tables that describe each
// structure (FieldDesc rows), the value and container types the tables use
// (Text, GR2Array, ValuePtr, Quat, RHMatrix3, RHMatrix4, ...), and the
// generic routines that read, dump, measure and default-initialise a
// structure by walking its table.
//
// Safe on untrusted data: every reference reader checks its target against
// the bytes the stream holds, refuses counts that cannot fit, and stops at a
// nesting depth and a work budget (GR2Limits.h), so reference cycles and
// multiplied sharing end in a failed read instead of endless recursion.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/DumpWriter.h"
#include "format/FileStream.h"
#include "format/Vectors.h"

namespace NWN2 {

// ---------------------------------------------------------------------------
// Value types

// Rotation as (x, y, z, w).
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};

// Three rows of three floats.
struct RHMatrix3 {
    float m[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

// Four rows of four floats.
struct RHMatrix4 {
    float m[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
};

// Four rows of three floats (three axes, then the translation), as the
// curve decoders hand out 3x3 controls; the translation row stays zero.
struct Matrix3 {
    Point3 rows[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
};

// A pointer member whose target is never followed: its raw 32-bit value.
struct RawPointer {
    std::uint32_t value = 0;
};

// Member kinds of a Granny property list.
enum PropertyType : std::int32_t {
    PropertyType_None = 0,
    PropertyType_ArrayReference = 3,
    PropertyType_Text = 8,
    PropertyType_Real32 = 10,
    PropertyType_Int32 = 19,
};

// An owned, growable, zero-terminated character buffer. Empty: no buffer and
// capacity 0.
class Text {
public:
    Text() = default;
    explicit Text(const char* s) { Append(s); }
    Text(const Text& other) { Append(other.c_str()); }
    Text& operator=(const Text& other);
    Text(Text&& other) noexcept;
    Text& operator=(Text&& other) noexcept;
    ~Text() { delete[] buffer_; }

    // Appends `s` (see the growth rule in Text.cpp).
    void Append(const char* s);
    void Clear();
    const char* c_str() const { return buffer_ ? buffer_ : ""; }
    std::size_t length() const;
    bool empty() const { return !buffer_ || buffer_[0] == 0; }
    std::uint32_t capacity() const { return capacity_; }

private:
    std::uint32_t capacity_ = 0;
    char* buffer_ = nullptr;
};

// A growable array; elements are value-initialised on resize.
template <typename T>
using GR2Array = std::vector<T>;

// An owning pointer with value semantics: it starts out holding a fresh T,
// copying clones the pointee (through its clone() when T has one, so that
// polymorphic curves copy whole), destroying deletes it.
template <typename T>
class ValuePtr;

// Memory one array element takes: the element, and for a reference the
// object it holds as well.
template <typename T>
struct ElementBytes {
    static constexpr std::uint64_t value = sizeof(T);
};
template <typename T>
struct ElementBytes<ValuePtr<T>> {
    static constexpr std::uint64_t value = sizeof(ValuePtr<T>) + sizeof(T);
};

template <typename T>
class ValuePtr {
public:
    ValuePtr() : p_(new T()) {}
    explicit ValuePtr(T* p) : p_(p) {}
    ValuePtr(const ValuePtr& o) : p_(o.p_ ? Clone(*o.p_) : nullptr) {}
    ValuePtr& operator=(const ValuePtr& o) {
        if (this != &o)
            p_.reset(o.p_ ? Clone(*o.p_) : nullptr);
        return *this;
    }
    ValuePtr(ValuePtr&&) noexcept = default;
    ValuePtr& operator=(ValuePtr&&) noexcept = default;

    T* get() const { return p_.get(); }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_.get(); }
    explicit operator bool() const { return p_ != nullptr; }
    void reset(T* p) { p_.reset(p); }

private:
    static T* Clone(const T& v) {
        if constexpr (requires { v.clone(); })
            return v.clone();
        else
            return new T(v);
    }
    std::unique_ptr<T> p_;
};

// ---------------------------------------------------------------------------
// Descriptors and field tables

// The abstract base of every type descriptor; descriptors hold no data.
class TYPE {
public:
    virtual ~TYPE() = default;
    [[nodiscard]] virtual bool read(FileStream& s, void* value) const = 0;
    [[nodiscard]] virtual bool write(FileStream& s, const void* value) const = 0;
    virtual void dump(DumpWriter& w, const char* name, const void* value) const = 0;
    virtual int size(FileStream& s, const void* value) const = 0;
    virtual void setCount(FileStream& s, void* value, int count) const {}
    virtual int getCount(const void* value) const { return 0; }
    // Bytes one value occupies in the raw file (a lower bound for what an
    // array of them needs before it is allocated).
    virtual int stored() const = 0;
};

// The descriptor of member type T. The primary template describes a
// structure with a field table (S::Fields(), S::TypeName); the other kinds
// are specialisations (GR2Reflection.cpp, GR2Reader.h).
template <typename T>
class VTYPE;

// One row of a field table; a row with a null name ends the table.
struct FieldDesc {
    const char* name = nullptr;
    std::int32_t offset = 0;
    TYPE* type = nullptr;
    const char* label = nullptr;
    unsigned char* defaultValue = nullptr;
    std::int32_t defaultSize = 0;
    std::int32_t countOffset = 0;
    TYPE* countType = nullptr;
};

// Owns the rows of one static field table and frees each row's descriptor
// and default bytes at program exit.
class FieldTable {
public:
    FieldTable(std::initializer_list<FieldDesc> rows);
    ~FieldTable();
    FieldTable(const FieldTable&) = delete;
    FieldTable& operator=(const FieldTable&) = delete;
    const FieldDesc* first() const { return rows_.data(); }

private:
    std::vector<FieldDesc> rows_;
};

// A row for the member at `offset`; the descriptor is owned by the table.
FieldDesc Row(const char* name, std::int32_t offset, TYPE* type);
// A row whose member default-initialises to the 32-bit value `value`.
FieldDesc RowDefault32(const char* name, std::int32_t offset, TYPE* type, std::int32_t value);

// Generic routines over a field table and a structure's base address.
[[nodiscard]] bool ReadStruct(const FieldDesc* table, FileStream& s, void* base);
void DumpStruct(const FieldDesc* table, const char* typeName, DumpWriter& w, const char* label, const void* base);
int SizeStruct(const FieldDesc* table, FileStream& s, const void* base);
void DefaultStruct(const FieldDesc* table, void* base);
int StoredStruct(const FieldDesc* table);
[[nodiscard]] bool WriteStruct(const FieldDesc* table, FileStream& s, const void* base);

// The row for member `member` of structure `S`, its descriptor chosen by the
// member's declared type.
#define GR2_OFFSET(S, member)                                                                                          \
    ([]() {                                                                                                            \
        _Pragma("GCC diagnostic push") _Pragma(                                                                        \
            "GCC diagnostic ignored \"-Winvalid-offsetof\"") return static_cast<std::int32_t>(offsetof(S, member));    \
        _Pragma("GCC diagnostic pop")                                                                                  \
    }())
#define GR2_ROW(S, member) ::NWN2::Row(#member, GR2_OFFSET(S, member), new ::NWN2::VTYPE<decltype(S::member)>())
#define GR2_ROW_DEFAULT0(S, member)                                                                                    \
    ::NWN2::RowDefault32(#member, GR2_OFFSET(S, member), new ::NWN2::VTYPE<decltype(S::member)>(), 0)

// ---------------------------------------------------------------------------
// Reading limits

// The reading budget travels on the stream (FileStream::Budget): every
// reader is handed the stream, so the budget of the read under way reaches
// each reference without a thread-local or process-wide value.

// Entered by every reference reader before it follows its target. False
// (the read must fail) once the nesting or the work of the current root
// read passes the limits of GR2Limits.h. `units` is the work the reference
// costs beyond itself (array elements), `bytes` the memory it will take.
// Outside a ReadScope the outermost guard brings a budget of its own.
class ReadGuard {
public:
    ReadGuard(FileStream& s, std::uint64_t units = 0, std::uint64_t bytes = 0);
    ~ReadGuard();
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    explicit operator bool() const { return ok_; }

private:
    FileStream& stream_;
    ReadBudget own_; // used when the stream had no budget
    bool owns_ = false;
    bool ok_;
};

// Charges work and memory to the read under way on `s` without a reference
// (the groups of a long string); false once over the limits, true outside
// any read (nothing can repeat there).
[[nodiscard]] bool ChargeRead(FileStream& s, std::uint64_t units, std::uint64_t bytes);

// A whole read of one file: the work budget is shared by everything read
// inside the scope (without one, each outermost reference gets its own).
// An inner scope on the same stream shares the outer one's budget.
class ReadScope {
public:
    explicit ReadScope(FileStream& s);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    FileStream& stream_;
    ReadBudget budget_;
    bool owns_ = false;
};

// Follows a reference: remembers the position, seeks to `offset`, runs
// `body`, seeks back. False when the seek fails or `body` does.
template <typename Body>
[[nodiscard]] bool AtOffset(FileStream& s, std::uint32_t offset, Body body) {
    long back = s.Tell();
    bool ok = s.Seek(0, static_cast<long>(offset)) == 0 && body();
    s.Seek(0, back);
    return ok;
}

// ---------------------------------------------------------------------------
// Structure kinds: the primary template.

template <typename S>
class VTYPE : public TYPE {
public:
    bool read(FileStream& s, void* v) const override { return ReadStruct(S::Fields(), s, v); }
    bool write(FileStream& s, const void* v) const override { return WriteStruct(S::Fields(), s, v); }
    void dump(DumpWriter& w, const char* name, const void* v) const override {
        DumpStruct(S::Fields(), S::TypeName, w, name, v);
    }
    int size(FileStream& s, const void* v) const override { return SizeStruct(S::Fields(), s, v); }
    int stored() const override { return StoredStruct(S::Fields()); }
};

} // namespace NWN2
