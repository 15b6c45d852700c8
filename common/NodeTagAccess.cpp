/*
 * Carries game settings on scene nodes as user properties. A null node reads as having no tags and
 * ignores writes, so the functions built on these accessors need no test of their own.
 * KeepNameBytes and RestoreNameBytes form a pair that takes a raw name field through the scene as
 * hex text.
 */
#include "common/NodeTagAccess.h"

#include <cstring>

#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "host/INode.h"

bool HasTag(INode* node, const char* key) { return node != nullptr && node->UserPropExists(key); }

std::optional<std::string> GetTagText(INode* node, const char* key) {
    if (node == nullptr)
        return std::nullopt;
    TSTR value;
    if (!node->GetUserPropString(key, value))
        return std::nullopt;
    return value.str();
}

std::optional<int> GetTagInt(INode* node, const char* key) {
    if (node == nullptr)
        return std::nullopt;
    int value = 0;
    if (!node->GetUserPropInt(key, value))
        return std::nullopt;
    return value;
}

void SetTagText(INode* node, const char* key, const std::string& value) {
    if (node != nullptr)
        node->SetUserPropString(key, value.c_str());
}

void SetTagInt(INode* node, const char* key, int value) {
    if (node != nullptr)
        node->SetUserPropInt(key, value);
}

std::uint32_t MaterialFlagsFromTags(INode* node, std::uint32_t defaultFlags) {
    std::uint32_t flags = defaultFlags;
    if (auto text = GetTagText(node, NWN2::Tags::UIFlag))
        flags = TextToFlags(*text, NWN2::MaterialFlagNames);
    // Runs after UIFlag so that the single tags have the last word: with flags 6, a tag for bit 2
    // that reads 0 leaves 4.
    for (const NWN2::Tags::MaterialTag& tag : NWN2::Tags::MaterialTags) {
        if (!HasTag(node, tag.key))
            continue;
        const std::optional<int> value = GetTagInt(node, tag.key);
        if (value && *value != 0)
            flags |= tag.bit;
        else
            flags &= ~tag.bit;
    }
    return flags;
}

// A "skelfile" that reads as an empty text still counts as found, so "Skeleton" is not tried.
std::optional<std::string> SkeletonNameFromTags(INode* node) {
    if (auto name = GetTagText(node, NWN2::Tags::SkelFile))
        return name;
    return GetTagText(node, NWN2::Tags::Skeleton);
}

void KeepNameBytes(INode* node, const char* field32) {
    const std::size_t end = strnlen(field32, 32);
    // For "ab", NUL, "x" and zeros, the end is 2 and byte 3 sets tail, so the tag starts
    // "61620078". A name filling all 32 bytes has no tail.
    bool tail = false;
    for (std::size_t i = end; i < 32; ++i)
        tail = tail || field32[i] != 0;
    if (!tail)
        return;
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < 32; ++i) {
        // Unsigned, since a negative char would give a negative index into hex.
        const auto b = static_cast<unsigned char>(field32[i]);
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    SetTagText(node, NWN2::Tags::NameBytes, text);
}

void RestoreNameBytes(INode* node, char* field33) {
    const std::optional<std::string> text = GetTagText(node, NWN2::Tags::NameBytes);
    if (!text || text->size() != 64)
        return;
    // Decoded aside, so a bad digit leaves field33 as it was; "4f" gives 4 * 16 + 15 = 79.
    char bytes[32];
    for (std::size_t i = 0; i < 32; ++i) {
        auto digit = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
        };
        const int hi = digit((*text)[2 * i]), lo = digit((*text)[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return;
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    const std::size_t end = strnlen(bytes, 32);
    if (end != strnlen(field33, 32) || std::memcmp(bytes, field33, end) != 0)
        return; // the node was renamed: its name alone
    // Writes 33 bytes with the terminator below, so field33 must have room for them.
    std::memcpy(field33, bytes, 32);
    field33[32] = '\0';
}
