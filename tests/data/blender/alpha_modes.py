# A glTF scene through Blender as an artist changes how materials blend:
# Blender's glTF import, each named material set to a blend mode (OPAQUE,
# CLIP for Alpha Clip, BLEND for Alpha Blend) or, for +OBJECT, a new
# material of that mode in the object's first slot, the glTF export with
# extras.
# Run: blender -b --factory-startup --python-exit-code 1 -P alpha_modes.py -- IN.glb OUT.glb [MATERIAL=MODE | +OBJECT=MODE ...]
import sys

import numpy

numpy.bool = bool  # Blender 3.4's glTF add-on still uses the removed alias
import bpy

args = sys.argv[sys.argv.index("--") + 1 :]
source, target = args[:2]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=source)
for change in args[2:]:
    name, mode = change.split("=")
    if name.startswith("+"):
        material = bpy.data.materials.new("new_" + mode.lower())
        material.use_nodes = True
        material.blend_method = mode
        bpy.data.objects[name[1:]].material_slots[0].material = material
    else:
        bpy.data.materials[name].blend_method = mode
bpy.ops.export_scene.gltf(
    filepath=target,
    check_existing=False,
    export_format="GLB",
    export_extras=True,
    use_selection=False,
)
