// Scene comparison: every difference between two scenes in what the host
// models, as readable lines ("node 'Crate': mesh: vertex 3: (1, 2, 3) !=
// (1, 2, 3.5)"). An empty list means the scenes are the same.
//
// Nodes are paired by their place in the hierarchy (depth-first, children
// in order). Compared: names, child counts, local transforms, object
// offsets, user-property buffers, display flags (hidden, renderable,
// see-through, box mode, ignore extents, bone display and bone-as-line,
// vertex-colour display), wire colours, transform controllers (classes,
// sub-controllers, constant values and every key), note tracks, objects
// (class ids; meshes with vertices, faces, smoothing groups, material ids,
// edge visibility and hidden flags, every map channel, specified normals,
// selections, selection level and display flags; the parameter blocks of
// spheres, point helpers and bones; derived objects with their base object
// and modifier stacks, Skin modifiers with bones (by node path), bind
// matrices, limits and every weight), materials (class, name, colours,
// shininess, specular level, opacity, flags, faceted / two-sided / wire,
// map slots with switches and amounts; multi-material slots and names;
// bitmaps with file names, alpha options, cropping and UV transforms;
// normal-bump maps), node-to-node references (by path), and the scene's
// animation range.
#pragma once

#include <string>
#include <vector>

class Scene;

struct SceneCompareOptions {
    // Largest difference allowed between two floats (0: exact, but +0 and
    // -0 are equal and NaN equals NaN).
    float tolerance = 0.0f;
    // Also compare the selection (not usually kept in scene files).
    bool compareSelection = false;
    // Also compare the material library (not usually kept in scene files).
    bool compareMaterialLibrary = false;
    // Stop after this many differences (0: no limit).
    std::size_t maxDifferences = 200;
};

std::vector<std::string> CompareScenes(Scene& a, Scene& b, const SceneCompareOptions& options = {});
