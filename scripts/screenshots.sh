#!/usr/bin/env bash
# Screenshots of the windows at 1366x768 under a virtual X display with a window manager,
# against stand-ins that keep line time: the main window in the middle of an update (with
# the time left), the chip updater writing, the station window while it runs and at its end, and
# the line window with readers connected one by one. Needs Xvfb, openbox, xwd and ImageMagick's
# convert.
#
#   scripts/screenshots.sh [FOLDER]      default docs/screenshots; the build in build/ is used
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-docs/screenshots}
bin=$root/${BUILD_DIR:-build}/bin
mkdir -p "$out"
for tool in Xvfb openbox xwd convert; do
  command -v "$tool" >/dev/null || { echo "screenshots: needs $tool" >&2; exit 1; }
done
# shellcheck source=scripts/demo_common.sh
. scripts/demo_common.sh

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 50))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xwd -root -silent >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.out" 2>&1 &
pids+=($!)
unset QT_QPA_PLATFORM

shot() { xwd -root -silent | convert xwd:- "$out/$1.png" && echo "saved $out/$1.png"; }
# wait_for FILE TEXT: until TEXT is in FILE (at most two minutes)
wait_for() {
  for _ in $(seq 1200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "screenshots: gave up waiting for '$2'" >&2
  return 1
}

demo_write_installation "$work/installation.ini"
chmod 600 "$work/installation.ini"
export ZEL_INSTALLATION=$work/installation.ini ZEL_COM_DIR=$work/ports XDG_DATA_HOME=$work/data
mkdir "$work/ports"

# ---- one reader: the main window, then the chip updater --------------------------------------
"$bin/zel-reader-sim" --com 1 --pace >"$work/sim.out" 2>&1 &
pids+=($!)
demo_wait_for_link "$work/ports/com1" "${pids[-1]}"
"$bin/ZELFWUpdate" --auto --port 1 >"$work/updater.out" 2>&1 &
pids+=($!)
wait_for "$work/updater.out" "ID照合     : OK"
sleep 6   # well into the programming
shot main-window-programming-time-left
wait_for "$work/updater.out" "書き込み開始"
sleep 4   # well into the chip write
shot chip-write-in-progress
wait "${pids[-1]}" || true

# ---- the station: four readers, one of them failing --------------------------------------------
"$root/${BUILD_DIR:-build}/tests/station_screens" "$work/station" | tee "$work/station.out"
cp "$work/station/2-running-screen.png" "$out/station-mid-run.png"
cp "$work/station/4-all-done-screen.png" "$out/station-at-the-end.png"
echo "saved $out/station-mid-run.png $out/station-at-the-end.png"

# ---- the line window: readers connected one by one, one gone, one failed, one still writing ------
"$root/${BUILD_DIR:-build}/tests/line_screens" "$work/line" | tee "$work/line.out"
cp "$work/line/line-window-screen.png" "$out/line-window.png"
echo "saved $out/line-window.png"
