// Reading and writing the game tags that scene nodes carry as user
// properties (the keys of format/NodeTags.h), for the exporter, the
// importer and the utility panel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class INode;

// Whether the node has the key (any value).
bool HasTag(INode* node, const char* key);
// The key's text, or nullopt when the node lacks the key.
std::optional<std::string> GetTagText(INode* node, const char* key);
// The key's integer, or nullopt when the node lacks it or it does not read
// as an integer.
std::optional<int> GetTagInt(INode* node, const char* key);
void SetTagText(INode* node, const char* key, const std::string& value);
void SetTagInt(INode* node, const char* key, int value);

// The material flag set of a mesh node: "UIFlag" (flag text) replaces
// `defaultFlags` when present; then each per-key tag the node has (trans,
// alphablend, addblend, envmap, head, nolight, nocast, projtexture, in that
// order) sets its bit when it reads as a nonzero integer and clears it
// otherwise. Tags the node lacks leave their bits alone.
std::uint32_t MaterialFlagsFromTags(INode* node, std::uint32_t defaultFlags);

// The skeleton name of a skinned mesh: "skelfile", else "Skeleton"; nullopt
// when the node has neither.
std::optional<std::string> SkeletonNameFromTags(INode* node);

// A packet's 32-byte name field keeps bytes after the name's end in some
// models (left-overs of the tools that wrote them). KeepNameBytes tags the
// node with the whole field ("NameBytes", hex) when any such byte is not
// zero; RestoreNameBytes puts them back into a field the exporter filled
// with the node's name, when the tag still starts with that name.
void KeepNameBytes(INode* node, const char* field32);
void RestoreNameBytes(INode* node, char* field33);
