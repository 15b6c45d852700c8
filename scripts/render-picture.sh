#!/usr/bin/env bash
# Imports a game model with tarnwick and renders it with Blender in
# background mode: the README's picture (docs/images/) is made this way.
#
#   scripts/render-picture.sh MODEL OUT.png [IMPORT OPTIONS...]
#
# MODEL is any file tarnwick imports (.mdb, .gr2, .trx); the options go to
# `tarnwick import` (e.g. --skeleton FILE). TARNWICK names the program
# (default: build/bin/tarnwick of this tree, else tarnwick on PATH), BLENDER
# the Blender program (default: blender).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
model=$1 out=$2
shift 2
tarnwick=${TARNWICK:-}
if [ -z "$tarnwick" ]; then
  if [ -x "$root/build/bin/tarnwick" ]; then tarnwick=$root/build/bin/tarnwick; else tarnwick=tarnwick; fi
fi
blender=${BLENDER:-blender}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tarnwick" import "$model" -o "$work/scene.glb" --yes "$@"
case "$out" in /*) ;; *) out=$PWD/$out ;; esac
"$blender" -b --factory-startup --python-exit-code 1 --python "$root/scripts/render-picture.py" -- \
  "$work/scene.glb" "$out" >"$work/blender.log" 2>&1 || { cat "$work/blender.log" >&2; exit 1; }
echo "rendered $out"
