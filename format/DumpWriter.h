// DumpWriter: indented text output, two spaces per level, written byte for
// byte (structure headings end in CR LF, value lines in LF). The DumpValue
// printers write one labelled line each: the indent, then "label: value\n".
#pragma once

#include "format/FormatText.h"
#include "format/NamedValue.h"
#include "format/Vectors.h"

#include <cstdint>
#include <cstdio>
#include <string>

class FileStream;

class DumpWriter {
public:
    // Writes to an open file (not owned, not closed).
    explicit DumpWriter(std::FILE* out) : out_(out) {}
    // Appends to a string.
    explicit DumpWriter(std::string& out) : text_(&out) {}
    // Writes through a stream opened for writing.
    explicit DumpWriter(FileStream& out) : stream_(&out) {}

    void WriteIndent();
    void Printf(const char* format, ...) TARNWICK_PRINTF(2, 3);
    void NewLine() { Write("\n", 1); }
    void Write(const char* text);
    void Write(const char* text, size_t length);
    // False once a write to the output failed.
    bool Good() const { return good_; }

    int32_t indent = 0;

private:
    std::FILE* out_ = nullptr;
    std::string* text_ = nullptr;
    FileStream* stream_ = nullptr;
    bool good_ = true;
};

// Raises the writer's indent for a scope.
class DumpIndent {
public:
    explicit DumpIndent(DumpWriter& w) : w_(w) { ++w_.indent; }
    ~DumpIndent() { --w_.indent; }
    DumpIndent(const DumpIndent&) = delete;
    DumpIndent& operator=(const DumpIndent&) = delete;

private:
    DumpWriter& w_;
};

// One line "label: text\n" at the writer's indent.
void DumpLine(DumpWriter& w, const char* label, const char* text);
// One line "label: " followed by the printf-formatted text and "\n".
void DumpLineF(DumpWriter& w, const char* label, const char* format, ...) TARNWICK_PRINTF(3, 4);

void DumpValue(DumpWriter& w, const char* label, const char* text); // up to the first NUL
void DumpValue(DumpWriter& w, const char* label, const std::string& text);
void DumpValue(DumpWriter& w, const char* label, int32_t value);  // decimal
void DumpValue(DumpWriter& w, const char* label, uint32_t value); // decimal
void DumpValue(DumpWriter& w, const char* label, uint8_t value);  // "%d"
void DumpValue(DumpWriter& w, const char* label, float value);    // "%g"
void DumpValue(DumpWriter& w, const char* label, const NWN2::Point2& v);
void DumpValue(DumpWriter& w, const char* label, const NWN2::Point3& v);
void DumpValue(DumpWriter& w, const char* label, const NWN2::Point4& v);
void DumpValue(DumpWriter& w, const char* label, const NWN2::Matrix3x3& m);
void DumpValue(DumpWriter& w, const char* label, const NWN2::Matrix4x4& m);
// Colour bytes, printed first, fourth, second, third.
void DumpValue(DumpWriter& w, const char* label, const NWN2::Color4b& c);
// ValueName of the value in the table.
void DumpValue(DumpWriter& w, const char* label, int32_t value, const NamedValue* table);
// FlagsToText of the value in the table.
void DumpFlags(DumpWriter& w, const char* label, uint32_t value, const NamedValue* table);

// Structure heading "type: label\r\n" at the writer's indent; the caller
// prints the fields inside a DumpIndent.
void DumpStructHeading(DumpWriter& w, const char* typeName, const char* label);
// Array heading "label: (size=n)\n" at the writer's indent.
void DumpArrayHeading(DumpWriter& w, const char* label, size_t count);

// An array: its heading, then each element one level deeper under "[i]".
// dumpOne(writer, element, label) prints one element.
template <typename Container, typename DumpOne>
void DumpArray(DumpWriter& w, const char* label, const Container& items, DumpOne dumpOne) {
    DumpArrayHeading(w, label, items.size());
    DumpIndent in(w);
    size_t index = 0;
    for (const auto& item : items) {
        char element[32];
        std::snprintf(element, sizeof element, "[%zu]", index++);
        dumpOne(w, item, element);
    }
}
