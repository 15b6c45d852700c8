"""Tarnwick NWN2: Neverwinter Nights 2 models in Blender through the
tarnwick program (File > Import/Export > NWN2 model) and a sidebar panel
"NWN2" for the game's tags and walk surfaces."""

bl_info = {
    "name": "Tarnwick NWN2",
    "description": "Import and export NWN2 models (MDB, Granny GR2, terrain) through the tarnwick program; "
    "set the game's node tags and walk surfaces",
    "author": "Tarnwick",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "File > Import/Export > NWN2 model; View3D > Sidebar > NWN2",
    "category": "Import-Export",
}

import bpy
from bpy.props import StringProperty
from bpy.types import AddonPreferences

from . import io_ops, panel, tool


class TarnwickPreferences(AddonPreferences):
    bl_idname = __package__

    tarnwick_path: StringProperty(
        name="tarnwick program",
        description="Path of the tarnwick program; empty: the one beside the add-on, else the first on PATH",
        subtype="FILE_PATH",
    )

    def draw(self, context):
        layout = self.layout
        layout.prop(self, "tarnwick_path")
        found = tool.find_program(bpy.path.abspath(self.tarnwick_path) if self.tarnwick_path else "")
        layout.label(text="In use: " + found if found else "Not found", icon="NONE" if found else "ERROR")


def register():
    bpy.utils.register_class(TarnwickPreferences)
    io_ops.register()
    panel.register()


def unregister():
    panel.unregister()
    io_ops.unregister()
    bpy.utils.unregister_class(TarnwickPreferences)
