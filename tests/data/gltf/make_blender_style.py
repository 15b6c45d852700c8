#!/usr/bin/env python3
# Writes blender_style.gltf: a small scene laid out the way Blender's glTF
# exporter lays it out ("glTF Embedded" form), to check that a file made
# elsewhere reads into the scene an artist expects. Kept beside the fixture
# so it can be regenerated; the .gltf itself is the fixture.
#
# Content (Blender's Y-up space):
#   Crate          mesh, two materials (two primitives), custom properties
#   Hook           empty with a custom property and a child empty Hook.001
#   Armature       empty-like object holding the bones Root -> Arm and the
#                  skinned mesh Body (skin 0), as Blender parents them
#   ArmatureAction one animation: Arm turning 90 degrees about z, Root moving up
import base64, json, struct

buf = bytearray()
views, accessors = [], []

def add(data, fmt, comp, typ, count, target=None, minmax=False, values=None):
    while len(buf) % 4:
        buf.append(0)
    off = len(buf)
    buf.extend(data)
    v = {"buffer": 0, "byteOffset": off, "byteLength": len(data)}
    if target:
        v["target"] = target
    views.append(v)
    a = {"bufferView": len(views) - 1, "componentType": comp, "count": count, "type": typ}
    if minmax:
        n = {"SCALAR": 1, "VEC3": 3}[typ]
        a["min"] = [min(values[i::n]) for i in range(n)]
        a["max"] = [max(values[i::n]) for i in range(n)]
    accessors.append(a)
    return len(accessors) - 1

def floats(vals):
    return struct.pack("<%df" % len(vals), *vals)

def vec3(vals, target=34962, minmax=False):
    return add(floats(vals), "f", 5126, "VEC3", len(vals) // 3, target, minmax, vals)

def vec2(vals):
    return add(floats(vals), "f", 5126, "VEC2", len(vals) // 2, 34962)

def idx16(vals):
    return add(struct.pack("<%dH" % len(vals), *vals), "H", 5123, "SCALAR", len(vals), 34963)

# Crate: a unit square in the XZ plane (Blender's ground), two triangles per
# material, each primitive with its own vertices as Blender splits them.
prims = []
for mat, z0 in ((0, 0.0), (1, 1.0)):
    pos = [0, 0, -z0, 1, 0, -z0, 1, 0, -z0 - 1, 0, 0, -z0 - 1]
    nrm = [0, 1, 0] * 4
    uv = [0, 1, 1, 1, 1, 0, 0, 0]
    prims.append({"attributes": {"POSITION": vec3(pos, minmax=True), "NORMAL": vec3(nrm),
                                 "TEXCOORD_0": vec2(uv)},
                  "indices": idx16([0, 1, 2, 0, 2, 3]), "material": mat})

# Body: a strip of two quads along +Y, skinned to Root (bottom) and Arm (top).
bpos = [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0]
bnrm = [0, 0, 1] * 6
joints = struct.pack("<24B", *([0, 0, 0, 0] * 2 + [0, 1, 0, 0] * 2 + [1, 0, 0, 0] * 2))
weights = [1, 0, 0, 0] * 2 + [0.5, 0.5, 0, 0] * 2 + [1, 0, 0, 0] * 2
body = {"attributes": {"POSITION": vec3(bpos, minmax=True), "NORMAL": vec3(bnrm),
                       "JOINTS_0": add(joints, "B", 5121, "VEC4", 6, 34962),
                       "WEIGHTS_0": add(floats(weights), "f", 5126, "VEC4", 6, 34962)},
        "indices": idx16([0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4]), "material": 1}

# Inverse bind matrices (column-major): Root at the origin, Arm at y = 1.
ibm = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1]
ibm_acc = add(floats(ibm), "f", 5126, "MAT4", 2)

times = [0.0, 1.0]
t_in = add(floats(times), "f", 5126, "SCALAR", 2, None, True, times)
rot = [0, 0, 0, 1, 0, 0, 0.7071068, 0.7071068]
rot_out = add(floats(rot), "f", 5126, "VEC4", 2)
tr = [0, 0, 0, 0, 0.5, 0]
tr_out = add(floats(tr), "f", 5126, "VEC3", 2)

doc = {
    "asset": {"generator": "Khronos glTF Blender I/O v3.6.27", "version": "2.0"},
    "scene": 0,
    "scenes": [{"name": "Scene", "nodes": [0, 1, 3]}],
    "nodes": [
        {"name": "Crate", "mesh": 0, "translation": [2, 0.5, -1],
         "extras": {"type": "RIGD", "tint": 3, "weight": 0.5}},
        {"name": "Hook", "children": [2], "translation": [0, 1.5, 0],
         "extras": {"role": "hook"}},
        {"name": "Hook.001", "translation": [0, 0.25, 0]},
        {"name": "Armature", "children": [6, 4], "rotation": [0, 0, 0, 1]},
        {"name": "Root", "children": [5]},
        {"name": "Arm", "translation": [0, 1, 0]},
        {"name": "Body", "mesh": 1, "skin": 0},
    ],
    "meshes": [{"name": "Cube", "primitives": prims, "extras": {"source": "crate"}},
               {"name": "BodyMesh", "primitives": [body]}],
    "materials": [
        {"name": "Wood", "doubleSided": True,
         "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0,
                                  "roughnessFactor": 0.5}},
        {"name": "Metal", "pbrMetallicRoughness": {"baseColorFactor": [0.8, 0.2, 0.1, 1],
                                                   "metallicFactor": 1, "roughnessFactor": 0.3}},
    ],
    "textures": [{"sampler": 0, "source": 0}],
    "images": [{"mimeType": "image/png", "name": "wood", "uri": "wood.png"}],
    "samplers": [{"magFilter": 9729, "minFilter": 9987}],
    "skins": [{"inverseBindMatrices": ibm_acc, "joints": [4, 5], "name": "Armature"}],
    "animations": [{"name": "ArmatureAction",
                    "channels": [{"sampler": 0, "target": {"node": 5, "path": "rotation"}},
                                 {"sampler": 1, "target": {"node": 4, "path": "translation"}}],
                    "samplers": [{"input": t_in, "interpolation": "LINEAR", "output": rot_out},
                                 {"input": t_in, "interpolation": "LINEAR", "output": tr_out}]}],
    "accessors": accessors,
    "bufferViews": views,
    "buffers": [{"byteLength": len(buf),
                 "uri": "data:application/octet-stream;base64," + base64.b64encode(bytes(buf)).decode()}],
}
# The texture Blender writes beside the scene: a 1x1 PNG.
import zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(b"\x00\x99\x66\x33")) + chunk(b"IEND", b""))
with open(__file__.replace("make_blender_style.py", "wood.png"), "wb") as f:
    f.write(png)
with open(__file__.replace("make_blender_style.py", "blender_style.gltf"), "w") as f:
    json.dump(doc, f, indent=1)
    f.write("\n")
