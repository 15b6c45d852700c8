// The terrain reader of the importer: a TRN or TRX file (the model container
// at version 2.3) whose TRRN packets, the terrain's tiles, each become one
// mesh node: positions, texture coordinates, the stored normals as explicit
// normals, vertex colour (map channel 0) and vertex alpha (channel -2), and a
// multi-material with one textured standard material per ground texture.
// Other packets of the file (water, walk data, ...) are left alone. No
// dialog: the options are those stored in the importer's parameter block
// (flipUV, renderTextures, autoSmooth, autoSmoothAngle).
#pragma once

#include "import/BaseImporter.h"
#include "format/Error.h"

class INode;
class MultiMtl;

namespace NWN2 {
struct TRRN;
class MDBFile;
} // namespace NWN2

class TRNImporter : public BaseImporter {
public:
    TRNImporter(const char* path, ImpInterface* imp, Interface* ip, BOOL suppress) {
        Initialise(path, imp, ip, suppress);
    }
    // Reads the file and builds every tile, in file order. Raises
    // std::runtime_error with the user's message when the file cannot be
    // read or a tile cannot be built; a file whose tiles are all sound is
    // checked whole before the first node is made, so a bad tile leaves the
    // scene as it was. A file without tiles imports nothing and says so in
    // one line of the host's log.
    bool Run() override;
};

// Why a tile cannot be built: a texture name of nothing but blanks (an empty
// name, a slot without texture, is fine), or a value that is not a finite
// number where the mesh or its material takes it.
tarnwick::Error CheckTerrain(const NWN2::TRRN& trrn);

// One tile as a mesh node with its material, added to the scene.
INode* BuildTerrain(TRNImporter& importer, NWN2::TRRN& trrn);

// The tile's multi-material: sub-material i ("1" to "6") for each texture
// slot i that names a texture, with that texture and the slot's tint as
// diffuse colour; slots without a name stay empty.
MultiMtl* BuildTerrainMaterial(NWN2::TRRN& trrn);
