#!/usr/bin/env bash
# Installs what the build needs, builds, and runs the main job on the bundled
# example: a glTF scene (examples/crate.gltf, a crate and a hand hook) exported
# to a game model, the model dumped as text, and imported back into glTF.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
out="$build/demo"
mkdir -p "$out"
tarnwick="$build/bin/tarnwick"
set -x
"$tarnwick" export "$root/examples/crate.gltf" -o "$out/crate.mdb"
"$tarnwick" dump "$out/crate.mdb" > "$out/crate.txt"
grep -E '^[A-Z0-9]{4}: |^  Name: ' "$out/crate.txt"
"$tarnwick" import "$out/crate.mdb" -o "$out/crate-back.gltf"
"$tarnwick" scene info "$out/crate-back.gltf"
