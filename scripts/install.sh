#!/usr/bin/env bash
# Builds tarnwick (Release) and installs it for the user:
#
#   scripts/install.sh [--prefix DIR] [--blender]
#
#   DIR/bin/tarnwick         the program (a link into DIR/lib/tarnwick, where its
#                            plug-in module and libraries are)
#   DIR/share/tarnwick/      the Blender add-on and install-blender-addon.sh
#
# DIR defaults to $PREFIX, else ~/.local (whose bin folder most desktops put on
# PATH). --blender also installs the add-on into Blender, using this tarnwick.
# The Debian packages the build needs come first (scripts/bootstrap.sh, with
# sudo when not root); the build goes to build-release/ (or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$HOME/.local}
blender=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || { echo "install: --prefix needs a folder" >&2; exit 2; }
              prefix=$2; shift 2 ;;
    --blender) blender=1; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "install: unknown argument $1 (see scripts/install.sh --help)" >&2; exit 2 ;;
  esac
done
build=${BUILD_DIR:-$root/build-release}
"$root/scripts/bootstrap.sh"
BUILD_DIR=$build "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "installed $prefix/bin/tarnwick"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "add it to PATH:  echo 'export PATH=\"$prefix/bin:\$PATH\"' >> ~/.profile  (then log in again)" ;;
esac
if [ "$blender" = 1 ]; then
  "$prefix/share/tarnwick/install-blender-addon.sh" --tarnwick "$prefix/bin/tarnwick"
else
  echo "the Blender add-on:  $prefix/share/tarnwick/install-blender-addon.sh --tarnwick $prefix/bin/tarnwick"
fi
