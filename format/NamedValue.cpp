/*
 * Turns numbers and flag sets into text and back through name tables that end in a null name. Both
 * flag writers share one routine that peels named bits off the value and spells what is left in
 * hexadecimal. Parsing goes the other way, cutting text at bars, trimming each piece and trying
 * names before numbers.
 */
#include "format/NamedValue.h"

#include "format/FormatText.h"
#include "format/NoCase.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace NWN2 {

// Lookups stop at the null name, not at value 0, because the first row uses 0 as a real value.
const NamedValue MaterialFlagNames[] = {
    {0x00, "None"},
    {0x01, "Alpha_Test"},
    {0x02, "Alpha_Blend"},
    {0x04, "Additive_Blend"},
    {0x08, "Environment_Mapped"},
    {0x10, "Cutscene_Mesh"},
    {0x20, "Glow"},
    {0x40, "No_Cast_Shadows"},
    {0x80, "Projected_Textures"},
    {0, nullptr},
};

const NamedValue HairFlagNames[] = {
    {0, "Low"},
    {1, "Short"},
    {2, "PonyTail"},
    {0, nullptr},
};

const NamedValue HelmFlagNames[] = {
    {0, "None_Hidden"}, {1, "Hair_Hidden"}, {2, "Partial_Hidden"}, {3, "Head_Hidden"}, {0, nullptr},
};

} // namespace NWN2

std::string ValueName(int32_t value, const NamedValue* table) {
    for (const NamedValue* row = table; row && row->name; ++row)
        if (row->value == value)
            return row->name;
    return FormatStdText("%x", static_cast<unsigned>(value));
}

static std::string FlagsText(uint32_t value, const NamedValue* table, bool prefixed) {
    std::string text;
    uint32_t rest = value;
    for (const NamedValue* row = table; row && row->name; ++row) {
        uint32_t bits = static_cast<uint32_t>(row->value);
        // A row of value 0 would match any number, so it is skipped here. A row of several bits
        // needs them all still unclaimed: with HelmFlagNames, 3 is used up by rows 1 and 2 before
        // row 3 is tried.
        if (bits != 0 && (rest & bits) == bits) {
            if (!text.empty())
                text += " | ";
            text += row->name;
            rest ^= bits;
        }
    }
    if (rest != 0) {
        if (!text.empty())
            text += "|";
        text += prefixed ? FormatStdText("0x%x", rest) : ValueName(static_cast<int32_t>(rest), table);
    } else if (text.empty()) {
        // Reached only when the value was 0 from the start.
        text = ValueName(0, table);
    }
    return text;
}

std::string FlagsToText(uint32_t value, const NamedValue* table) { return FlagsText(value, table, false); }

std::string FlagsToParsableText(uint32_t value, const NamedValue* table) { return FlagsText(value, table, true); }

// The cast matters because isspace is undefined for negative char values other than EOF.
static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void TrimSpace(std::string& text) {
    size_t start = 0;
    while (start < text.size() && IsSpace(text[start]))
        ++start;
    size_t end = text.size();
    while (end > start && IsSpace(text[end - 1]))
        --end;
    text = text.substr(start, end - start);
}

void TrimSpace(char* text) {
    if (!text)
        return;
    char* start = text;
    while (*start && IsSpace(*start))
        ++start;
    size_t length = std::strlen(start);
    while (length > 0 && IsSpace(start[length - 1]))
        --length;
    // The ranges may overlap, hence memmove; the terminator is not moved and is written
    // afterwards.
    std::memmove(text, start, length);
    text[length] = '\0';
}

int32_t ParseNamedValue(const char* text, const NamedValue* table) {
    if (!text)
        return 0;
    std::string trimmed = text;
    TrimSpace(trimmed);
    if (trimmed.empty())
        return 0;
    for (const NamedValue* row = table; row && row->name; ++row)
        if (tarnwick::EqualNoCase(trimmed, row->name))
            return row->value;
    // Base 0 reads "0x1a" as 26, "010" as 8 and "1a" as 1.
    return static_cast<int32_t>(std::strtol(trimmed.c_str(), nullptr, 0));
}

uint32_t TextToFlags(const char* text, const NamedValue* table) {
    if (!text)
        return 0;
    uint32_t flags = 0;
    const char* piece = text;
    for (;;) {
        const char* bar = std::strchr(piece, '|');
        std::string part = bar ? std::string(piece, bar) : std::string(piece);
        // An empty piece adds no bits; "Glow | 0x300" gives 0x20 | 0x300 = 0x320.
        flags |= static_cast<uint32_t>(ParseNamedValue(part.c_str(), table));
        if (!bar)
            break;
        piece = bar + 1;
    }
    return flags;
}
