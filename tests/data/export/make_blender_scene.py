#!/usr/bin/env python3
"""Writes blender_scene.gltf + blender_scene.bin: a small model laid out the way
Blender's glTF exporter writes a "glTF Separate" file (Y up, +Y up conversion,
one buffer, custom properties as extras, empties as plain nodes, an armature
node holding the bones and the skinned mesh).

The scene, in Blender's own Z-up coordinates (glTF holds (x, z, -y)):
  Crate        a unit cube, flat shaded, one material; UIFlag "Alpha_Test", nocast 1
  Crate_C2     a flat quad used as collision mesh
  Floor_W      a 2x1 walk mesh of two quads with materials "NoWalk" and "Dirt"
  HP_Hand_R    an empty at (0.5, 0.25, 1.0), scaled by 2
  Head_Hair01  an empty with HairFlag "Short"
  Armature     bones Root (MDBBoneIndex 0) and Spine (MDBBoneIndex 5), and the
               skinned mesh Body (Skeleton and skelfile c_human_skel)
Run it again to regenerate both files.
"""
import base64, json, math, struct, pathlib

here = pathlib.Path(__file__).resolve().parent
blob = bytearray()
views, accessors = [], []


def z_up_to_y_up(p):
    x, y, z = p
    return (x, z, -y)


def add_view(data, target=None):
    while len(blob) % 4:
        blob.append(0)
    view = {"buffer": 0, "byteLength": len(data), "byteOffset": len(blob)}
    if target:
        view["target"] = target
    blob.extend(data)
    views.append(view)
    return len(views) - 1


def add_accessor(values, kind, component, target=None, minmax=False):
    fmt = {5126: "f", 5123: "H", 5121: "B"}[component]
    width = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}[kind]
    flat = [c for v in values for c in (v if isinstance(v, (tuple, list)) else (v,))]
    data = struct.pack("<%d%s" % (len(flat), fmt), *flat)
    acc = {"bufferView": add_view(data, target), "componentType": component,
           "count": len(values), "type": kind}
    if minmax:
        acc["min"] = [min(v[i] for v in values) for i in range(width)]
        acc["max"] = [max(v[i] for v in values) for i in range(width)]
    accessors.append(acc)
    return len(accessors) - 1


def primitive(positions, normals, uvs, indices, material, joints=None, weights=None):
    attrs = {
        "POSITION": add_accessor([z_up_to_y_up(p) for p in positions], "VEC3", 5126, 34962, True),
        "NORMAL": add_accessor([z_up_to_y_up(n) for n in normals], "VEC3", 5126, 34962),
        # Blender flips V: glTF v = 1 - Blender v.
        "TEXCOORD_0": add_accessor([(u, 1.0 - v) for u, v in uvs], "VEC2", 5126, 34962),
    }
    if joints is not None:
        attrs["JOINTS_0"] = add_accessor(joints, "VEC4", 5121, 34962)
        attrs["WEIGHTS_0"] = add_accessor(weights, "VEC4", 5126, 34962)
    prim = {"attributes": attrs, "indices": add_accessor(indices, "SCALAR", 5123, 34963)}
    if material is not None:
        prim["material"] = material
    return prim


def cube():
    pos, nrm, uv, idx = [], [], [], []
    sides = [((1, 0, 0), (0, 1, 0), (0, 0, 1)), ((-1, 0, 0), (0, -1, 0), (0, 0, 1)),
             ((0, 1, 0), (-1, 0, 0), (0, 0, 1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (1, 0, 0), (0, -1, 0))]
    for n, u, v in sides:
        base = len(pos)
        for su, sv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            pos.append(tuple(0.5 * n[i] + 0.5 * su * u[i] + 0.5 * sv * v[i] for i in range(3)))
            nrm.append(n)
            uv.append(((su + 1) / 2, (sv + 1) / 2))
        idx += [base, base + 1, base + 2, base, base + 2, base + 3]
    return pos, nrm, uv, idx


def quad(x0, x1, y0, y1, z=0.0):
    pos = [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]
    return pos, [(0, 0, 1)] * 4, [(0, 0), (1, 0), (1, 1), (0, 1)], [0, 1, 2, 0, 2, 3]


materials = [
    {"doubleSided": True, "name": "CrateWood",
     "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.6, 0.4, 1.0], "metallicFactor": 0.0,
                              "roughnessFactor": 0.5}},
    {"doubleSided": True, "name": "NoWalk",
     "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.8, 0.8, 1.0], "metallicFactor": 0.0}},
    {"doubleSided": True, "name": "Dirt",
     "pbrMetallicRoughness": {"baseColorFactor": [0.0, 0.0, 1.0, 1.0], "metallicFactor": 0.0}},
]

meshes = []
meshes.append({"name": "Cube", "primitives": [primitive(*cube(), 0)]})
meshes.append({"name": "Plane", "primitives": [primitive(*quad(-1, 1, -1, 1), None)]})
floor_a = quad(0, 1, 0, 1)
floor_b = quad(1, 2, 0, 1)
meshes.append({"name": "Floor", "primitives": [primitive(*floor_a, 1), primitive(*floor_b, 2)]})

# The skinned body: a strip of two quads up the Spine, Root at the bottom.
body_pos = [(-0.2, 0, 0), (0.2, 0, 0), (0.2, 0, 1), (-0.2, 0, 1), (0.2, 0, 2), (-0.2, 0, 2)]
body_nrm = [(0, -1, 0)] * 6
body_uv = [(0, 0), (1, 0), (1, 0.5), (0, 0.5), (1, 1), (0, 1)]
body_idx = [0, 1, 2, 0, 2, 3, 3, 2, 4, 3, 4, 5]
# Joint numbers index the skin's joints list: 0 Root, 1 Spine.
body_joints = [(0, 0, 0, 0), (0, 0, 0, 0), (0, 1, 0, 0), (0, 1, 0, 0), (1, 0, 0, 0), (1, 0, 0, 0)]
body_weights = [(1, 0, 0, 0), (1, 0, 0, 0), (0.25, 0.75, 0, 0), (0.25, 0.75, 0, 0), (1, 0, 0, 0), (1, 0, 0, 0)]
meshes.append({"name": "BodyMesh",
               "primitives": [primitive(body_pos, body_nrm, body_uv, body_idx, 0, body_joints, body_weights)]})

# Inverse bind matrices (column-major): Root at the origin, Spine 1 up (Blender z -> glTF y).
def translation_inverse(t):
    x, y, z = t
    return (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1)

ibm = add_accessor([translation_inverse((0, 0, 0)), translation_inverse((0, 1, 0))], "MAT4", 5126)

s = math.sqrt(0.5)
nodes = [
    {"name": "Crate", "mesh": 0, "extras": {"UIFlag": "Alpha_Test", "nocast": 1}},
    {"name": "Crate_C2", "mesh": 1, "translation": [0.0, 0.0, -2.0]},
    {"name": "Floor_W", "mesh": 2},
    {"name": "HP_Hand_R", "translation": list(z_up_to_y_up((0.5, 0.25, 1.0))), "scale": [2.0, 2.0, 2.0]},
    {"name": "Head_Hair01", "translation": [0.0, 1.7, 0.0], "extras": {"HairFlag": "Short"}},
    {"name": "Armature", "children": [6, 8]},
    {"name": "Root", "children": [7], "extras": {"MDBBoneIndex": 0}},
    {"name": "Spine", "translation": [0.0, 1.0, 0.0], "rotation": [0.0, 0.0, 0.0, 1.0],
     "extras": {"MDBBoneIndex": 5}},
    {"name": "Body", "mesh": 3, "skin": 0,
     "extras": {"Skeleton": "c_human_skel", "skelfile": "c_human_skel"}},
]

doc = {
    "asset": {"generator": "Khronos glTF Blender I/O v3.6.27", "version": "2.0"},
    "scene": 0,
    "scenes": [{"name": "Scene", "nodes": [0, 1, 2, 3, 4, 5]}],
    "nodes": nodes,
    "materials": materials,
    "meshes": meshes,
    "skins": [{"inverseBindMatrices": ibm, "joints": [6, 7], "name": "Armature"}],
    "accessors": accessors,
    "bufferViews": views,
    "buffers": [{"byteLength": len(blob), "uri": "blender_scene.bin"}],
}
(here / "blender_scene.bin").write_bytes(bytes(blob))
(here / "blender_scene.gltf").write_text(json.dumps(doc, indent=4) + "\n")
