#!/usr/bin/env bash
# Builds the Debian package (CPack, DEB) from build/ into build/package/ and checks it:
# lintian on the .deb, desktop-file-validate on both desktop entries and
# appstreamcli on the metainfo, as installed. Prints the package's path last.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# What packaging and its checks need on top of what setup.sh installs.
packages=(dpkg-dev file lintian desktop-file-utils appstream)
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

scripts/setup.sh build

out=build/package
rm -rf "$out"
cpack -G DEB --config build/CPackConfig.cmake -B "$out"
deb=$(ls "$out"/*.deb)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

echo "== desktop-file-validate"
for entry in "$root"/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry"
  echo "$(basename "$entry"): ok"
done

echo "== appstreamcli validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml

echo "== lintian"
# Warnings fail as errors do; info and pedantic tags are shown but pass.
lintian --fail-on error,warning --display-info "$deb"
echo "lintian: ok"

echo "$deb"
