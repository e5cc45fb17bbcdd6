#!/usr/bin/env bash
# Benchmark of the boot-mode programmer: erase, program and verify of the carried image
# through the updater's link against the reader stand-in pacing its line at 115200 bit/s.
# Prints one "name: value" line per figure: the wall and CPU times, the bytes both ways,
# the time those bytes need on the wire (10 bits per byte), and the ratios
#   program_vs_wire  wall time of erase+program+verify / wire time (at most 1.05 is the aim)
#   cpu_vs_wire      CPU time of the updater / wire time (under 0.05 is the aim)
#   cpu_vs_wall      CPU time of the updater / wall time
#   scripts/bench.sh            build folder build/ (made if missing)
#   BUILD_DIR=dir scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BUILD_DIR:-build}

work=$(mktemp -d)
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" && wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

{
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build_dir" --target zel-reader-sim zel-boot-bench
} >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }

# Installation values for this run only, drawn at random (ID codes: 16 hex characters).
digits=$(od -An -N9 -tu1 /dev/urandom | awk '{for (i = 1; i <= NF; i++) printf "%d", $i % 10}')
id1=$(od -An -N8 -tx1 /dev/urandom | tr -d " \n")
id2=$(od -An -N8 -tx1 /dev/urandom | tr -d " \n")
cat > "$work/installation.ini" <<INI
[Installation]
ProgramModeCode=$digits
IdCode1=$id1
IdCode2=$id2
HandshakeSeed0=0x$(od -An -N2 -tx2 /dev/urandom | tr -d ' ')
HandshakeSeed1=0x$(od -An -N2 -tx2 /dev/urandom | tr -d ' ')
TCPServAddr=127.0.0.1
INI

mkdir "$work/ports"
"$build_dir/bin/zel-reader-sim" --com-dir "$work/ports" --com 1 --pace --boot-mode \
  --installation "$work/installation.ini" --state "$work/state.json" >"$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$work/ports/com1" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
[ -e "$work/ports/com1" ] || { echo "bench: the reader stand-in did not come up" >&2; exit 1; }

status=0
ZEL_COM_DIR="$work/ports" ZEL_INSTALLATION="$work/installation.ini" QT_QPA_PLATFORM=offscreen \
  "$build_dir/bin/zel-boot-bench" --port 1 --image "$root/resources/firmware/rx231.mot" \
  --figures "$work/figures.txt" >"$work/link.log" 2>&1 || status=$?
if [ ! -s "$work/figures.txt" ]; then
  echo "bench: no figures (exit $status)" >&2
  cat "$work/link.log" >&2
  exit 1
fi
cat "$work/figures.txt"
exit "$status"
