#!/usr/bin/env bash
# The main job: a whole update of a simulated reader, unattended.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BIN=${BUILD_DIR:-build}/bin
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "The update sequence is still to come: starting the updater offscreen for a short look."
timeout 5 "$BIN/ZELFWUpdate" || true
