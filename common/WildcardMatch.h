// Whole-text, case-insensitive wildcard matching of names: "*" matches any run
// of characters (the empty run included), "?" exactly one character; every
// other pattern character must equal the text character, ignoring case. There
// is no escape and no character class: ";" and "[" are ordinary characters.
// Used for the exporter's node-name patterns, the Granny bone filters and the
// lookup of entries in the game's zip archives.
//
// Runs in O(pattern x text) in the worst case and never allocates; safe on any
// input.
#pragma once

#include <string>

// A null pattern matches only a null text; a null text matches no pattern.
bool WildcardMatch(const char* pattern, const char* text);

inline bool WildcardMatch(const std::string& pattern, const std::string& text) {
    return WildcardMatch(pattern.c_str(), text.c_str());
}
