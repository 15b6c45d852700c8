"""The sidebar panel "NWN2" (View3D > Sidebar): shows the game's tags of
the selected objects and sets them through the operators below, as custom
properties that the exporter reads; on a walk mesh in edit mode, sets the
walk surface of the selected faces."""

import fnmatch

import bmesh
import bpy
from bpy.props import BoolProperty, EnumProperty, IntProperty, StringProperty
from bpy.types import Operator, Panel

from . import tags


def is_mesh(obj):
    # Collision spheres are drawn as meshes but are no mesh of the model.
    return obj.type == "MESH" and obj.get("tarnwick_object") != "sphere"


def is_skinned(obj):
    return is_mesh(obj) and any(m.type == "ARMATURE" for m in obj.modifiers)


def is_helper(obj):
    return obj.type == "EMPTY"


def selection(context):
    """(selected meshes, selected skinned meshes, selected point helpers)."""
    objects = list(context.selected_objects)
    return (
        [o for o in objects if is_mesh(o)],
        [o for o in objects if is_skinned(o)],
        [o for o in objects if is_helper(o)],
    )


def typed(objects, *roles):
    return [o for o in objects if tags.role_of(o) in roles]


def is_walk_mesh(obj):
    return is_mesh(obj) and (tags.role_of(obj) == "walk" or fnmatch.fnmatch(obj.name.lower(), "*_w"))


class TagOperator(Operator):
    bl_options = {"REGISTER", "UNDO"}

    @classmethod
    def poll(cls, context):
        return bool(context.selected_objects)


class NWN2_OT_set_type(TagOperator):
    """Set the game role of the selected meshes and point helpers"""

    bl_idname = "nwn2.set_type"
    bl_label = "Set NWN2 Type"
    role: IntProperty(name="Role", min=0, max=len(tags.ROLES) - 1)

    def execute(self, context):
        meshes, _skinned, helpers = selection(context)
        for obj in meshes + helpers:
            tags.write_type(obj, self.role)
        return {"FINISHED"}


class NWN2_OT_set_transparency(TagOperator):
    """Set or clear the transparency mask of the selected meshes"""

    bl_idname = "nwn2.set_transparency"
    bl_label = "Set NWN2 Transparency"
    mask: BoolProperty(name="Transparency Mask")

    def execute(self, context):
        for obj in selection(context)[0]:
            tags.write_trans(obj, self.mask)
        return {"FINISHED"}


class NWN2_OT_set_material_flag(TagOperator):
    """Set or clear a material flag of the selected meshes"""

    bl_idname = "nwn2.set_material_flag"
    bl_label = "Set NWN2 Material Flag"
    key: EnumProperty(name="Flag", items=[(key, label, label) for key, label in tags.MATERIAL_CHECKS])
    on: BoolProperty(name="On")

    def execute(self, context):
        for obj in selection(context)[0]:
            tags.write_check(obj, self.key, self.on)
        return {"FINISHED"}


class NWN2_OT_set_skeleton(TagOperator):
    """Set the skeleton name of the selected skinned meshes"""

    bl_idname = "nwn2.set_skeleton"
    bl_label = "Set NWN2 Skeleton"
    skeleton: StringProperty(name="Skeleton", description="The skeleton's name, as the game's files name it")

    def invoke(self, context, event):
        current = [o.get(tags.SKEL_FILE) for o in selection(context)[1] if tags.SKEL_FILE in o]
        self.skeleton = str(current[-1]) if current else ""
        return context.window_manager.invoke_props_dialog(self)

    def execute(self, context):
        skinned = selection(context)[1]
        if not skinned:
            self.report({"WARNING"}, "no skinned mesh is selected")
            return {"CANCELLED"}
        for obj in skinned:
            obj[tags.SKEL_FILE] = self.skeleton
        return {"FINISHED"}


class NWN2_OT_set_hair(TagOperator):
    """Set how the selected hair points hide the hair"""

    bl_idname = "nwn2.set_hair"
    bl_label = "Set NWN2 Hair Flag"
    value: IntProperty(name="Hair", min=0, max=len(tags.HAIR_CHOICES) - 1)

    def execute(self, context):
        for obj in typed(selection(context)[2], "hair"):
            tags.write_flag(obj, tags.HAIR_FLAG, tags.HAIR_CHOICES, self.value)
        return {"FINISHED"}


class NWN2_OT_set_helm(TagOperator):
    """Set how the selected helm points hide the head"""

    bl_idname = "nwn2.set_helm"
    bl_label = "Set NWN2 Helm Flag"
    value: IntProperty(name="Helm", min=0, max=len(tags.HELM_CHOICES) - 1)

    def execute(self, context):
        for obj in typed(selection(context)[2], "helm"):
            tags.write_flag(obj, tags.HELM_FLAG, tags.HELM_CHOICES, self.value)
        return {"FINISHED"}


def surface_material(obj, number):
    """The material for a walk surface: one of the object's own named after
    it, else the scene's material of the surface's name, else a new one."""
    for slot in obj.material_slots:
        if slot.material is not None and tags.surface_by_name(slot.material.name) == number:
            return slot.material
    surface, name, colour = tags.WALK_SURFACES[number]
    for candidate in (name, surface):
        if candidate in bpy.data.materials:
            return bpy.data.materials[candidate]
    material = bpy.data.materials.new(name)
    material.diffuse_color = (*colour, 0.5)
    material.blend_method = "BLEND"
    material.use_nodes = True
    shader = material.node_tree.nodes.get("Principled BSDF")
    if shader is not None:
        shader.inputs["Base Color"].default_value = (*colour, 1.0)
        shader.inputs["Alpha"].default_value = 0.5
    return material


class NWN2_OT_set_walk_surface(Operator):
    """Set the walk surface of the selected faces of the walk mesh"""

    bl_idname = "nwn2.set_walk_surface"
    bl_label = "Set Walk Surface"
    bl_options = {"REGISTER", "UNDO"}
    surface: EnumProperty(
        name="Surface", items=[(s, s, "Faces of surface " + s) for s, _name, _colour in tags.WALK_SURFACES]
    )

    @classmethod
    def poll(cls, context):
        obj = context.edit_object
        return obj is not None and context.mode == "EDIT_MESH" and is_walk_mesh(obj)

    def execute(self, context):
        obj = context.edit_object
        number = [s for s, _name, _colour in tags.WALK_SURFACES].index(self.surface)
        mesh = bmesh.from_edit_mesh(obj.data)
        faces = [f for f in mesh.faces if f.select]
        if not faces:
            self.report({"WARNING"}, "no face is selected")
            return {"CANCELLED"}
        material = surface_material(obj, number)
        slot = next((i for i, s in enumerate(obj.material_slots) if s.material == material), None)
        if slot is None:
            obj.data.materials.append(material)
            slot = len(obj.material_slots) - 1
            mesh = bmesh.from_edit_mesh(obj.data)
            faces = [f for f in mesh.faces if f.select]
        for face in faces:
            face.material_index = slot
        bmesh.update_edit_mesh(obj.data)
        self.report({"INFO"}, "%d faces: %s" % (len(faces), self.surface))
        return {"FINISHED"}


def selected_surface(obj):
    """The surface the selected faces share (a name), "mixed", or None when
    no face is selected."""
    mesh = bmesh.from_edit_mesh(obj.data)
    found = set()
    for face in mesh.faces:
        if face.select:
            slot = obj.material_slots[face.material_index] if face.material_index < len(obj.material_slots) else None
            number = tags.surface_by_name(slot.material.name) if slot and slot.material else -1
            # A face whose material names no surface has the surface of its slot number.
            if number < 0:
                number = face.material_index if face.material_index < len(tags.WALK_SURFACES) else 0
            found.add(number)
    if not found:
        return None
    return tags.WALK_SURFACES[found.pop()][0] if len(found) == 1 else "mixed"


class VIEW3D_PT_nwn2(Panel):
    bl_idname = "VIEW3D_PT_nwn2"
    bl_label = "NWN2"
    bl_space_type = "VIEW_3D"
    bl_region_type = "UI"
    bl_category = "NWN2"

    def draw(self, context):
        layout = self.layout
        objects = list(context.selected_objects)
        if not objects:
            layout.label(text="Selection: none")
            return
        layout.label(text="Selection: " + (objects[0].name if len(objects) == 1 else "multiple"))
        meshes, skinned, helpers = selection(context)
        if not meshes and not helpers:
            layout.label(text="No mesh or point helper selected")
            return

        box = layout.box()
        box.label(text="MDB Object Type")
        shown = tags.shown_type(meshes, helpers)
        for number, (role, label) in enumerate(tags.ROLES):
            row = box.row()
            if role in tags.HELPER_ROLES:
                row.enabled = bool(helpers)
            elif role in tags.SKIN_ROLES:
                row.enabled = bool(skinned)
            elif role in tags.MESH_ROLES:
                row.enabled = bool(meshes)
            row.operator(NWN2_OT_set_type.bl_idname, text=label, depress=shown == number).role = number

        if typed(meshes, "rigd", "skin"):
            box = layout.box()
            box.label(text="MDB Material Flags")
            checks = tags.shown_material_checks(meshes)
            row = box.row(align=True)
            for mask, label in enumerate(tags.TRANS_LABELS):
                row.operator(NWN2_OT_set_transparency.bl_idname, text=label, depress=checks[tags.TRANS] == bool(mask)).mask = bool(mask)
            for key, label in tags.MATERIAL_CHECKS:
                op = box.operator(
                    NWN2_OT_set_material_flag.bl_idname,
                    text=label,
                    icon="CHECKBOX_HLT" if checks[key] else "CHECKBOX_DEHLT",
                    emboss=False,
                )
                op.key = key
                op.on = not checks[key]

        if typed(meshes, "skin"):
            box = layout.box()
            box.label(text="MDB Skeleton")
            names = [str(o.get(tags.SKEL_FILE)) for o in skinned if tags.SKEL_FILE in o]
            box.label(text=names[-1] if names else "(none)")
            box.operator(NWN2_OT_set_skeleton.bl_idname, text="Set Skeleton...")

        for role, key, choices, op_class, title in (
            ("hair", tags.HAIR_FLAG, tags.HAIR_CHOICES, NWN2_OT_set_hair, "MDB Hair Flags"),
            ("helm", tags.HELM_FLAG, tags.HELM_CHOICES, NWN2_OT_set_helm, "MDB Helm Flags"),
        ):
            holders = typed(helpers, role)
            if holders:
                box = layout.box()
                box.label(text=title)
                current = tags.shown_flag(holders, key, choices)
                for number, (_text, label) in enumerate(choices):
                    box.operator(op_class.bl_idname, text=label, depress=current == number).value = number

        obj = context.edit_object
        if obj is not None and context.mode == "EDIT_MESH" and is_walk_mesh(obj):
            box = layout.box()
            current = selected_surface(obj)
            box.label(text="Walk Surface: " + (current or "no face selected"))
            grid = box.grid_flow(columns=2, align=True)
            grid.enabled = current is not None
            for surface, _name, _colour in tags.WALK_SURFACES:
                grid.operator(NWN2_OT_set_walk_surface.bl_idname, text=surface, depress=current == surface).surface = surface


CLASSES = (
    NWN2_OT_set_type,
    NWN2_OT_set_transparency,
    NWN2_OT_set_material_flag,
    NWN2_OT_set_skeleton,
    NWN2_OT_set_hair,
    NWN2_OT_set_helm,
    NWN2_OT_set_walk_surface,
    VIEW3D_PT_nwn2,
)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)


def unregister():
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
