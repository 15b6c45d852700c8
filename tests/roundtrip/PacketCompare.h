// Compares a model with the model that importing it and exporting it again
// gives back: the same packets in the same order, the same names, the same
// triangles corner by corner, material blocks, walk flags and attachment
// placements. SKIN packets come back as SKIN with their skeleton's name;
// when the skeleton was found (`skinned`), also with every corner's bone
// indices exact and weights within `weight`, and the COLS packet comes back
// with the same spheres (in any order: the exporter sorts them by bone);
// otherwise COLS is left out. Differences are collected as readable lines.
//
// The exporter decides a node's packet type by the node's name first (its
// default name patterns: *_C2, *_C3, *_W, HP_*, *_Hair*, *_Helm*), and by
// the type the importer tagged it with when no pattern fits. A packet whose
// name fits another type's pattern therefore comes back as that type (a RIGD
// named Floor_W as WALK); such packets are listed in `roleByName` and
// compared as the type they come back as.
#pragma once

#include "format/MDBFile.h"

#include <string>
#include <vector>

namespace tarnwick::test {

struct RoundTripLimits {
    float position = 0.00001f; // the import's weld limit
    float normal = 1e-6f;      // against the stored normal's unit direction
    float texcoord = 1e-5f;    // compared modulo 1
    float value = 1e-6f;       // relative, for material numbers and placements
    float weight = 1e-3f;      // bone weights
    bool skinned = false;      // the skeleton was found: weights and COLS come back
};

struct RoundTripReport {
    std::vector<std::string> differences;
    int packets = 0;                     // packets compared
    int triangles = 0;                   // triangles compared
    std::vector<std::string> roleByName; // packets whose name gave them another role
    int collapsed = 0;                   // triangles left out: two corners within the weld limit
    int normalised = 0;                  // corners whose stored normal was not of unit length
    int weightedCorners = 0;             // corners whose bone weights were compared
    int spheres = 0;                     // collision spheres compared
};

// The packet type the exporter's default name patterns give a packet of
// this type and name ("" when it makes none).
std::string TypeAfterRoundTrip(const char* type, const char* name, bool skinned = false);

// A packet's name ("" for a packet without one, such as COLS).
std::string PacketName(NWN2::MDBPacket& packet);

RoundTripReport CompareRoundTrip(NWN2::MDBFile& original, NWN2::MDBFile& exported, const RoundTripLimits& limits = {});

} // namespace tarnwick::test
