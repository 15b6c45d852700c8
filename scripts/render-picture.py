# Renders a glTF scene to a PNG with Blender in background mode, as the
# README's picture is made (scripts/render-picture.sh runs it):
#
#   blender -b --factory-startup --python scripts/render-picture.py -- SCENE.glb OUT.png [WIDTH HEIGHT]
#
# The scene comes in through Blender's own glTF importer, as an artist opens
# it; a camera looks at its meshes from the front and a little above, lit by
# a sun and a soft sky. Cycles on the CPU, so no display is needed.
import math
import sys

import numpy

# Blender 3.4's glTF add-on still names numpy.bool, which newer numpy lacks.
if not hasattr(numpy, "bool"):
    numpy.bool = bool

import bpy
from mathutils import Vector

args = sys.argv[sys.argv.index("--") + 1:]
scene_file, out_file = args[0], args[1]
width, height = (int(args[2]), int(args[3])) if len(args) >= 4 else (720, 480)

bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=scene_file)
scene = bpy.context.scene

# What is seen: the meshes but the game's helpers (collision, walk mesh,
# spheres) that the importer shows see-through.
meshes = [o for o in scene.objects if o.type == "MESH" and not o.hide_render]
shown = [o for o in meshes if not any(s in o.name.upper() for s in ("_C2", "_C3", "_W", "COLS"))] or meshes
for o in meshes:
    if o not in shown:
        o.hide_render = True
corners = [o.matrix_world @ Vector(c) for o in shown for c in o.bound_box]
low = Vector(tuple(min(c[i] for c in corners) for i in range(3)))
high = Vector(tuple(max(c[i] for c in corners) for i in range(3)))
centre = (low + high) / 2
size = max((high - low).length, 1e-3)

camera_data = bpy.data.cameras.new("Camera")
camera_data.lens = 50
camera = bpy.data.objects.new("Camera", camera_data)
scene.collection.objects.link(camera)
# In front of the model (the game's models face +Y), a little to the side
# and above, far enough for the whole model to fit the frame's height.
direction = Vector((0.45, 1.0, 0.3)).normalized()
camera.location = centre + direction * size * 1.8
camera.rotation_euler = (centre - camera.location).to_track_quat("-Z", "Y").to_euler()
scene.camera = camera

sun_data = bpy.data.lights.new("Sun", "SUN")
sun_data.energy = 3.0
sun = bpy.data.objects.new("Sun", sun_data)
sun.rotation_euler = (math.radians(50), math.radians(10), math.radians(30))
scene.collection.objects.link(sun)
world = bpy.data.worlds.new("World")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs[0].default_value = (0.55, 0.6, 0.68, 1.0)
world.node_tree.nodes["Background"].inputs[1].default_value = 0.8
scene.world = world

scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.samples = 48
scene.cycles.use_denoising = False
scene.render.resolution_x, scene.render.resolution_y = width, height
scene.render.resolution_percentage = 100
scene.render.film_transparent = False
scene.view_settings.view_transform = "Standard"
scene.render.image_settings.file_format = "PNG"
scene.render.filepath = out_file
bpy.ops.render.render(write_still=True)
print("rendered " + out_file)
