# The add-on's tag rules (blender/tarnwick_nwn2/tags.py) against the cases
# where they must read and write what the exporter reads: flag texts as
# names in any case or numbers in C notation, the panel's `flag` number,
# mixed selections, walk-surface names with Blender's ".001" suffix; and
# the mending of a glTF file Blender wrote (blender/tarnwick_nwn2/tool.py).
# Needs no Blender. Prints each failed case; exits non-zero when one failed.
# Run: python3 tags_cases.py ADDON_FOLDER
import importlib.util
import json
import os
import sys
import tempfile

module_spec = importlib.util.spec_from_file_location("tags", os.path.join(sys.argv[1], "tags.py"))
tags = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(tags)
module_spec = importlib.util.spec_from_file_location("tool", os.path.join(sys.argv[1], "tool.py"))
tool = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(tool)

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


H, M = tags.HAIR_CHOICES, tags.HELM_CHOICES
for text, choices, want in [
    ("Short", H, 1), ("short", H, 1), (" PonyTail ", H, 2), ("1", H, 1), ("3", H, 3), ("", H, 0),
    ("junk", H, 0), ("0x2", M, 2), ("010", M, 8), ("head_hidden", M, 3), ("-1", M, -1), ("2abc", M, 2),
]:
    check("parse_named_value(%r)" % text, tags.parse_named_value(text, choices), want)

for helpers, key, choices, want in [
    ([{"HairFlag": "Short"}], "HairFlag", H, 1),
    ([{"HairFlag": "Short", "flag": 3}], "HairFlag", H, 3),  # the panel's number wins
    ([{"HairFlag": "Short"}, {"HairFlag": "PonyTail"}], "HairFlag", H, 2),  # the last wins
    ([{"HairFlag": "9"}], "HairFlag", H, 3),  # clamped
    ([{"HairFlag": "-2"}], "HairFlag", H, 0),
    ([{}], "HairFlag", H, 0),
    ([{"HelmFlag": "Hair_Hidden"}, {"flag": "4"}], "HelmFlag", M, 4),
]:
    check("shown_flag(%r)" % helpers, tags.shown_flag(helpers, key, choices), want)

for meshes, helpers, want in [
    ([{"type": "RIGD"}], [], 2),  # as the importer writes it
    ([{"type": "rigd"}, {"type": "Rigd"}], [], 2),
    ([{"type": "rigd"}], [{"type": "hook"}], None),  # two roles
    ([{}], [{"type": ""}], 0),
    ([{"type": "foo"}, {"type": "walk"}], [], 3),  # an unknown role counts for nothing
    ([{"type": "hook"}], [], None),  # nor a role the node's kind cannot have
    ([], [{"type": "HELM"}], 8),
]:
    check("shown_type(%r, %r)" % (meshes, helpers), tags.shown_type(meshes, helpers), want)

check("shown_material_checks", tags.shown_material_checks([{"trans": 1}, {"nolight": "1", "nocast": 0}]),
      {"trans": True, "head": False, "nolight": True, "envmap": False, "nocast": False, "projtexture": False})

node = {"trans": 0, "alphablend": 1, "addblend": 1}
tags.write_trans(node, True)
check("write_trans", node, {"trans": 1, "alphablend": 0, "addblend": 0})
node = {"type": "hair", "flag": 0}
tags.write_flag(node, "HairFlag", H, 1)
check("write_flag with flag", node, {"type": "hair", "flag": 1, "HairFlag": "Short"})
node = {"type": "helm"}
tags.write_flag(node, "HelmFlag", M, 4)
check("write_flag unnamed value", node, {"type": "helm", "HelmFlag": "4"})
node = {}
tags.write_type(node, 0)
check("write_type none", node, {"type": ""})

for name, want in [
    ("WalkGrass", 2), ("grass", 2), ("WALKSTONE", 3), ("NoWalk", 0), ("WalkNoWalk", 0), ("Puddles", 11),
    ("WalkGrass.001", 2), ("Grass.1", -1), ("Grass.0012", -1), ("Walk", -1), ("Foo", -1), (".001", -1),
]:
    check("surface_by_name(%r)" % name, tags.surface_by_name(name), want)

# Blender lists a skin's joints in its armature's order: the mark that
# joint k is bone k goes where a joint's bone index says otherwise, and stays
# where they agree or the bones carry no index. Surface materials renamed
# with ".001" get their names back; other names stay.
def bone(name, index=None):
    return {"name": name, "extras": {} if index is None else {"MDBBoneIndex": index}}


scene = {
    "nodes": [
        bone("root", 0), bone("ap_foot", 5), bone("spine", 1),  # 0-2: Blender's order
        {"name": "body", "skin": 0, "extras": {"tarnwick_boneIndices": 1, "type": "SKIN"}},
        {"name": "head", "skin": 1, "extras": {"tarnwick_boneIndices": 1}},
        {"name": "cloak", "skin": 2, "extras": {"tarnwick_boneIndices": 1}},
        bone("a"), bone("b"), bone("spine2", "1"),
        {"name": "tail", "skin": 3, "extras": {"tarnwick_boneIndices": 1}},
        {"name": "named", "skin": 0, "extras": {"tarnwick_boneIndices": {"root": 0, "ap_foot": 5, "spine": 1}}},
    ],
    "skins": [{"joints": [0, 1, 2]}, {"joints": [0, 2]}, {"joints": [6, 7]}, {"joints": [0, 6, 8]}],
    "materials": [{"name": "WalkStone.001"}, {"name": "NoWalk.012"}, {"name": "Crate.001"}, {"name": "Grass"}],
}
folder = tempfile.mkdtemp()
path = os.path.join(folder, "scene.gltf")
with open(path, "w") as f:
    json.dump(scene, f)
tool.prepare_for_export(path, lambda n: tags.surface_by_name(n) >= 0, tags.strip_duplicate_suffix)
with open(path) as f:
    mended = json.load(f)
os.remove(path)
os.rmdir(folder)
marks = {n["name"]: "tarnwick_boneIndices" in n.get("extras", {}) for n in mended["nodes"] if "skin" in n}
check("bone-index marks", marks, {"body": False, "head": True, "cloak": True, "tail": False, "named": True})
check("body's other tags", mended["nodes"][3]["extras"], {"type": "SKIN"})
check("material names", [m["name"] for m in mended["materials"]], ["WalkStone", "NoWalk", "Crate.001", "Grass"])

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
