// Per-vertex tangent frames for the game's shaders, from a mesh packet's own
// positions, normals, texture coordinates and faces. Three methods, chosen by
// the exporter's tangentSpace option (the index of its label in the options
// dialog):
//   0 "Obsidian": per-face frames relative to the face's second vertex; the
//     frame's handedness goes into the texture coordinate's w, per face.
//   1 "Brannoc": per-face frames divided by the UV determinant (faces with
//     |det| <= 0.0001 skipped), made orthogonal to the normal, handedness
//     per vertex into w.
//   2 "Ostrevin": per-face frames spread to every vertex at the same
//     position, handedness folded into the binormal's sign; w untouched.
//   3 "Scene": the frames the scene's meshes hold (kTangentScene), filled in
//     while the packet is; nothing is computed.
// Any other value leaves tangents and binormals as they are.
//
// Faces naming a vertex beyond the list are skipped. All three methods run in
// time linear in faces plus vertices (method 2 after grouping the vertices by
// position once, O(V log V)).
#pragma once

#include "export/ExportMath.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TangentVertex {
    Float3 position;
    Float3 normal;
    Float3 uvw;
    Float3 tangent;  // zero on entry (fresh packet vertices), replaced
    Float3 binormal; // zero on entry, replaced
};

enum TangentSpaceMethod : int {
    kTangentObsidian = 0,
    kTangentBrannoc = 1,
    kTangentOstrevin = 2,
    // Not computed: the scene's own tangent frames (those an imported model
    // or a scene file gave its meshes) are exported as they are; a mesh
    // without them keeps zero frames.
    kTangentScene = 3,
};

// faces: faceCount triples of vertex indices, in stored order.
void ComputeTangentSpace(int method, std::vector<TangentVertex>& vertices, const std::uint16_t* faces,
                         std::size_t faceCount);

struct ExportContext;
namespace NWN2 {
struct IMESH;
}

// Runs the context's method on one filled RIGD or SKIN packet. Packets
// without tangent space (COL2, COL3) are left alone.
void GenerateTangentSpace(ExportContext& context, NWN2::IMESH* mesh);
