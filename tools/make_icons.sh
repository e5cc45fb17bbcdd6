#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG with rsvg-convert (Debian librsvg2-bin),
# the same bytes on every run with the same librsvg. Run by hand after changing the SVG and
# commit the PNGs; neither the build nor the package step renders icons.
#   tools/make_icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v rsvg-convert >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends librsvg2-bin
fi

icons=packaging/icons
name=com.norvek.ZELFWUpdate
# The sizes desktops ask the hicolor theme for; packaging/CMakeLists.txt installs the same list.
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$icons/$name-$size.png" "$icons/$name.svg"
  echo "$icons/$name-$size.png"
done
