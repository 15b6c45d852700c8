// The generic table walkers, the leaf descriptors' dumps, the string
// reference reader and the reading limits.
#include <cinttypes>
#include <cstring>

#include "format/FormatText.h"
#include "format/NamedValue.h"
#include "granny/GR2Descriptors.h"
#include "granny/GR2Limits.h"

namespace NWN2 {

// ---------------------------------------------------------------------------
// Field tables

FieldTable::FieldTable(std::initializer_list<FieldDesc> rows) : rows_(rows) { rows_.push_back(FieldDesc{}); }

// The table owns the type descriptor and default bytes of its rows, so each may stand in one row
// only; sharing one between two rows would free it twice. The closing row the constructor appends
// has neither, and deleting null does nothing.
FieldTable::~FieldTable() {
    for (auto& r : rows_) {
        delete r.type;
        delete[] r.defaultValue;
    }
}

// The name pointer is kept, not copied, so it must outlive the row; string literals do. The row
// only carries `type`: the table it ends up in deletes it.
FieldDesc Row(const char* name, std::int32_t offset, TYPE* type) {
    FieldDesc r;
    r.name = name;
    r.offset = offset;
    r.type = type;
    r.label = name;
    return r;
}

// The default is kept as 4 raw bytes that DefaultStruct later copies over the member, so the
// member must be 4 bytes wide. The block comes from new[] to match the delete[] in the table's
// destructor.
FieldDesc RowDefault32(const char* name, std::int32_t offset, TYPE* type, std::int32_t value) {
    FieldDesc r = Row(name, offset, type);
    r.defaultSize = 4;
    r.defaultValue = new unsigned char[4];
    std::memcpy(r.defaultValue, &value, 4);
    return r;
}

static void* Member(void* base, const FieldDesc& r) { return static_cast<char*>(base) + r.offset; }
static const void* Member(const void* base, const FieldDesc& r) { return static_cast<const char*>(base) + r.offset; }

// The rows alone decide the order in which bytes are consumed, and the walk ends at the row with a
// null name. It stops at the first member that fails, leaving the earlier ones filled in.
bool ReadStruct(const FieldDesc* table, FileStream& s, void* base) {
    for (const FieldDesc* r = table; r->name; ++r) {
        if (r->countType) {
            // The count comes out of the structure being filled, so the member at countOffset must
            // already be set when this row is reached. The type learns the count before its read.
            int count = r->countType->getCount(static_cast<char*>(base) + r->countOffset);
            r->type->setCount(s, Member(base, *r), count);
        }
        if (!r->type->read(s, Member(base, *r))) {
            s.NoteField(r->name); // the innermost structure's member names the failure
            return false;
        }
    }
    return true;
}

// Stops at the first member that cannot be written; what the earlier rows wrote is not taken back.
bool WriteStruct(const FieldDesc* table, FileStream& s, const void* base) {
    for (const FieldDesc* r = table; r->name; ++r)
        if (!r->type->write(s, Member(base, *r)))
            return false;
    return true;
}

void DumpStruct(const FieldDesc* table, const char* typeName, DumpWriter& w, const char* label, const void* base) {
    w.WriteIndent();
    w.Printf("%s: %s\n", typeName, label);
    // Set after the heading, so the members print one level deeper than their structure's name.
    DumpIndent in(w);
    for (const FieldDesc* r = table; r->name; ++r)
        r->type->dump(w, r->label ? r->label : r->name, Member(base, *r));
}

// Measures an actual object, as each type sees the member's present contents. StoredStruct needs
// no object and sums the fixed size each type reports; a property list, for example, gives 0 here
// and 8 there.
int SizeStruct(const FieldDesc* table, FileStream& s, const void* base) {
    int total = 0;
    for (const FieldDesc* r = table; r->name; ++r)
        total += r->type->size(s, Member(base, *r));
    return total;
}

int StoredStruct(const FieldDesc* table) {
    int total = 0;
    for (const FieldDesc* r = table; r->name; ++r)
        total += r->type->stored();
    return total;
}

// Rows without a default are passed over, so those members keep their own initialisers. The
// constructors made by GR2_TABLE call this after the initialisers have run, so a row's default
// wins over them.
void DefaultStruct(const FieldDesc* table, void* base) {
    for (const FieldDesc* r = table; r->name; ++r)
        if (r->defaultValue && r->defaultSize > 0)
            std::memcpy(Member(base, *r), r->defaultValue, static_cast<std::size_t>(r->defaultSize));
}

// ---------------------------------------------------------------------------
// Leaf dumps

void DumpText(DumpWriter& w, const char* name, const char* text) {
    w.WriteIndent();
    w.Printf("%s: %s\n", name, text);
}

void VTYPE<std::uint8_t>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, FormatStdText("%d", *static_cast<const std::uint8_t*>(v)).c_str());
}
void VTYPE<std::uint16_t>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, FormatStdText("%u", unsigned(*static_cast<const std::uint16_t*>(v))).c_str());
}
void VTYPE<std::int16_t>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, FormatStdText("%d", int(*static_cast<const std::int16_t*>(v))).c_str());
}
void VTYPE<std::int32_t>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, FormatStdText("%" PRId32, *static_cast<const std::int32_t*>(v)).c_str());
}
void VTYPE<std::uint32_t>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, FormatStdText("%" PRIu32, *static_cast<const std::uint32_t*>(v)).c_str());
}
void VTYPE<float>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, FormatStdText("%g", double(*static_cast<const float*>(v))).c_str());
}
void VTYPE<RawPointer>::dump(DumpWriter& w, const char* name, const void* v) const {
    // The stored value is only converted to a pointer to suit %p and is not followed; how %p looks
    // depends on the C library.
    auto raw = static_cast<std::uintptr_t>(static_cast<const RawPointer*>(v)->value);
    DumpText(w, name, FormatStdText("%p", reinterpret_cast<void*>(raw)).c_str());
}

// The null name closes the list. Array references have no entry here.
static const NamedValue kPropertyTypeNames[] = {
    {PropertyType_Text, "Text"},
    {PropertyType_Real32, "granny_real32"},
    {PropertyType_Int32, "int32"},
    {0, nullptr},
};

void VTYPE<PropertyType>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, ValueName(*static_cast<const PropertyType*>(v), kPropertyTypeNames).c_str());
}
void VTYPE<Point3>::dump(DumpWriter& w, const char* name, const void* v) const {
    const auto& p = *static_cast<const Point3*>(v);
    DumpText(w, name, FormatStdText("[%f, %f, %f]", p.x, p.y, p.z).c_str());
}
void VTYPE<Quat>::dump(DumpWriter& w, const char* name, const void* v) const {
    const auto& q = *static_cast<const Quat*>(v);
    DumpText(w, name, FormatStdText("[%f, %f, %f, %f]", q.x, q.y, q.z, q.w).c_str());
}
void VTYPE<RHMatrix3>::dump(DumpWriter& w, const char* name, const void* v) const {
    const auto& m = static_cast<const RHMatrix3*>(v)->m;
    DumpText(w, name,
             FormatStdText("[%f, %f, %f] [%f, %f, %f] [%f, %f, %f]", m[0][0], m[0][1], m[0][2], m[1][0], m[1][1],
                           m[1][2], m[2][0], m[2][1], m[2][2])
                 .c_str());
}
void VTYPE<RHMatrix4>::dump(DumpWriter& w, const char* name, const void* v) const {
    const auto& m = static_cast<const RHMatrix4*>(v)->m;
    std::string text;
    for (int r = 0; r < 4; ++r) {
        if (r)
            text += ' ';
        text += FormatStdText("[%f, %f, %f, %f]", m[r][0], m[r][1], m[r][2], m[r][3]);
    }
    DumpText(w, name, text.c_str());
}

// For a null pointer this line is the whole dump; otherwise the heading ends in a colon and the
// caller prints the target below it.
void DumpPointerHeading(DumpWriter& w, const char* name, bool null) {
    w.WriteIndent();
    if (null)
        w.Printf("%s *: <NULL>\n", name);
    else
        w.Printf("%s *:\n", name);
}

[[noreturn]] void NotFinished() { throw std::runtime_error("Not finished"); }

// ---------------------------------------------------------------------------
// Strings

bool VTYPE<Text>::read(FileStream& s, void* v) const {
    auto& text = *static_cast<Text*>(v);
    std::uint32_t offset = 0;
    if (!s.Get(offset))
        return false;
    // Offset 0 stands for no string: the text stays as it was and the read succeeds.
    if (offset == 0)
        return true;
    // Taken only for a real reference, so absent strings cost nothing from the budget.
    ReadGuard guard(s);
    if (!guard)
        return false;
    // The groups are gathered first and appended once, so a long string
    // costs its length, not its length squared.
    std::string gathered;
    bool ok = AtOffset(s, offset, [&] {
        for (;;) {
            // The fifth byte stays zero, so strlen stops at 4 even when all four bytes read are
            // characters.
            char group[5] = {0, 0, 0, 0, 0};
            if (!ChargeRead(s, 1, 4))
                return false; // strings read over and over: the budget is spent
            if (s.Read(group, 4, 1) != 1)
                return false;
            std::size_t n = std::strlen(group);
            gathered.append(group, n);
            // A group with a zero byte ends the string. "Bip01" takes two groups, 4 characters and
            // then 1; "Root" also takes two, since its first group is full and the end shows only
            // in the next.
            if (n < 4)
                return true;
        }
    });
    // Runs on failure too, so the characters gathered before a failed read are kept.
    text.Append(gathered.c_str());
    return ok;
}

void VTYPE<Text>::dump(DumpWriter& w, const char* name, const void* v) const {
    DumpText(w, name, static_cast<const Text*>(v)->c_str());
}

// ---------------------------------------------------------------------------
// Limits

namespace {

// A new budget for a read of the whole stream.
ReadBudget Fresh(FileStream& s) {
    // A size that is not positive counts as 0 and leaves only the fixed allowance. A file of 1000
    // bytes gets 65536 + 16 * 1000 = 81536 units of work and 1048576 + 16000 = 1064576 bytes of
    // memory.
    long size = s.Size();
    std::uint64_t bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    ReadBudget b;
    b.workLimit = kGR2WorkBase + kGR2WorkPerByte * bytes;
    b.memoryLimit = kGR2MemoryBase + kGR2MemoryPerByte * bytes;
    return b;
}

bool Within(const ReadBudget& b) { return b.work <= b.workLimit && b.memory <= b.memoryLimit; }

} // namespace

// Enters one reference: one level of depth, one unit of work plus whatever the caller adds. The
// outermost guard makes the budget itself if no ReadScope did, and the stream then points into
// this guard, so it must stay in place until it is destroyed. Callers must test the guard before
// reading on.
ReadGuard::ReadGuard(FileStream& s, std::uint64_t units, std::uint64_t bytes) : stream_(s) {
    ReadBudget* b = s.Budget();
    if (!b) {
        own_ = Fresh(s);
        owns_ = true;
        b = &own_;
        s.SetBudget(b);
    }
    ++b->depth;
    b->work += 1 + units;
    b->memory += bytes;
    // Depth is raised before the test, so 64 nested references pass and the 65th fails.
    ok_ = b->depth <= kMaxGR2ReadDepth && Within(*b);
    if (!ok_ && b->depth > kMaxGR2ReadDepth)
        s.Fail(tarnwick::ErrorKind::TooLarge,
               FormatStdText("references nest deeper than %d: the file's references form a cycle", kMaxGR2ReadDepth));
    else if (!ok_)
        s.Fail(tarnwick::ErrorKind::TooLarge, "reading the file's references takes more work or memory than a file of "
                                              "its size can need: the file shares its parts over and over");
}

// Only depth is given back. Work and memory stay spent, which is how repeated reads of one shared
// target add up. An owned budget ends with its guard, so the stream must let go of it.
ReadGuard::~ReadGuard() {
    if (owns_)
        stream_.SetBudget(nullptr);
    else
        --stream_.Budget()->depth;
}

// Adds to the current budget without going a level deeper, for loops inside a reference. Once a
// limit is passed, later charges to the same budget fail as well, since the totals never shrink.
bool ChargeRead(FileStream& s, std::uint64_t units, std::uint64_t bytes) {
    ReadBudget* b = s.Budget();
    if (!b)
        return true; // not inside a reference: nothing can repeat
    b->work += units;
    b->memory += bytes;
    if (Within(*b))
        return true;
    return s.Fail(tarnwick::ErrorKind::TooLarge, "reading the file's references takes more work or memory than a "
                                                 "file of its size can need: the file shares its parts over and over");
}

// Puts one budget over a series of sibling references, which would otherwise each start a fresh
// one. Inside an existing budget it does nothing, so scopes may nest.
ReadScope::ReadScope(FileStream& s) : stream_(s) {
    if (!s.Budget()) {
        budget_ = Fresh(s);
        owns_ = true;
        s.SetBudget(&budget_);
    }
}

ReadScope::~ReadScope() {
    if (owns_)
        stream_.SetBudget(nullptr);
}

} // namespace NWN2
