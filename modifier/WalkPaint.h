// Painting walk surfaces: setting the surface type of a walk mesh's faces
// (NoWalk, Dirt, ... Puddles, the WalkSurface table) the way the walk-mesh
// import lays them out and the exporter reads them back: the face's
// material id is its surface id, under a multi-material of the twelve
// surfaces, slot k named after surface k.
//
// The faces to paint are a selection, usually the one the walk-mesh
// modifier passes up the stack (the evaluated mesh's face selection).
#pragma once

#include "host/BitArray.h"
#include "host/MaxTypes.h"
#include "host/Mesh.h"

#include <string>

class INode;
class Mtl;
class MultiMtl;
class Mesh;

namespace tarnwick::modifier {

// The surface (0..11) a face with material id `id` shows under `material`,
// as the exporter turns it into a flag word: a multi-material's slot name,
// then its sub-material's name, when it names a surface; a slot named
// "0x..." keeps the id as the flag word (read back as a surface); else the
// id itself (NoWalk above 11). Without a multi-material every face shows
// the surface the material is named after (NoWalk when it names none).
int FaceWalkSurface(Mtl* material, MtlID id);

// The surface a text names: a surface name (with or without "Walk", any
// case) or its number 0..11; -1 for anything else.
int ParseWalkSurface(const std::string& text);

// The faces of the node's mesh (below any modifiers) whose surface is the
// one `name` names, or, when it names no surface, whose material (slot or
// sub-material) has that name, without regard to case. False with a
// message when the node has no mesh or no face has such a material.
bool FacesOfMaterial(INode* node, const std::string& name, BitArray* faces, std::string* error);

// Gives the selected faces of the node's mesh (below any modifiers; the
// selection has one bit per face) the surface `surface` (0..11): every face
// keeps the surface it showed, the selected ones take the new one, and the
// node's material becomes the twelve-surface multi-material (kept when it
// already is one). False with a message, and nothing changed, when the node
// holds no editable mesh, the selection does not fit its faces or the
// surface is out of range. `painted` receives the number of faces painted.
bool PaintWalkSurface(INode* node, const BitArray& faces, int surface, int* painted, std::string* error);

} // namespace tarnwick::modifier
