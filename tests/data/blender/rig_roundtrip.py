# A rig made from nothing in Blender, exported through the add-on with
# "Skeleton and animations": an armature of three bones (root, arm, hand),
# a mesh bound to it with the custom property Skeleton, and an action that
# turns the arm a quarter turn about Z over one second (and the hand a
# quarter turn and back between two frames). Prints one line of
# JSON after "REPORT ": what was made, in Blender's terms, for the test to
# compare with the Granny files written.
# Run: blender -b --python-exit-code 1 -P rig_roundtrip.py -- OUT.mdb
import json
import math
import sys

import bpy

output = sys.argv[sys.argv.index("--") + 1 :][0]
report = {"enabled": "tarnwick_nwn2" in bpy.context.preferences.addons}
if not report["enabled"]:
    print("REPORT " + json.dumps(report))
    sys.exit(1)

for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)
scene = bpy.context.scene
scene.render.fps = 30
scene.frame_start, scene.frame_end = 1, 31

armature = bpy.data.armatures.new("c_rig")
rig = bpy.data.objects.new("c_rig", armature)
scene.collection.objects.link(rig)
bpy.context.view_layer.objects.active = rig
bpy.ops.object.mode_set(mode="EDIT")
heads = {"root": (0, 0, 0), "arm": (0, 0, 1.0), "hand": (0.5, 0, 1.0)}
tails = {"root": (0, 0, 1.0), "arm": (0.5, 0, 1.0), "hand": (0.75, 0, 1.0)}
parents = {"arm": "root", "hand": "arm"}
for name in ("root", "arm", "hand"):
    b = armature.edit_bones.new(name)
    b.head, b.tail = heads[name], tails[name]
    if name in parents:
        b.parent = armature.edit_bones[parents[name]]
        b.use_connect = True
bpy.ops.object.mode_set(mode="OBJECT")

mesh = bpy.data.meshes.new("body")
mesh.from_pydata([(-0.1, 0, 0), (0.1, 0, 0), (0.1, 0, 1.0), (-0.1, 0, 1.0), (0.6, 0, 1.0)], [], [(0, 1, 2, 3), (3, 2, 4)])
body = bpy.data.objects.new("body", mesh)
scene.collection.objects.link(body)
body.parent = rig
body["Skeleton"] = "c_rig"
for name in ("root", "arm"):
    body.vertex_groups.new(name=name)
body.vertex_groups["root"].add([0, 1, 2, 3], 1.0, "REPLACE")
body.vertex_groups["arm"].add([4], 1.0, "REPLACE")
modifier = body.modifiers.new("Armature", "ARMATURE")
modifier.object = rig

action = bpy.data.actions.new("c_rig_wave")
rig.animation_data_create()
rig.animation_data.action = action
arm = rig.pose.bones["arm"]
arm.rotation_mode = "QUATERNION"
for frame, angle in ((1, 0.0), (31, math.pi / 2)):
    scene.frame_set(frame)
    # About the armature's Z, which is the arm bone's local -X... put as a
    # turn of the pose bone about its own Z axis.
    arm.rotation_quaternion = (math.cos(angle / 2), 0, 0, math.sin(angle / 2))
    arm.keyframe_insert("rotation_quaternion", frame=frame)
# The hand turns a quarter turn and back within one frame: a key between
# frames, which only an export of the keys as they are keeps.
hand = rig.pose.bones["hand"]
hand.rotation_mode = "QUATERNION"
for frame, angle in ((1, 0.0), (1.5, math.pi / 2), (2, 0.0)):
    hand.rotation_quaternion = (math.cos(angle / 2), 0, 0, math.sin(angle / 2))
    hand.keyframe_insert("rotation_quaternion", frame=frame)
for curve in action.fcurves:
    if '"hand"' in curve.data_path:
        for key in curve.keyframe_points:
            key.interpolation = "LINEAR"
scene.frame_set(1)

bpy.ops.export_scene.nwn2(filepath=output, use_gr2=True)

report["bones"] = {n: list(heads[n]) for n in heads}
report["action"] = action.name
print("REPORT " + json.dumps(report))
