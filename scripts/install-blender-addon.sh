#!/usr/bin/env bash
# Installs the Blender add-on (blender/tarnwick_nwn2) into the user's Blender
# add-ons folder, or into ADDONS_DIR, and enables it in the user's
# preferences.
#
#   scripts/install-blender-addon.sh [--tarnwick PROGRAM] [--no-enable] [ADDONS_DIR]
#
# --tarnwick PROGRAM  links the tarnwick program beside the add-on, where the
#                     add-on looks for it (after its preferences' path and
#                     before PATH); without it, the installed tarnwick beside
#                     this script (PREFIX/bin/tarnwick) or this tree's
#                     build/bin/tarnwick is linked when tarnwick is not on PATH.
# --no-enable         copies the files only.
# BLENDER names the Blender program (default: blender). Blender's own
# BLENDER_USER_SCRIPTS and BLENDER_USER_CONFIG choose the user folders.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Run from the source tree (scripts/) or from an install (PREFIX/share/tarnwick).
if [ -d "$here/blender/tarnwick_nwn2" ]; then
  addon_root=$here/blender built=$here/../../bin/tarnwick
else
  addon_root=$here/../blender built=$here/../build/bin/tarnwick
fi
blender=${BLENDER:-blender}
module=tarnwick_nwn2
program="" enable=1 dest=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tarnwick) [ $# -ge 2 ] || { echo "install-blender-addon: --tarnwick needs a path" >&2; exit 2; }
                program=$2; shift 2 ;;
    --no-enable) enable=0; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "install-blender-addon: unknown option $1" >&2; exit 2 ;;
    *) dest=$1; shift ;;
  esac
done

have_blender() { command -v "$blender" >/dev/null 2>&1; }

# Prints what Blender's Python prints after the marker "@@ ".
blender_py() {
  "$blender" -b "$@" 2>&1 | sed -n 's/^@@ //p'
}

if [ -z "$dest" ]; then
  have_blender || { echo "install-blender-addon: $blender not found; give the add-ons folder" >&2; exit 1; }
  dest=$(blender_py --factory-startup --python-expr \
    'import bpy; print("@@ " + bpy.utils.user_resource("SCRIPTS", path="addons"))')
  [ -n "$dest" ] || { echo "install-blender-addon: Blender did not say where its add-ons folder is" >&2; exit 1; }
fi

mkdir -p "$dest"
rm -rf "${dest:?}/$module"
cp -R "$addon_root/$module" "$dest/$module"
rm -rf "$dest/$module/__pycache__"
echo "installed $module into $dest"

if [ -z "$program" ] && ! command -v tarnwick >/dev/null 2>&1 && [ -x "$built" ]; then
  program=$built
fi
if [ -n "$program" ]; then
  [ -x "$program" ] || { echo "install-blender-addon: $program is not a program" >&2; exit 1; }
  # A link, not a copy: the program finds its plug-in library beside itself.
  ln -sf "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$dest/$module/tarnwick"
  echo "the add-on uses $program"
fi

if [ "$enable" = 1 ]; then
  have_blender || { echo "install-blender-addon: $blender not found; enable the add-on in Blender's preferences" >&2; exit 1; }
  # Loads the user's preferences, enables the add-on and saves them.
  status=$(ADDON_DIR="$dest" blender_py --python-exit-code 1 --python-expr '
import os, sys, addon_utils, bpy
folder = os.environ["ADDON_DIR"]
known = [os.path.realpath(p) for p in addon_utils.paths()]
if os.path.realpath(folder) not in known:
    sys.path.insert(0, folder)
    print("@@ note: Blender does not look for add-ons in " + folder + " (it looks in " + ", ".join(known) +
          "); set Preferences > File Paths > Scripts to the folder holding it so that the add-on loads at start-up")
mod = addon_utils.enable("tarnwick_nwn2", default_set=True, persistent=True)
if mod is None:
    print("@@ failed")
    sys.exit(1)
bpy.ops.wm.save_userpref()
print("@@ enabled")
') || true
  echo "$status" | grep -v '^enabled$\|^failed$' || true
  case "$status" in
    *enabled*) echo "enabled $module in Blender's preferences" ;;
    *) echo "install-blender-addon: Blender could not enable $module" >&2; exit 1 ;;
  esac
fi
