#!/usr/bin/env bash
# Install the Debian packages Orvenna needs to build, run and test; skip those
# already present. Usage: scripts/deps.sh [run|test]
set -euo pipefail

build_pkgs=(build-essential cmake pkg-config libsdl2-dev libgl-dev libglu1-mesa-dev libegl-dev
            libgl1-mesa-dri libx11-dev xfonts-base zlib1g-dev help2man
            libgtk-3-dev adwaita-icon-theme librsvg2-bin)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev libnoise-dev libtbb-dev xvfb xauth openbox
           xdotool x11-utils x11-xserver-utils imagemagick python3 python3-pytest desktop-file-utils
           appstream lintian file clang clang-format libclang-rt-14-dev python3-pil python3-numpy
           nodejs assimp-utils)
# npm installs the glTF validator into the build tree. A nodejs from elsewhere
# (NodeSource's, say) brings its own npm, which Debian's would not go beside.
if ! command -v npm >/dev/null; then test_pkgs+=(npm); fi

want=("${build_pkgs[@]}")
if [[ "${1:-run}" == test ]]; then want+=("${test_pkgs[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
