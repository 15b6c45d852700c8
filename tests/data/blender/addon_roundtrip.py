# Drives the Tarnwick NWN2 add-on as an artist would, in background mode:
# imports two models in one run of its import operator (collision meshes
# left out by an import option), marks a mesh Glow and a new empty as a hair
# point of the "Short" kind through the panel's operators, sets walk-mesh
# faces to a new surface and to one the mesh has, and exports through the
# add-on's export operator. Also imports a file that is no model, which must
# fail with tarnwick's own message. Prints one line of JSON after "REPORT ":
# what was done and what the MDB must hold.
# A skinned model, imported into the same scene by a second run, must come
# back with its bones and weights although Blender lists the joints its own
# way.
# Run: blender -b --python-exit-code 1 -P addon_roundtrip.py -- ROOM.mdb OTHER.mdb OUT.mdb NOT_A_MODEL.mdb SKINNED.mdb
import json
import os
import sys
import tempfile

import bmesh
import bpy

room, other, output, bad, skinned = sys.argv[sys.argv.index("--") + 1 :][:5]
report = {}

# The install script enabled the add-on in the preferences Blender loaded.
report["enabled"] = "tarnwick_nwn2" in bpy.context.preferences.addons
if not report["enabled"]:
    print("REPORT " + json.dumps(report))
    sys.exit(1)

for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)

try:
    bpy.ops.import_scene.nwn2(filepath=bad)
    report["bad_import"] = "no error"
except RuntimeError as e:
    report["bad_import"] = str(e)

# A material of an earlier model holds the name WalkStone, so Blender names
# the room's own one WalkStone.001; the export must still read it as Stone.
bpy.data.materials.new("WalkStone").use_fake_user = True

bpy.ops.import_scene.nwn2(
    directory=os.path.dirname(room),
    files=[{"name": os.path.basename(room)}, {"name": os.path.basename(other)}],
    enableCollision=False,
)
bpy.ops.import_scene.nwn2(filepath=skinned, answer="NO", enableCollision=False)
report["objects"] = sorted(o.name for o in bpy.data.objects)


class Layout:
    """Stands in for Blender's UI layout (there is none in background mode)
    and records what the panel draws."""

    def __init__(self, seen, parent=None):
        self.seen, self.parent, self.enabled = seen, parent, True

    def is_enabled(self):
        return self.enabled and (self.parent is None or self.parent.is_enabled())

    def label(self, text="", **_):
        self.seen.append({"label": text})

    def operator(self, idname, text="", depress=False, icon="NONE", **_):
        entry = {"button": text, "lit": depress or icon == "CHECKBOX_HLT", "layout": self}
        self.seen.append(entry)
        return type("Props", (), {})()

    def prop(self, *_, **__):
        pass

    def box(self, *_, **__):
        return Layout(self.seen, self)

    row = column = grid_flow = box


def panel_view():
    """What the NWN2 panel shows now: labels, and each button with whether
    it is lit (chosen or ticked) and enabled."""
    seen = []
    panel = bpy.types.VIEW3D_PT_nwn2
    panel.draw(type("Panel", (), {"layout": Layout(seen)})(), bpy.context)
    view = {"labels": [e["label"] for e in seen if "label" in e], "lit": [], "disabled": []}
    for e in seen:
        if "button" in e:
            if e["lit"]:
                view["lit"].append(e["button"])
            if not e.pop("layout").is_enabled():
                view["disabled"].append(e["button"])
    return view


def select_only(*objects):
    for o in bpy.context.view_layer.objects:
        o.select_set(o in objects)
    bpy.context.view_layer.objects.active = objects[0]


# A material flag through the panel's check box.
rigid = bpy.data.objects["TL_ES_DDXW_01_R"]
select_only(rigid)
bpy.ops.nwn2.set_material_flag(key="nolight", on=True)
report["panel_rigid"] = panel_view()
select_only(rigid, bpy.data.objects["HP_DR_STD01"])
report["panel_rigid_and_hook"] = panel_view()

# A new hair point: its role, then its kind.
hair = bpy.data.objects.new("P_Hair", None)
bpy.context.scene.collection.objects.link(hair)
select_only(hair)
bpy.ops.nwn2.set_type(role=7)
bpy.ops.nwn2.set_hair(value=1)
report["hair_props"] = {k: hair[k] for k in hair.keys()}
report["panel_hair"] = panel_view()

# Walk surfaces: three faces to Grass (a material the mesh lacks), one more
# to Stone (the mesh's own WalkStone.001).
walk = bpy.data.objects["TL_ES_DDXW_01_W"]
select_only(walk)
mesh = walk.data
slot_names = [s.material.name for s in walk.material_slots]
stone_slot = slot_names.index("WalkStone.001")
nowalk = [p.index for p in mesh.polygons if slot_names[p.material_index] == "NoWalk"]
to_grass, to_stone = nowalk[:3], nowalk[3]


def set_surface(indices, surface, leave=True):
    """Selects exactly these faces in edit mode and sets their surface."""
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="DESELECT")
    edit = bmesh.from_edit_mesh(mesh)
    edit.faces.ensure_lookup_table()
    for i in indices:
        edit.faces[i].select_set(True)
    bmesh.update_edit_mesh(mesh)
    bpy.ops.nwn2.set_walk_surface(surface=surface)
    report["panel_walk_" + surface] = panel_view()
    if leave:
        bpy.ops.object.mode_set(mode="OBJECT")


set_surface(to_grass, "Grass")
# Still in edit mode when exporting: the export must take this edit too.
set_surface([to_stone], "Stone", leave=False)
# An export option for this run: twice the size.
bpy.ops.export_scene.nwn2(filepath=output, scaleFactor=200.0)
report["mode_after_export"] = walk.mode
bpy.ops.object.mode_set(mode="OBJECT")

report["walk_slots"] = [s.material.name for s in walk.material_slots]
report["stone_slot_kept"] = mesh.polygons[to_stone].material_index == stone_slot

# The flag word each face must have: surface bit | walkable, 0 for NoWalk.
flag_of = {"NoWalk": 0, "WalkGrass": 0x11, "WalkStone.001": 0x21}
matrix = walk.matrix_world
faces = []
for p in mesh.polygons:
    centre = matrix @ p.center
    name = walk.material_slots[p.material_index].material.name
    faces.append({"centre": list(centre), "flag": flag_of[name]})
report["walk_faces"] = faces

report["temp_left"] = [n for n in os.listdir(tempfile.gettempdir()) if n.startswith("tarnwick-")]
print("REPORT " + json.dumps(report))
