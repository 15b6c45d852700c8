# A glTF scene through Blender's own glTF import and export, as an artist
# opens a scene and saves it again: no add-on, default options, extras and
# animations kept. The scene's frame rate is set first (the game's files
# are sampled at 240 a second; Blender samples animations at its frame
# rate when it exports them).
# Run: blender -b --factory-startup --python-exit-code 1 -P gltf_roundtrip.py -- IN.glb OUT.glb FPS
import sys

import numpy

numpy.bool = bool  # Blender 3.4's glTF add-on still uses the removed alias
import bpy

source, target, fps = sys.argv[sys.argv.index("--") + 1 :][:3]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.context.scene.render.fps = int(fps)
bpy.ops.import_scene.gltf(filepath=source)
bpy.ops.export_scene.gltf(
    filepath=target,
    check_existing=False,
    export_format="GLB",
    export_extras=True,
    export_animations=True,
    use_selection=False,
)
