// Bone influences of one skinned vertex cut down to the four a SKIN vertex
// holds.
#pragma once

#include <cstdint>
#include <cstddef>

struct BoneInfluence {
    float weight = 0.0f;
    std::int32_t boneIndex = 0; // game bone index (MDBBoneIndex of the bone)
};

struct FourInfluences {
    float weights[4] = {0, 0, 0, 0};
    std::uint8_t indices[4] = {0, 0, 0, 0}; // low byte of each bone index
};

// Up to four influences are kept as given, weights not normalised, unused
// slots zero. With more than four, the four largest weights are kept in
// decreasing order (a weight equal to a kept one ranks after it) and divided
// by their sum (all-zero weights stay zero).
FourInfluences KeepFourInfluences(const BoneInfluence* influences, std::size_t count);
