// Name tables: rows of (value, name) ending in a row whose name is null, and
// the conversions between numbers, flag sets and their text.
#pragma once

#include <cstdint>
#include <string>

struct NamedValue {
    int32_t value;
    const char* name;
};

// The name of the first row whose value equals `value`; without a match the
// value in lowercase hexadecimal, no prefix ("1a").
std::string ValueName(int32_t value, const NamedValue* table);

// The names of the set bits joined by " | ", rows tested in table order and a
// matched row's bits removed before later rows are tried; bits no row names
// follow as "|" and hexadecimal. Zero gives the name of the row with value 0
// ("None" for the material flags), or "0" when there is none.
std::string FlagsToText(uint32_t value, const NamedValue* table);

// FlagsToText with the bits no row names written as "0x" hexadecimal, so
// that TextToFlags reads the text back to the same value. FlagsToText's
// plain hexadecimal ("Alpha_Test|300") reads back as decimal 300 and loses
// those bits; text meant to be read again (a node's UIFlag) uses this form.
std::string FlagsToParsableText(uint32_t value, const NamedValue* table);

// Removes white space (as isspace classifies it) at the start, then the end.
void TrimSpace(std::string& text);
void TrimSpace(char* text);

// Trimmed text compared with each row's name ignoring case; without a match
// the text as a strtol number in base 0 (its numeric start; 0 when none).
// Empty text gives 0.
int32_t ParseNamedValue(const char* text, const NamedValue* table);
inline int32_t ParseNamedValue(const std::string& text, const NamedValue* table) {
    return ParseNamedValue(text.c_str(), table);
}

// The text cut at every "|", each piece read with ParseNamedValue, and the
// values combined with OR.
uint32_t TextToFlags(const char* text, const NamedValue* table);
inline uint32_t TextToFlags(const std::string& text, const NamedValue* table) {
    return TextToFlags(text.c_str(), table);
}

// The game's name tables, shared by the exporter, the importer, the utility
// panel and the dump.
namespace NWN2 {

// Bits of the material flag word (the Material block's and WALK's uiFlags).
enum MaterialFlag : uint32_t {
    MF_None = 0x00,
    MF_AlphaTest = 0x01,
    MF_AlphaBlend = 0x02,
    MF_AdditiveBlend = 0x04,
    MF_EnvironmentMapped = 0x08,
    MF_CutsceneMesh = 0x10,
    MF_Glow = 0x20,
    MF_NoCastShadows = 0x40,
    MF_ProjectedTextures = 0x80,
};

extern const NamedValue MaterialFlagNames[]; // None, Alpha_Test, ... Projected_Textures
extern const NamedValue HairFlagNames[];     // Low, Short, PonyTail
extern const NamedValue HelmFlagNames[];     // None_Hidden, Hair_Hidden, Partial_Hidden, Head_Hidden

} // namespace NWN2
