// Compares a model with the model that importing it and exporting it again
// gives back: the same packets in the same order (SKIN comes back as RIGD
// while bones are not imported, COLS is left out), the same names, the same
// triangles corner by corner, material blocks, walk flags and attachment
// placements. Differences are collected as readable lines.
#pragma once

#include "format/MDBFile.h"

#include <string>
#include <vector>

namespace tarnwick::test {

struct RoundTripLimits {
    float position = 0.00001f;  // the import's weld limit
    float normal = 1e-6f;
    float texcoord = 1e-5f;     // compared modulo 1
    float value = 1e-6f;        // relative, for material numbers and placements
};

struct RoundTripReport {
    std::vector<std::string> differences;
    int packets = 0;    // packets compared
    int triangles = 0;  // triangles compared
};

RoundTripReport CompareRoundTrip(NWN2::MDBFile& original, NWN2::MDBFile& exported, const RoundTripLimits& limits = {});

}  // namespace tarnwick::test
