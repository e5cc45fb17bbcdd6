#!/usr/bin/env bash
# The main job: a whole update of a simulated reader, unattended.
#
# Builds (scripts/setup.sh), starts the reader stand-in on a pseudo-terminal in a
# temporary ports folder with installation values drawn for this run only, runs
#   ZELFWUpdate --auto --port 1
# offscreen against it and prints the updater's log as it comes, then the stand-in's
# state (flash CRC against the carried image's CRC, versions) and a verdict line.
# Exits with the updater's exit code: 0 updated, 1 update failed, 2 no reader; 124 when
# the updater had to be stopped after DEMO_TIMEOUT seconds.
#
#   scripts/demo.sh
#   scripts/demo.sh --station N      N readers updated by one station run instead
#                                    (scripts/demo_station.sh)
#   scripts/demo.sh --line           the headless line mode with six readers connected one by
#                                    one (scripts/demo_line.sh)
#   BUILD_DIR=dir scripts/demo.sh    another build folder
#   DEMO_NO_BUILD=1                  use the build as it is
#   DEMO_PACE=0                      let the stand-in answer at once instead of at line speed
#   DEMO_TIMEOUT=600                 seconds before the updater is stopped
#   DEMO_CHIP_SILENCE=60             seconds a silent chip updater may take before it is ended
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --station ]; then
  exec scripts/demo_station.sh "${@:2}"
fi
if [ "${1:-}" = --line ]; then
  exec scripts/demo_line.sh "${@:2}"
fi
# shellcheck source=scripts/demo_common.sh
. scripts/demo_common.sh
build_dir=${BUILD_DIR:-build}
BIN=$build_dir/bin
timeout_s=${DEMO_TIMEOUT:-600}
chip_silence_s=${DEMO_CHIP_SILENCE:-60}
port=1

if [ "${DEMO_NO_BUILD:-0}" != 1 ]; then
  scripts/setup.sh "$build_dir"
fi

work=$(mktemp -d)
sim_pid=""
updater_pid=""
tail_pid=""
cleanup() {
  for pid in "$tail_pid" "$updater_pid" "$sim_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

# ---- The reader stand-in -----------------------------------------------------------------
# Installation values for this run only, drawn at random.
demo_write_installation "$work/installation.ini"

pace=(--pace)
[ "${DEMO_PACE:-1}" = 0 ] && pace=()
mkdir "$work/ports"
"$BIN/zel-reader-sim" --com-dir "$work/ports" --com "$port" "${pace[@]}" \
  --installation "$work/installation.ini" --state "$work/state.json" >"$work/sim.out" 2>&1 &
sim_pid=$!
if ! demo_wait_for_link "$work/ports/com$port" "$sim_pid"; then
  echo "demo: the reader stand-in did not come up" >&2
  cat "$work/sim.out" >&2
  exit 1
fi
say "Reader stand-in on COM$port ($(readlink -f "$work/ports/com$port"))${pace:+, answering at line speed}"

# ---- The update --------------------------------------------------------------------------
# The data folder (with the chip updater the program writes there, and the log file) goes
# to a temporary user data folder.
say "ZELFWUpdate --auto --port $port"
: >"$work/updater.out"
ZEL_COM_DIR="$work/ports" ZEL_INSTALLATION="$work/installation.ini" XDG_DATA_HOME="$work/data" \
  QT_QPA_PLATFORM=offscreen "$BIN/ZELFWUpdate" --auto --port "$port" >"$work/updater.out" 2>&1 &
updater_pid=$!
# Qt's notes about the offscreen platform and the missing sound server are left out.
tail -n +1 -f --pid="$updater_pid" "$work/updater.out" |
  grep --line-buffered -v -e '^This plugin does not support' -e '^QStandardPaths: XDG_RUNTIME_DIR' \
    -e '^PulseAudioService:' &
tail_pid=$!

children_of() { cat /proc/"$1"/task/*/children 2>/dev/null | xargs echo || true; }

# The updater waits for its chip updater without a time limit. A chip updater that has
# said nothing for DEMO_CHIP_SILENCE seconds and not ended is waiting for a person (the
# placeholder program that stands in until the real one is built does exactly that): it is
# ended, and the updater then judges the chip by the version the reader reports.
chip_line="内蔵CHIP用ファームの書き込みを開始"
started=$SECONDS
last_size=0
last_change=$SECONDS
chip_ended=""
timed_out=""
while kill -0 "$updater_pid" 2>/dev/null; do
  sleep 0.5
  size=$(stat -c %s "$work/updater.out")
  if [ "$size" != "$last_size" ]; then
    last_size=$size
    last_change=$SECONDS
  fi
  if [ -z "$chip_ended" ] && ((SECONDS - last_change >= chip_silence_s)) &&
    grep -q "$chip_line" "$work/updater.out"; then
    chip=$(children_of "$updater_pid")
    if [ -n "$chip" ]; then
      echo "demo: the chip updater has been silent for ${chip_silence_s} s and has not ended by itself;"
      echo "demo: ending it (pid $chip) so that the updater reads the chip version and judges the chip."
      # shellcheck disable=SC2086
      kill $chip 2>/dev/null || true
      chip_ended=1
    fi
  fi
  if ((SECONDS - started >= timeout_s)); then
    echo "demo: the updater has not ended within ${timeout_s} s; stopping it."
    kill "$updater_pid" 2>/dev/null || true
    timed_out=1
    break
  fi
done
status=0
wait "$updater_pid" || status=$?
updater_pid=""
wait "$tail_pid" 2>/dev/null || true
tail_pid=""
[ -n "$timed_out" ] && status=124

# ---- What the reader holds now -----------------------------------------------------------
kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
json() { sed -n "s/.*\"$1\": \"\\([^\"]*\\)\".*/\\1/p" "$work/state.json"; }
image_crc=$(demo_image_crc "$BIN" "$work/images")
flash_crc=$(json crcHex)
chip_written=$(sed -n 's/.*"written": \([a-z]*\).*/\1/p' "$work/state.json")

say "Reader stand-in after the run"
echo "mode          : $(json mode)"
echo "flash CRC     : $flash_crc"
echo "image CRC     : $image_crc"
echo "ROM version   : \"$(json romVersion)\""
echo "chip version  : \"$(json chipVersion)\""
echo "chip written  : $chip_written"

say "Verdict"
case $status in
  0)
    echo "DEMO VERDICT: OK - the updater reports success (exit 0); flash CRC $flash_crc, image CRC $image_crc."
    [ -z "$chip_ended" ] || echo "              (the chip updater was ended after ${chip_silence_s} s of silence; the chip version still agreed)"
    ;;
  1)
    if [ -n "$chip_ended" ]; then
      echo "DEMO VERDICT: NG - the controller was updated (flash CRC $flash_crc, image CRC $image_crc), but the chip"
      echo "              updater did not write the chip and had to be ended, so the updater failed the update on"
      echo "              the chip version (exit 1)."
    else
      echo "DEMO VERDICT: NG - the update failed (exit 1); see the updater's log above."
    fi
    ;;
  2) echo "DEMO VERDICT: NG - no reader was found or its port did not open (exit 2)." ;;
  124) echo "DEMO VERDICT: NG - the updater did not end within ${timeout_s} s and was stopped." ;;
  *) echo "DEMO VERDICT: NG - the updater ended with exit code $status." ;;
esac
exit "$status"
