#!/usr/bin/env bash
# Installs what the build, the tests and the demo need (Debian), then configures and builds.
# A warm run installs nothing and only rebuilds what changed.
#   scripts/setup.sh                       the normal build in build/
#   scripts/setup.sh DIR [cmake options]   another build folder (sanitizer, fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache
  qt6-base-dev qt6-serialport-dev qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev
  googletest libgtest-dev
  fonts-ipafont-gothic fonts-dejavu-core
  qt6-translations-l10n  # Qt's own texts (message box buttons, menus) in Japanese
  xvfb xauth x11-utils
  libudev-dev pkg-config
  libsodium-dev libarchive-dev  # releases: minisign signatures (Ed25519, BLAKE2b) and the ustar archive
  minisign jq  # scripts/make-release.sh signs the manifest it writes; its test makes a throwaway key
  dpkg-dev file  # the package test: CPack finds the shared libraries' packages with them
  python3-jsonschema  # scripts/demo.sh --line checks the records against docs/record.schema.json
  systemd man-db  # the package test: systemd-analyze verify of the line unit, which looks up its manual page
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${1:-${BUILD_DIR:-build}}
shift || true
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
elif (($#)); then
  cmake "$build_dir" "$@" >/dev/null  # options given again hold for a folder made before
fi
cmake --build "$build_dir" -j "$(nproc)"
