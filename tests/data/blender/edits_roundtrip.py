# Drives the Tarnwick NWN2 add-on as an artist would, in background mode:
# imports a model, exports it unchanged with the scene's tangents, paints a
# new texture on its mesh and exports again, then imports that model and
# looks at the texture the import shows. Also reports how the import shows
# walk and collision meshes and what its dialog offers. Prints one line of
# JSON after "REPORT ".
# Run: blender -b --python-exit-code 1 -P edits_roundtrip.py -- MODEL.mdb SAME.mdb PAINTED.mdb
import json
import sys

import bpy

model, same, painted = sys.argv[sys.argv.index("--") + 1 :][:3]
report = {"enabled": "tarnwick_nwn2" in bpy.context.preferences.addons}
if not report["enabled"]:
    print("REPORT " + json.dumps(report))
    sys.exit(1)

for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)

bpy.ops.import_scene.nwn2(filepath=model)
objects = {o.name: o for o in bpy.data.objects}
report["objects"] = sorted(objects)
report["in_front"] = sorted(o.name for o in objects.values() if o.show_in_front)
report["with_tangents"] = sorted(
    o.name for o in objects.values() if o.type == "MESH" and "tarnwick_tangent" in o.data.attributes
)
op = bpy.types.IMPORT_SCENE_OT_nwn2
report["import_options"] = sorted(op.__annotations__)
report["import_filter"] = op.__annotations__["filter_glob"].keywords["default"]
report["collision_colours"] = {
    o.name: list(o.material_slots[0].material.diffuse_color)
    for o in objects.values()
    if o.type == "MESH" and o.material_slots and str(o.get("type", "")).upper() in ("COL2", "COL3")
}

# Unchanged, with the tangent frames the scene holds.
bpy.ops.export_scene.nwn2(filepath=same, tangentSpace="3")

# A new texture, painted in Blender, on the first textured mesh.
mesh = next(o for o in objects.values() if o.type == "MESH" and str(o.get("type", "")).upper() == "RIGD")
material = mesh.material_slots[0].material
image = bpy.data.images.new("ruins_paint", 64, 64, alpha=False)
pixels = []
for y in range(64):
    for x in range(64):
        pixels += [x / 63.0, y / 63.0, 0.25, 1.0]
image.pixels = pixels
image.pack()
nodes, links = material.node_tree.nodes, material.node_tree.links
bsdf = next(n for n in nodes if n.type == "BSDF_PRINCIPLED")
texture = nodes.new("ShaderNodeTexImage")
texture.image = image
links.new(texture.outputs["Color"], bsdf.inputs["Base Color"])
report["painted_mesh"] = mesh.name
bpy.ops.export_scene.nwn2(filepath=painted)

# The next import shows it.
for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)
bpy.ops.import_scene.nwn2(filepath=painted)
shown = []
for o in bpy.data.objects:
    for slot in o.material_slots:
        if slot.material and slot.material.node_tree:
            for n in slot.material.node_tree.nodes:
                if n.type == "TEX_IMAGE" and n.image is not None:
                    shown.append({"name": n.image.name, "size": list(n.image.size)})
report["shown_images"] = shown
print("REPORT " + json.dumps(report))
