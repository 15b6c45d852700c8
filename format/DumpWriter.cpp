/*
 * Formats values as indented "label: text" lines and sends them to one destination: a string, a C
 * file or a FileStream. The helpers all end up in the Write overload that takes a length, which
 * picks the destination and records failures. A failed write only clears good_ and later writes
 * are still attempted, so callers can dump a whole structure and check the result once at the end.
 */
#include "format/DumpWriter.h"

#include "format/FileStream.h"

#include <cstdarg>
#include <cstring>

void DumpWriter::Write(const char* text, size_t length) {
    // An empty write is no error, even when no destination is set.
    if (length == 0)
        return;
    if (text_) {
        text_->append(text, length);
    } else if (out_) {
        if (std::fwrite(text, 1, length, out_) != length)
            good_ = false;
    } else if (stream_) {
        // The text goes out as a single item of length bytes, so success is a return of 1, not the
        // byte count.
        if (stream_->Write(text, length, 1) != 1)
            good_ = false;
    } else {
        good_ = false;
    }
}

void DumpWriter::Write(const char* text) {
    if (text)
        Write(text, std::strlen(text));
}

// Two spaces per level; an indent of zero or less writes nothing.
void DumpWriter::WriteIndent() {
    for (int32_t i = 0; i < indent; ++i)
        Write("  ", 2);
}

void DumpWriter::Printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // Formatting into a std::string first means the output has no fixed length limit.
    std::string text = VFormatStdText(format, args);
    va_end(args);
    Write(text.data(), text.size());
}

void DumpLine(DumpWriter& w, const char* label, const char* text) {
    w.WriteIndent();
    w.Write(label);
    w.Write(": ", 2);
    w.Write(text);
    w.NewLine();
}

// Formats into a stack buffer and takes the slower std::string route only when the text doesn't
// fit.
void DumpLineF(DumpWriter& w, const char* label, const char* format, ...) {
    char local[512];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // vsnprintf uses up args, so a second pass needs its own copy, made beforehand.
    va_copy(again, args);
    int length = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    w.WriteIndent();
    w.Write(label);
    w.Write(": ", 2);
    // length leaves out the terminator: 511 characters fit the buffer, 512 do not. On a negative
    // result the label and line end are still written, with no text between them.
    if (length >= 0 && static_cast<size_t>(length) < sizeof local) {
        w.Write(local, static_cast<size_t>(length));
    } else if (length >= 0) {
        std::string text = VFormatStdText(format, again);
        w.Write(text.data(), text.size());
    }
    va_end(again);
    w.NewLine();
}

void DumpValue(DumpWriter& w, const char* label, const char* text) { DumpLine(w, label, text ? text : ""); }

// Written by length rather than through DumpLine, so a zero byte inside the string doesn't cut it
// short.
void DumpValue(DumpWriter& w, const char* label, const std::string& text) {
    w.WriteIndent();
    w.Write(label);
    w.Write(": ", 2);
    w.Write(text.data(), text.size());
    w.NewLine();
}

void DumpValue(DumpWriter& w, const char* label, int32_t value) {
    // The longest value, -2147483648, takes 11 characters plus the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    DumpLine(w, label, text);
}

void DumpValue(DumpWriter& w, const char* label, uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    DumpLine(w, label, text);
}

void DumpValue(DumpWriter& w, const char* label, uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", value);
    DumpLine(w, label, text);
}

void DumpValue(DumpWriter& w, const char* label, float value) {
    char text[64];
    // %g gives six significant digits and drops trailing zeros, so 0.5 prints as 0.5, while the
    // vector overloads use %f and print 0.500000.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    DumpLine(w, label, text);
}

void DumpValue(DumpWriter& w, const char* label, const NWN2::Point2& v) { DumpLineF(w, label, "[%f, %f]", v.x, v.y); }

void DumpValue(DumpWriter& w, const char* label, const NWN2::Point3& v) {
    DumpLineF(w, label, "[%f, %f, %f]", v.x, v.y, v.z);
}

void DumpValue(DumpWriter& w, const char* label, const NWN2::Point4& v) {
    DumpLineF(w, label, "[%f, %f, %f, %f]", v.x, v.y, v.z, v.w);
}

void DumpValue(DumpWriter& w, const char* label, const NWN2::Matrix3x3& m) {
    // Printed row by row, all on one line.
    const NWN2::Point3* r = m.rows;
    DumpLine(w, label,
             FormatStdText("[%f, %f, %f] [%f, %f, %f] [%f, %f, %f]", r[0].x, r[0].y, r[0].z, r[1].x, r[1].y, r[1].z,
                           r[2].x, r[2].y, r[2].z)
                 .c_str());
}

void DumpValue(DumpWriter& w, const char* label, const NWN2::Matrix4x4& m) {
    const NWN2::Point4* r = m.rows;
    DumpLine(w, label,
             FormatStdText("[%f, %f, %f, %f] [%f, %f, %f, %f] [%f, %f, %f, %f] [%f, %f, %f, %f]", r[0].x, r[0].y,
                           r[0].z, r[0].w, r[1].x, r[1].y, r[1].z, r[1].w, r[2].x, r[2].y, r[2].z, r[2].w, r[3].x,
                           r[3].y, r[3].z, r[3].w)
                 .c_str());
}

void DumpValue(DumpWriter& w, const char* label, const NWN2::Color4b& c) {
    DumpLine(w, label, FormatStdText("[%d, %d, %d, %d]", c.bytes[0], c.bytes[3], c.bytes[1], c.bytes[2]).c_str());
}

void DumpValue(DumpWriter& w, const char* label, int32_t value, const NamedValue* table) {
    DumpLine(w, label, ValueName(value, table).c_str());
}

void DumpFlags(DumpWriter& w, const char* label, uint32_t value, const NamedValue* table) {
    DumpLine(w, label, FlagsToText(value, table).c_str());
}

void DumpStructHeading(DumpWriter& w, const char* typeName, const char* label) {
    w.WriteIndent();
    w.Printf("%s: %s\r\n", typeName, label);
}

void DumpArrayHeading(DumpWriter& w, const char* label, size_t count) {
    w.WriteIndent();
    w.Printf("%s: (size=%d)\n", label, static_cast<int>(count));
}
