/*
 * Reduces one vertex's bone influences to four, copying short lists unchanged and ranking and
 * rescaling longer ones.
 */
#include "export/SkinWeights.h"

FourInfluences KeepFourInfluences(const BoneInfluence* influences, std::size_t count) {
    FourInfluences out;
    if (count <= 4) {
        for (std::size_t j = 0; j < count; ++j) {
            out.weights[j] = influences[j].weight;
            out.indices[j] = static_cast<std::uint8_t>(influences[j].boneIndex & 0xFF);
        }
        return out;
    }
    // The places start at weight 0, so an influence must be above 0 to enter.
    BoneInfluence slots[4];
    for (std::size_t j = 0; j < count; ++j) {
        const BoneInfluence& in = influences[j];
        for (int k = 0; k < 4; ++k) {
            if (slots[k].weight < in.weight) {
                // Shifts from the end so that nothing is overwritten early; the smallest weight
                // drops out.
                for (int m = 3; m > k; --m)
                    slots[m] = slots[m - 1];
                slots[k] = in;
                break;
            }
        }
    }
    // Weights 0.4, 0.2, 0.2, 0.1, 0.1 keep a sum of 0.9, so the first becomes about 0.444.
    const float sum = slots[0].weight + slots[1].weight + slots[2].weight + slots[3].weight;
    for (int j = 0; j < 4; ++j) {
        // Five or more influences that are all zero would divide 0 by 0 and
        // write NaN weights; they stay zero instead.
        out.weights[j] = sum != 0.0f ? slots[j].weight / sum : 0.0f;
        out.indices[j] = static_cast<std::uint8_t>(slots[j].boneIndex & 0xFF);
    }
    return out;
}
