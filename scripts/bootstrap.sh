#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the checks need.
# Run as root on a fresh Debian 12 machine (or with sudo); safe to re-run.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libstb-dev
  zlib1g-dev libminizip-dev libsquish-dev
  assimp-utils

)
# The glTF validator runs on Node.js; take it from Debian only where none is installed.
command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
command -v npm >/dev/null 2>&1 || pkgs+=(npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Blender (with numpy, which its glTF add-on needs) lets the tests open the
# written scenes as artists do; they skip where it cannot be installed.
if ! command -v blender >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq blender python3-numpy || echo "bootstrap: Blender could not be installed; its tests will skip" >&2
fi
