"""File > Import and File > Export: a model goes through the tarnwick
program and a private glTF file, read and written by Blender's own glTF
add-on."""

import os
import shutil
import tempfile

import bpy
from bpy.props import BoolProperty, CollectionProperty, EnumProperty, FloatProperty, StringProperty
from bpy.types import Operator, OperatorFileListElement
from bpy_extras.io_utils import ExportHelper, ImportHelper

from . import tags, tool

# (script name, kind, label, description, extra FloatProperty arguments)
IMPORT_OPTIONS = [
    ("flipUV", bool, "Flip UVs", "Flip texture coordinates vertically", {}),
    ("autoSmooth", bool, "Auto-Smooth", "Automatically smooth meshes", {}),
    ("autoSmoothAngle", float, "Auto-Smooth Angle", "Largest angle between smoothed faces, in degrees", {}),
    ("renderTextures", bool, "Render Textures in View", "Show textures in the viewports", {}),
    ("trimWalkmesh", bool, "Limit the walkmesh", "Leave out walk-mesh faces below the limit", {}),
    ("walkmeshLimit", float, "Maximum value for walkmesh", "Height below which walk-mesh faces are left out",
     {"min": -1000000.0, "max": 0.0}),
    ("enableCollision", bool, "Enable Collision", "Import collision meshes and spheres", {}),
    ("enableWalkmesh", bool, "Enable Walkmesh", "Import the walk mesh", {}),
    ("enableHooks", bool, "Enable Hooks", "Import hook points", {}),
    ("enableHairOrHelm", bool, "Enable Hair or Helm", "Import hair and helm points", {}),
    ("enableBones", bool, "Enable Bones", "Import skeletons", {}),
    ("boneMatch", str, "Bone Filter Wildcard Matches", "Bones left out, as ;-separated wildcards", {}),
    ("walkmeshOpacity", float, "Walkmesh Opacity", "Opacity of walk-mesh materials", {"min": -1.0, "max": 1.0}),
    ("faceBoneMatch", str, "Face Bone Filter Wildcard matches", "Face bones, as ;-separated wildcards", {}),
    ("enableScale", bool, "Enable Scaling", "Scale the model by the scaling factor", {}),
    ("scaleFactor", float, "Scaling Factor", "Scale in percent of the game's size (100 keeps metres)",
     {"min": -1.0, "max": 100000.0}),
    ("normalBump", bool, "Create Normal Bump slot", "Wrap normal maps in a normal-bump map", {}),
    ("enableWeld", bool, "Enable Vertex Weld", "Join vertices closer than the weld limit", {}),
    ("weldLimit", float, "Weld Limit", "Distance below which vertices are joined", {"min": 0.0, "max": 10.0}),
]

EXPORT_OPTIONS = [
    ("flipUV", bool, "Flip UVs", "Flip texture coordinates vertically", {}),
    ("trimWalkmesh", bool, "Limit the walkmesh", "Leave out walk-mesh faces below the limit", {}),
    ("walkmeshLimit", float, "Maximum value for walkmesh", "Height below which walk-mesh faces are left out",
     {"min": -1000000.0, "max": -1.0}),
    ("col2Match", str, "Collision2 Name Wildcard Match", "Names of collision meshes of type 2", {}),
    ("col3Match", str, "Collision3 Name Wildcard Match", "Names of collision meshes of type 3", {}),
    ("walkMatch", str, "Walkmesh Name Wildcard Match", "Names of walk meshes", {}),
    ("hookMatch", str, "Hook Name Wildcard Match", "Names of hook points", {}),
    ("hairMatch", str, "Hair Name Wildcard Match", "Names of hair points", {}),
    ("helmMatch", str, "Helm Name Wildcard Match", "Names of helm points", {}),
    ("scaleFactor", float, "Scaling Factor", "Scale in percent of the game's size (100 keeps metres)",
     {"min": 0.0, "max": 1000.0}),
    ("tangentSpace", "tangents", "Tangent Space Algorithm", "How tangents and binormals are computed", {}),
    ("defaultMaterialFlag", str, "Default Material UIFlag", "Material flags of a mesh without tags", {}),
    ("colsMatch", str, "Collision Sphere Name Wildcard Match", "Names of collision spheres", {}),
    ("exportHidden", bool, "Export Hidden", "Export hidden objects too", {}),
]

# The exporter's tangent-space choices by number; "Scene" exports the
# tangent frames the scene holds (an imported model's own, kept through
# Blender by the add-on).
TANGENT_SPACES = ["Obsidian", "Brannoc", "Ostrevin", "Scene"]


def option_properties(table):
    """Operator properties for a table of options. None is remembered from
    run to run: the program's configuration holds the values."""
    props = {}
    for name, kind, label, description, extra in table:
        common = {"name": label, "description": description, "options": {"SKIP_SAVE"}}
        if kind is bool:
            props[name] = BoolProperty(default=False, **common)
        elif kind is float:
            props[name] = FloatProperty(default=0.0, **extra, **common)
        elif kind == "tangents":
            # The option is the choice's number; an enum item's number is its value.
            items = [(str(i), text, text, i) for i, text in enumerate(TANGENT_SPACES)]
            props[name] = EnumProperty(items=items, **common)
        else:
            props[name] = StringProperty(default="", **common)
    props["shown_options"] = StringProperty(options={"HIDDEN", "SKIP_SAVE"})
    return props


def ready_gltf():
    # Debian's numpy lacks numpy.bool, which Blender 3.4's glTF add-on uses.
    import warnings

    import numpy

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        missing = not hasattr(numpy, "bool")
    if missing:
        numpy.bool = bool


def program_path(context):
    addon = context.preferences.addons.get(__package__)
    configured = bpy.path.abspath(addon.preferences.tarnwick_path) if addon and addon.preferences.tarnwick_path else ""
    return tool.find_program(configured)


def report_notes(op, notes):
    for line in notes.splitlines():
        if line.strip():
            op.report({"WARNING"} if "warning" in line.lower() else {"INFO"}, line.strip())




def options_of(role, table):
    return tool.Options(role, [row[0] for row in table], enums={row[0] for row in table if row[1] == "tangents"})


IMPORT = options_of("NWN2ImportProp", IMPORT_OPTIONS)
EXPORT = options_of("NWN2ExportProp", EXPORT_OPTIONS)


def needs_sampling(scene):
    """Whether an object or bone of `scene` moves by more than its keys: a
    constraint or a driver, which the glTF export bakes only by sampling."""
    for obj in scene.objects:
        if obj.constraints:
            return True
        if obj.animation_data is not None and len(obj.animation_data.drivers) > 0:
            return True
        if obj.pose is not None and any(bone.constraints for bone in obj.pose.bones):
            return True
    return False


def draw_options(layout, op, table):
    for row in table:
        layout.prop(op, row[0])


class IMPORT_SCENE_OT_nwn2(Operator, ImportHelper):
    """Import NWN2 models, Granny skeletons and animations, and terrain into one scene"""

    bl_idname = "import_scene.nwn2"
    bl_label = "Import NWN2 model"
    bl_options = {"REGISTER", "UNDO"}

    filename_ext = ".mdb"
    filter_glob: StringProperty(default="*.mdb;*.gr2;*.trx;*.trn", options={"HIDDEN"})
    files: CollectionProperty(type=OperatorFileListElement, options={"HIDDEN", "SKIP_SAVE"})
    directory: StringProperty(subtype="DIR_PATH", options={"HIDDEN", "SKIP_SAVE"})
    skeleton: StringProperty(
        name="Skeleton",
        description="The Granny skeleton (.gr2) for every skinned mesh; empty: searched in the game's archives "
        "and beside the model",
        subtype="FILE_PATH",
        options={"SKIP_SAVE"},
    )
    answer: EnumProperty(
        name="Questions",
        description="How questions of the importer (such as whether to import the root bone's animation) are answered",
        items=[("DEFAULT", "Default", "Each question's default answer"), ("YES", "Yes", "Yes to every question"),
               ("NO", "No", "No to every question")],
        options={"SKIP_SAVE"},
    )

    def invoke(self, context, event):
        IMPORT.fill(self, program_path(context))
        return ImportHelper.invoke(self, context, event)

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "skeleton")
        layout.prop(self, "answer")
        draw_options(layout, self, IMPORT_OPTIONS)

    def inputs(self):
        names = [f.name for f in self.files if f.name]
        if names:
            return [os.path.abspath(os.path.join(self.directory, name)) for name in names]
        return [os.path.abspath(self.filepath)] if self.filepath else []

    def execute(self, context):
        inputs = self.inputs()
        if not inputs:
            self.report({"ERROR"}, "no file to import")
            return {"CANCELLED"}
        args = ["import"] + inputs
        folder = tempfile.mkdtemp(prefix="tarnwick-")
        try:
            scene = os.path.join(folder, "scene.glb")
            args += ["-o", scene] + IMPORT.set_args(self)
            if self.skeleton:
                args += ["--skeleton", os.path.abspath(bpy.path.abspath(self.skeleton))]
            if self.answer == "YES":
                args.append("--yes")
            elif self.answer == "NO":
                args.append("--no")
            notes = tool.run(program_path(context), args)
            ready_gltf()
            if context.mode != "OBJECT" and context.active_object is not None:
                bpy.ops.object.mode_set(mode="OBJECT")
            before = set(bpy.data.objects)
            bpy.ops.import_scene.gltf(filepath=scene)
            made = [o for o in bpy.data.objects if o not in before]
            tool.keep_tangents(scene, made)
            for obj in made:
                # A walk mesh lies on the floor it describes: drawn in front
                # of it, it no longer flickers with it.
                if str(obj.get("type", "")).upper() == "WALK":
                    obj.show_in_front = True
                # The solid view shows a material's viewport colour: the
                # collision meshes' own colours (COL2 and COL3 apart).
                if str(obj.get("type", "")).upper() in ("COL2", "COL3"):
                    for slot in obj.material_slots:
                        tree = slot.material.node_tree if slot.material else None
                        bsdf = next((n for n in tree.nodes if n.type == "BSDF_PRINCIPLED"), None) if tree else None
                        if bsdf is not None:
                            slot.material.diffuse_color = bsdf.inputs["Base Color"].default_value[:3] + (0.35,)
        except tool.ToolError as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        except RuntimeError as e:
            self.report({"ERROR"}, "Blender's glTF importer failed: %s" % e)
            return {"CANCELLED"}
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        report_notes(self, notes)
        return {"FINISHED"}


class EXPORT_SCENE_OT_nwn2(Operator, ExportHelper):
    """Export the scene, or the selected objects, as an NWN2 model"""

    bl_idname = "export_scene.nwn2"
    bl_label = "Export NWN2 model"
    bl_options = {"REGISTER"}

    filename_ext = ".mdb"
    filter_glob: StringProperty(default="*.mdb", options={"HIDDEN"})
    use_selection: BoolProperty(
        name="Selected Objects", description="Export only the selected objects", default=False, options={"SKIP_SAVE"}
    )
    use_apply: BoolProperty(
        name="Apply Modifiers",
        description="Export meshes with their modifiers applied (an armature's excepted)",
        default=True,
    )
    use_gr2: BoolProperty(
        name="Skeleton and animations",
        description="Also write, beside the model, each armature's skeleton (NAME_skel.gr2) and each action as its "
        "own Granny file named after the action",
        default=False,
    )

    def invoke(self, context, event):
        EXPORT.fill(self, program_path(context))
        return ExportHelper.invoke(self, context, event)

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "use_selection")
        layout.prop(self, "use_apply")
        layout.prop(self, "use_gr2")
        draw_options(layout, self, EXPORT_OPTIONS)

    def execute(self, context):
        program = program_path(context)
        names = [o.name for o in context.selected_objects] if self.use_selection else []
        if self.use_selection and not names:
            self.report({"ERROR"}, "no object is selected")
            return {"CANCELLED"}
        output = os.path.abspath(bpy.path.abspath(self.filepath))
        # Edits made in edit mode reach the mesh when it leaves edit mode;
        # the mode comes back afterwards.
        active = context.active_object
        mode = active.mode if active is not None else "OBJECT"
        folder = tempfile.mkdtemp(prefix="tarnwick-")
        try:
            tool.require(program)
            scene = os.path.join(folder, "scene.gltf")
            ready_gltf()
            if mode != "OBJECT":
                bpy.ops.object.mode_set(mode="OBJECT")
            bpy.ops.export_scene.gltf(
                filepath=scene,
                check_existing=False,
                export_format="GLTF_SEPARATE",
                export_extras=True,
                export_apply=self.use_apply,
                # The tangent frames the add-on keeps (tool.keep_tangents).
                export_attributes=True,
                # The actions only when they go to the game, each as its own
                # glTF animation named after it.
                export_animations=self.use_gr2,
                # Keys as the actions hold them: sampled once a frame, the
                # keys of a game animation (at the Granny curves' knots, on
                # no frame grid) were lost between frames (the drider's walk
                # came back up to 35 degrees off at 24 fps, 0.035 unsampled).
                # Constraints and drivers move bones between keys, and only
                # sampling bakes them in.
                export_force_sampling=self.use_gr2 and needs_sampling(context.scene),
                use_selection=False,
            )
            tool.prepare_for_export(scene, lambda n: tags.surface_by_name(n) >= 0, tags.strip_duplicate_suffix)
            args = ["export", scene, "-o", output] + EXPORT.set_args(self)
            if names:
                args += ["--selected"] + names
            if self.use_gr2:
                args.append("--gr2")
            notes = tool.run(program, args)
        except tool.ToolError as e:
            self.report({"ERROR"}, str(e))
            return {"CANCELLED"}
        except RuntimeError as e:
            self.report({"ERROR"}, "Blender's glTF exporter failed: %s" % e)
            return {"CANCELLED"}
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            if mode != "OBJECT" and context.active_object is active:
                bpy.ops.object.mode_set(mode=mode)
        report_notes(self, notes)
        return {"FINISHED"}


IMPORT_SCENE_OT_nwn2.__annotations__.update(option_properties(IMPORT_OPTIONS))
EXPORT_SCENE_OT_nwn2.__annotations__.update(option_properties(EXPORT_OPTIONS))


def menu_import(self, context):
    self.layout.operator(IMPORT_SCENE_OT_nwn2.bl_idname, text="NWN2 model (.mdb, .gr2, .trx, .trn)")


def menu_export(self, context):
    self.layout.operator(EXPORT_SCENE_OT_nwn2.bl_idname, text="NWN2 model (.mdb)")


CLASSES = (IMPORT_SCENE_OT_nwn2, EXPORT_SCENE_OT_nwn2)


def register():
    for cls in CLASSES:
        bpy.utils.register_class(cls)
    bpy.types.TOPBAR_MT_file_import.append(menu_import)
    bpy.types.TOPBAR_MT_file_export.append(menu_export)


def unregister():
    bpy.types.TOPBAR_MT_file_export.remove(menu_export)
    bpy.types.TOPBAR_MT_file_import.remove(menu_import)
    for cls in reversed(CLASSES):
        bpy.utils.unregister_class(cls)
