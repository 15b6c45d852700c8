#include "common/StandInBones.h"

#include <cctype>
#include <strings.h>

namespace {

// The spaces are part of the match: "Ogre bone 7" has the index text "7".
constexpr const char* kBone = " bone ";
constexpr const char* kFaceBone = " face bone ";

// The text after "SKELETON<marker>" in `name`, or nullopt.
std::optional<std::string> After(const std::string& name, const std::string& skeleton, const std::string& marker) {
    const std::string head = skeleton + marker;
    // An empty skeleton would otherwise let any name starting with " bone " match.
    if (skeleton.empty() || name.size() < head.size() || strncasecmp(name.c_str(), head.c_str(), head.size()) != 0)
        return std::nullopt;
    return name.substr(head.size());
}

std::optional<int> Index(const std::string& digits) {
    // Five digits at most keep the value within 99999, so it cannot overflow.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    int value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // One way to write each index: "7", not "07".
    if (digits.size() > 1 && digits[0] == '0')
        return std::nullopt;
    return value;
}

} // namespace

std::string StandInBoneName(const std::string& skeleton, bool faceOrder, int index) {
    return skeleton + (faceOrder ? kFaceBone : kBone) + std::to_string(index);
}

std::string StandInRootName(const std::string& skeleton, bool faceOrder) {
    return skeleton + (faceOrder ? " face bones" : " bones");
}

std::optional<int> StandInBoneIndex(const std::string& nodeName, const std::string& skeleton) {
    for (const char* marker : {kBone, kFaceBone})
        if (auto rest = After(nodeName, skeleton, marker))
            if (auto index = Index(*rest))
                return index;
    return std::nullopt;
}

// Index text is not checked: "Ogre bone 07" is accepted here, though StandInBoneIndex returns
// nullopt for it.
bool IsStandInBoneName(const std::string& nodeName, const std::string& skeleton) {
    return After(nodeName, skeleton, kBone) || After(nodeName, skeleton, kFaceBone);
}
