#include "common/WildcardMatch.h"
#include "format/NoCase.h"

#include <cctype>

namespace {

inline bool SameChar(char patternChar, char textChar) {
    return patternChar == '?' || tarnwick::LowerAscii(patternChar) == tarnwick::LowerAscii(textChar);
}

} // namespace

bool WildcardMatch(const char* pattern, const char* text) {
    if (pattern == nullptr || text == nullptr)
        return pattern == text;

    // Up to the first star the pattern must match character by character.
    while (*text != '\0' && *pattern != '*') {
        if (!SameChar(*pattern, *text))
            return false;
        ++pattern;
        ++text;
    }

    // From then on, remember where the last star was and how far into the
    // text its run reached; on a mismatch let that star swallow one more
    // character and try again from just after it.
    const char* afterStar = nullptr;
    const char* retryText = nullptr;
    while (*text != '\0') {
        if (*pattern == '*') {
            ++pattern;
            if (*pattern == '\0')
                return true; // a final star takes the rest of the text
            afterStar = pattern;
            retryText = text + 1;
        } else if (*pattern != '\0' && SameChar(*pattern, *text)) {
            ++pattern;
            ++text;
        } else {
            // Reached only after a star: before the first one a mismatch
            // has already returned.
            pattern = afterStar;
            text = retryText++;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}
