"""The node tags the tarnwick exporter reads, and the rules by which the
sidebar panel shows and writes them.

Tags are custom properties of Blender objects (glTF node extras): text or
integers under the keys below. This module works on any mapping-like object
with `get`, `__contains__` and item assignment, so the rules hold whatever
holds the properties."""

TYPE = "type"
UI_FLAG = "UIFlag"
TRANS = "trans"
ALPHA_BLEND = "alphablend"
ADD_BLEND = "addblend"
ENV_MAP = "envmap"
HEAD = "head"
NO_LIGHT = "nolight"
NO_CAST = "nocast"
PROJ_TEXTURE = "projtexture"
SKEL_FILE = "skelfile"
SKELETON = "Skeleton"
HAIR_FLAG = "HairFlag"
HELM_FLAG = "HelmFlag"
FLAG = "flag"

# Roles: (value of "type" the panel writes, label), by the panel's choice number.
ROLES = [
    ("", "No Type"),
    ("skin", "Character (skin)"),
    ("rigd", "Placeable (rigid)"),
    ("walk", "Walkmesh"),
    ("hook", "Attachments (hook)"),
    ("col2", "Collision Type 2"),
    ("col3", "Collision Type 3"),
    ("hair", "Hair Info (dummy)"),
    ("helm", "Helm Info (dummy)"),
]
MESH_ROLES = ("rigd", "walk", "col2", "col3")
SKIN_ROLES = ("skin",)
HELPER_ROLES = ("hook", "hair", "helm")

TRANS_LABELS = ["No Transparancy", "Transparency Mask"]

# The material check boxes: (key written, label).
MATERIAL_CHECKS = [
    (HEAD, "Head (cutscene)"),
    (NO_LIGHT, "Glow (nolight)"),
    (ENV_MAP, "Environment Map"),
    (NO_CAST, "Don't Cast Shadows"),
    (PROJ_TEXTURE, "Force Interface Projected Textures (For Tiles)"),
]

# Hair and helm choices: (flag text the exporter reads, label), by value.
# The last choice of each has no name in the game's table and is written as
# its number.
HAIR_CHOICES = [("Low", "Low"), ("Short", "Short"), ("PonyTail", "Ponytail"), ("3", "No Hair")]
HELM_CHOICES = [
    ("None_Hidden", "No Modification"),
    ("Hair_Hidden", "Whole (Open Face)"),
    ("Partial_Hidden", "Partial (Skullcap)"),
    ("Head_Hidden", "Facial (Full)"),
    ("4", "Facial (Full with Beard)"),
]

# Walk surfaces by number: (surface name, material name the importer gives
# it, viewport colour). A walk-mesh face's surface is the one its material
# is named after (with or without the "Walk" prefix, any case).
WALK_SURFACES = [
    ("NoWalk", "NoWalk", (0.8, 0.8, 0.8)),
    ("Dirt", "WalkDirt", (0.0, 0.0, 1.0)),
    ("Grass", "WalkGrass", (0.0, 1.0, 0.0)),
    ("Stone", "WalkStone", (1.0, 0.0, 0.0)),
    ("Wood", "WalkWood", (1.0, 0.0, 1.0)),
    ("Carpet", "WalkCarpet", (1.0, 1.0, 0.0)),
    ("Metal", "WalkMetal", (0.0, 1.0, 1.0)),
    ("Swamp", "WalkSwamp", (0.8, 0.3, 0.0)),
    ("Mud", "WalkMud", (0.8, 0.0, 0.3)),
    ("Leaves", "WalkLeaves", (0.0, 0.8, 0.3)),
    ("Water", "WalkWater", (0.0, 0.3, 0.8)),
    ("Puddles", "WalkPuddles", (0.3, 0.3, 0.8)),
]


def surface_by_name(name):
    """The surface number a material name gives, or -1. Blender's ".001"
    suffix of a second material of the same name is not part of the name."""
    if name is None:
        return -1
    base = strip_duplicate_suffix(name).lower()
    for number, (surface, _material, _colour) in enumerate(WALK_SURFACES):
        if base == surface.lower() or base == "walk" + surface.lower():
            return number
    return -1


def strip_duplicate_suffix(name):
    """`name` without the ".NNN" Blender appends to make a name unique."""
    head, dot, tail = name.rpartition(".")
    if dot and head and len(tail) == 3 and tail.isdigit():
        return head
    return name


def parse_number(text):
    """The number at the start of `text` as C's strtol reads it in base 0
    (0x hexadecimal, leading-zero octal, else decimal); 0 when none."""
    text = text.strip()
    sign = 1
    if text[:1] in ("+", "-"):
        sign = -1 if text[0] == "-" else 1
        text = text[1:]
    if text[:2].lower() == "0x" and text[2:3] and text[2:3].lower() in "0123456789abcdef":
        base, digits, text = 16, "0123456789abcdef", text[2:]
    elif text[:1] == "0":
        base, digits = 8, "01234567"
    else:
        base, digits = 10, "0123456789"
    value = 0
    for ch in text.lower():
        if ch not in digits:
            break
        value = value * base + digits.index(ch)
    return sign * value


def parse_named_value(text, choices):
    """A flag text read as the exporter reads it: a name of the game's table
    in any case, else a number."""
    text = str(text).strip()
    for value, (name, _label) in enumerate(choices):
        if not name.isdigit() and name.lower() == text.lower():
            return value
    return parse_number(text) if text else 0


def read_int(props, key):
    """An integer tag (an int property, or text holding a number); None when
    the key is absent."""
    if key not in props:
        return None
    value = props.get(key)
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value
    if isinstance(value, float):
        return int(value)
    return parse_number(str(value))


def role_of(props):
    """The node's role text in lower case ("" for none or no key)."""
    value = props.get(TYPE)
    return str(value).strip().lower() if value is not None else ""


def shown_type(meshes, helpers):
    """The choice number the type buttons show for the selected meshes and
    point helpers: the one role among them (a role the node's kind cannot
    have counts for nothing), 0 when none is typed, None (no button lit)
    when they hold several roles or none is known."""
    found = set()
    for props, allowed in [(p, MESH_ROLES + SKIN_ROLES) for p in meshes] + [(p, HELPER_ROLES) for p in helpers]:
        role = role_of(props)
        if role == "" or role in allowed:
            found.add(role)
    if len(found) != 1:
        return None
    role = found.pop()
    return next(number for number, (text, _label) in enumerate(ROLES) if text == role)


def shown_material_checks(meshes):
    """Each material key's state over the selected meshes: on when any of
    them sets it."""
    keys = [TRANS] + [key for key, _label in MATERIAL_CHECKS]
    return {key: any((read_int(props, key) or 0) != 0 for props in meshes) for key in keys}


def shown_flag(helpers, flag_key, choices):
    """The hair (or helm) choice of the selected helpers of that role: the
    flag text, replaced by the panel's `flag` number where a node has one;
    the last node wins; clamped to the choices."""
    value = 0
    for props in helpers:
        if flag_key in props:
            value = parse_named_value(props.get(flag_key), choices)
        if FLAG in props:
            value = read_int(props, FLAG)
    return max(0, min(len(choices) - 1, value))


def write_type(props, number):
    props[TYPE] = ROLES[number][0]


def write_trans(props, on):
    # A transparency mask excludes the two blend modes.
    props[TRANS] = 1 if on else 0
    props[ALPHA_BLEND] = 0
    props[ADD_BLEND] = 0


def write_check(props, key, on):
    props[key] = 1 if on else 0


def write_flag(props, flag_key, choices, number):
    """Writes the choice as the flag text the exporter reads, and keeps a
    `flag` number some nodes carry in step with it."""
    props[flag_key] = choices[number][0]
    if FLAG in props:
        props[FLAG] = number
