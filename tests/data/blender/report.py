# Opens a glTF scene with Blender's own importer and prints what an artist
# would see, as one line of JSON after "REPORT ": images and whether their
# pixels loaded, materials with their blend mode and image textures, objects
# with their type and custom properties, armatures, actions.
# Run: blender -b --python-exit-code 1 -P report.py -- SCENE.glb
import json
import sys

import numpy

# Debian's numpy has no numpy.bool, which Blender 3.4's glTF add-on uses.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

import bpy

scene = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=scene)


def plain(v):
    try:
        return v.to_list()
    except AttributeError:
        return v if isinstance(v, (int, float, str)) else str(v)


report = {
    "images": {im.name: {"size": list(im.size), "loaded": bool(im.has_data or im.packed_file)} for im in bpy.data.images},
    "materials": {},
    "objects": {},
    "actions": [a.name for a in bpy.data.actions],
}
for m in bpy.data.materials:
    textures = []
    if m.use_nodes:
        textures = [n.image.name for n in m.node_tree.nodes if n.type == "TEX_IMAGE" and n.image]
    report["materials"][m.name] = {"blend": m.blend_method, "textures": textures}
for o in bpy.data.objects:
    entry = {"type": o.type, "props": {k: plain(o[k]) for k in o.keys() if not k.startswith("_")}}
    if o.type == "MESH":
        entry["materials"] = [s.material.name for s in o.material_slots if s.material]
        entry["armature"] = next((mod.object.name for mod in o.modifiers if mod.type == "ARMATURE" and mod.object), None)
    if o.type == "ARMATURE":
        entry["bones"] = len(o.data.bones)
    report["objects"][o.name] = entry
print("REPORT " + json.dumps(report))
