"""Running the tarnwick program: where it is, its options, one run."""

import json
import os
import shutil
import subprocess

ADDON_DIR = os.path.dirname(os.path.abspath(__file__))
PROGRAM = "tarnwick"


def find_program(configured):
    """The tarnwick program: the path set in the add-on's preferences, else
    one beside the add-on (a link the install script may leave there), else
    the first on PATH. None when there is none."""
    if configured:
        path = os.path.abspath(os.path.expanduser(configured))
        return path if os.path.isfile(path) and os.access(path, os.X_OK) else None
    beside = os.path.join(ADDON_DIR, PROGRAM)
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    return shutil.which(PROGRAM)


class ToolError(Exception):
    """A failed run: the message says what failed, with the program's own
    words from its standard error."""


def require(program):
    """Raises ToolError when the program was not found."""
    if program is None:
        raise ToolError(
            "the tarnwick program was not found: set its path in the add-on's preferences "
            "(Edit > Preferences > Add-ons > Tarnwick NWN2) or put it on PATH"
        )


def run(program, args):
    """Runs the program with `args`; returns its standard error (its notes
    and warnings) on success, raises ToolError otherwise. Nothing is asked on
    standard input: a question takes its default or --yes/--no."""
    require(program)
    try:
        done = subprocess.run(
            [program] + list(args),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            check=False,
        )
    except OSError as e:
        raise ToolError("could not run %s: %s" % (program, e.strerror or e)) from e
    err = done.stderr.decode("utf-8", "replace").strip()
    if done.returncode != 0:
        out = done.stdout.decode("utf-8", "replace").strip()
        raise ToolError("tarnwick %s failed (exit status %d): %s" % (args[0], done.returncode, err or out or "no message"))
    return err


def option_values(program, role):
    """The plug-in's options as `tarnwick prop list ROLE` gives them:
    {name: value text}. Empty when the program cannot say."""
    try:
        done = subprocess.run(
            [program, "prop", "list", role], stdin=subprocess.DEVNULL, capture_output=True, check=False, timeout=30
        )
    except (OSError, subprocess.SubprocessError, TypeError):
        return {}
    if done.returncode != 0:
        return {}
    values = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.split(" ", 2)
        if len(parts) >= 2:
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


def set_text(value):
    """An option value as --set takes it."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return "{:.7g}".format(value)
    return str(value)


def read_value(text, current):
    """Option text from `prop list` as a value of the type of `current`."""
    if isinstance(current, bool):
        return text.strip().lower() in ("true", "1", "on")
    if isinstance(current, int):
        return int(float(text))
    if isinstance(current, float):
        return float(text)
    return text


class Options:
    """The plug-in options an operator offers as properties. The values
    shown come from the program's configuration when the operator is
    invoked from a menu; only those then changed, or set by a script's
    call, go to the run as --set (for that run only), so that an option
    left alone keeps what Tarnwick.ini says."""

    def __init__(self, role, names, enums=()):
        self.role = role
        self.names = names
        self.enums = set(enums)  # enum properties holding the option's number as text

    def fill(self, op, program):
        values = option_values(program, self.role) if program else {}
        for name in self.names:
            if name in values:
                try:
                    if name in self.enums:
                        setattr(op, name, str(int(float(values[name]))))
                    else:
                        setattr(op, name, read_value(values[name], getattr(op, name)))
                except (ValueError, TypeError):
                    pass
        op.shown_options = json.dumps({name: getattr(op, name) for name in self.names})

    def set_args(self, op):
        shown = json.loads(op.shown_options) if op.shown_options else {}
        args = []
        for name in self.names:
            if not op.properties.is_property_set(name):
                continue
            value = getattr(op, name)
            if name in shown and shown[name] == value:
                continue
            args += ["--set", "%s=%s" % (name, set_text(value))]
        return args


def parse_int(text):
    try:
        return int(text.strip())
    except ValueError:
        return None


def prepare_for_export(gltf_path, is_surface_name, base_name):
    """Mends what Blender's glTF exporter changes in a scene tarnwick wrote,
    in the glTF file it wrote:

    - a material whose name Blender made unique with ".001" gets back the
      walk surface's name it stood for, so that the exporter reads the
      surface from it;
    - Blender lists a skin's joints in its armature's order, so a node's
      mark that joint k is bone k of its model (tarnwick_boneIndices) no
      longer holds once a joint's bone index (MDBBoneIndex) differs from its
      place: the mark goes, and the exporter numbers the bones by their
      index. A mark that numbers the joints by name (the bones of a game
      skeleton) holds in any order and stays."""
    with open(gltf_path, "r", encoding="utf-8") as f:
        doc = json.load(f)
    changed = False
    for material in doc.get("materials", []):
        name = material.get("name")
        if isinstance(name, str) and base_name(name) != name and is_surface_name(name):
            material["name"] = base_name(name)
            changed = True
    nodes, skins = doc.get("nodes", []), doc.get("skins", [])
    for node in nodes:
        extras = node.get("extras")
        skin = node.get("skin")
        if not isinstance(extras, dict) or "tarnwick_boneIndices" not in extras or not isinstance(skin, int):
            continue
        if isinstance(extras["tarnwick_boneIndices"], dict):
            continue
        joints = skins[skin].get("joints", []) if 0 <= skin < len(skins) else []
        for place, joint in enumerate(joints):
            index = (nodes[joint].get("extras") or {}).get("MDBBoneIndex") if 0 <= joint < len(nodes) else None
            if isinstance(index, str):
                index = parse_int(index)
            if index is not None and index != place:
                del extras["tarnwick_boneIndices"]
                changed = True
                break
    if changed:
        with open(gltf_path, "w", encoding="utf-8") as f:
            json.dump(doc, f)


# Blender keeps no tangents of its own: the frames a model's file gives its
# vertices would be lost in Blender and replaced by Blender's. The add-on
# keeps each face corner's glTF TANGENT in two corner attributes, which
# Blender's exporter (with its attributes) writes back as _TARNWICK_TANGENT
# (x, y, z) and _TARNWICK_TANGENT_W; the tarnwick program reads them as the
# TANGENT of a primitive that has none. Values stay in glTF's axes and in
# the mesh's own space, as the file had them.
TANGENT_ATTRIBUTE = "tarnwick_tangent"
TANGENT_SIDE_ATTRIBUTE = "tarnwick_tangent_w"


def read_glb(path):
    """(JSON document, binary chunk) of a .glb file."""
    import struct

    with open(path, "rb") as f:
        data = f.read()
    magic, _version, _length = struct.unpack_from("<III", data, 0)
    if magic != 0x46546C67:
        raise ValueError("not a .glb file")
    offset, doc, binary = 12, None, b""
    while offset + 8 <= len(data):
        size, kind = struct.unpack_from("<II", data, offset)
        chunk = data[offset + 8 : offset + 8 + size]
        if kind == 0x4E4F534A:
            doc = json.loads(chunk.decode("utf-8"))
        elif kind == 0x004E4942:
            binary = chunk
        offset += 8 + size
    return doc, binary


def accessor_values(doc, binary, index):
    """The accessor's values as a numpy array of shape (count, components)."""
    import numpy

    acc = doc["accessors"][index]
    view = doc["bufferViews"][acc["bufferView"]]
    components = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[acc["type"]]
    dtype = {5126: numpy.float32, 5125: numpy.uint32, 5123: numpy.uint16, 5121: numpy.uint8}[acc["componentType"]]
    item = numpy.dtype(dtype).itemsize * components
    stride = view.get("byteStride", item)
    start = view.get("byteOffset", 0) + acc.get("byteOffset", 0)
    count = acc["count"]
    raw = numpy.frombuffer(binary, dtype=numpy.uint8, count=stride * (count - 1) + item if count else 0, offset=start)
    rows = numpy.lib.stride_tricks.as_strided(raw, shape=(count, item), strides=(stride, 1)) if count else raw
    return numpy.ascontiguousarray(rows).view(dtype).reshape(count, components)


def keep_tangents(glb_path, objects):
    """Gives each mesh object of `objects` that the .glb's node of its name
    drew with TANGENT its corners' tangents (see above). A mesh whose
    corners no longer pair with the file's (Blender dropped a face) is left
    without."""
    import numpy

    doc, binary = read_glb(glb_path)
    by_name = {}
    for obj in objects:
        if obj.type == "MESH":
            by_name.setdefault(obj.name, obj)
    for node in doc.get("nodes", []):
        obj = by_name.get(node.get("name"))
        if obj is None or "mesh" not in node:
            continue
        tangents = []
        for prim in doc["meshes"][node["mesh"]].get("primitives", []):
            attributes = prim.get("attributes", {})
            if "TANGENT" not in attributes or prim.get("mode", 4) != 4:
                tangents = None
                break
            values = accessor_values(doc, binary, attributes["TANGENT"])
            if "indices" in prim:
                values = values[accessor_values(doc, binary, prim["indices"]).reshape(-1)]
            tangents.append(values)
        if not tangents:
            continue
        corners = numpy.concatenate(tangents).astype(numpy.float32)
        mesh = obj.data
        if len(mesh.loops) != len(corners) or mesh.users > 1:
            continue
        for name, kind, values in (
            (TANGENT_ATTRIBUTE, "FLOAT_VECTOR", corners[:, :3]),
            (TANGENT_SIDE_ATTRIBUTE, "FLOAT", corners[:, 3]),
        ):
            if name in mesh.attributes:
                mesh.attributes.remove(mesh.attributes[name])
            attribute = mesh.attributes.new(name, kind, "CORNER")
            attribute.data.foreach_set(
                "vector" if kind == "FLOAT_VECTOR" else "value", numpy.ascontiguousarray(values).reshape(-1)
            )
