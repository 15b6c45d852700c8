/*
 * Reads and writes a node's user properties as typed tags, and derives material flags and a
 * skeleton name from them. A null node counts as one without tags: reads give nullopt or false,
 * and writes do nothing.
 */
#include "plugin/common/NodeTagAccess.h"

#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "host/INode.h"

bool HasTag(INode* node, const char* key)
{
    return node != nullptr && node->UserPropExists(key);
}

std::optional<std::string> GetTagText(INode* node, const char* key)
{
    if (node == nullptr)
        return std::nullopt;
    TSTR value;
    if (!node->GetUserPropString(key, value))
        return std::nullopt;
    return value.str();
}

std::optional<int> GetTagInt(INode* node, const char* key)
{
    if (node == nullptr)
        return std::nullopt;
    int value = 0;
    if (!node->GetUserPropInt(key, value))
        return std::nullopt;
    return value;
}

void SetTagText(INode* node, const char* key, const std::string& value)
{
    if (node != nullptr)
        node->SetUserPropString(key, value.c_str());
}

void SetTagInt(INode* node, const char* key, int value)
{
    if (node != nullptr)
        node->SetUserPropInt(key, value);
}

std::uint32_t MaterialFlagsFromTags(INode* node, std::uint32_t defaultFlags)
{
    // Later steps override earlier ones: the UIFlag text replaces the default outright, then
    // single tags adjust single bits. A null node gets defaultFlags back unchanged.
    std::uint32_t flags = defaultFlags;
    if (auto text = GetTagText(node, NWN2::Tags::UIFlag))
        flags = TextToFlags(*text, NWN2::MaterialFlagNames);
    for (const NWN2::Tags::MaterialTag& tag : NWN2::Tags::MaterialTags) {
        if (!HasTag(node, tag.key))
            continue;
        const std::optional<int> value = GetTagInt(node, tag.key);
        // A tag that exists but can't be read as an integer clears its bit, just as 0 does. Flags
        // 5 with a 0 tag for bit 4 become 1.
        if (value && *value != 0)
            flags |= tag.bit;
        else
            flags &= ~tag.bit;
    }
    return flags;
}

std::optional<std::string> SkeletonNameFromTags(INode* node)
{
    // Skeleton is consulted only when SkelFile can't be read.
    if (auto name = GetTagText(node, NWN2::Tags::SkelFile))
        return name;
    return GetTagText(node, NWN2::Tags::Skeleton);
}
