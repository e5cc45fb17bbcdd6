#!/usr/bin/env bash
# The station demo: N simulated readers updated by one station run, unattended, one of them
# with a fault.
#
# Builds (scripts/setup.sh), starts N reader stand-ins COM1..COMN, paced at the line speed,
# in one temporary ports folder with installation values drawn for this run only; the
# stand-in on COM2 closes its line after its 400th reply, in the middle of the programming.
# Then runs
#   ZELFWUpdate --auto --ports 1,2,...,N --report FILE
# offscreen against them and prints its output as it comes (each reader's lines marked
# "COMn| ", then the summary table), then each stand-in's flash CRC against the image CRC the
# report names, and a verdict line.
# Exits 0 when every reader ended as it must (COM2 NG with its flash not the image, every
# other reader OK with the image's CRC in its flash and its chip written, the station's exit
# code 1), 1 otherwise, 124 when the station had to be stopped after DEMO_TIMEOUT seconds.
#
#   scripts/demo.sh --station N      N from 2 to 16
#   BUILD_DIR=dir                    another build folder
#   DEMO_NO_BUILD=1                  use the build as it is
#   DEMO_TIMEOUT=600                 seconds before the station is stopped
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/demo_common.sh
. scripts/demo_common.sh

count=${1:-}
if ! [[ $count =~ ^[0-9]+$ ]] || ((count < 2 || count > 16)); then
  echo "usage: scripts/demo.sh --station N   (N readers, from 2 to 16)" >&2
  exit 2
fi
build_dir=${BUILD_DIR:-build}
BIN=$build_dir/bin
timeout_s=${DEMO_TIMEOUT:-600}
fault_port=2
hangup_after=400

if [ "${DEMO_NO_BUILD:-0}" != 1 ]; then
  scripts/setup.sh "$build_dir"
fi

work=$(mktemp -d)
sim_pids=()
station_pid=""
tail_pid=""
# The station ends its workers when it is ended; the stand-ins are ended here.
cleanup() {
  for pid in "$tail_pid" "$station_pid" "${sim_pids[@]}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

say() { printf '\n== %s\n' "$*"; }

# ---- The reader stand-ins ----------------------------------------------------------------
demo_write_installation "$work/installation.ini"
# Kept from other users, as an installed file should be (the programs warn otherwise).
chmod 600 "$work/installation.ini"
mkdir "$work/ports"
ports=""
for ((n = 1; n <= count; n++)); do
  fault_flags=()
  ((n == fault_port)) && fault_flags=(--fault-hangup-after "$hangup_after")
  "$BIN/zel-reader-sim" --com-dir "$work/ports" --com "$n" --pace "${fault_flags[@]}" \
    --installation "$work/installation.ini" --state "$work/state-$n.json" >"$work/sim-$n.out" 2>&1 &
  sim_pids+=($!)
  ports+="${ports:+,}$n"
done
for ((n = 1; n <= count; n++)); do
  if ! demo_wait_for_link "$work/ports/com$n" "${sim_pids[n - 1]}"; then
    echo "demo: the reader stand-in on COM$n did not come up" >&2
    cat "$work/sim-$n.out" >&2
    exit 1
  fi
done
say "$count reader stand-ins on COM1..COM$count, answering at line speed;" \
  "COM$fault_port closes its line after its ${hangup_after}th reply, in the middle of the programming"

# ---- The station -------------------------------------------------------------------------
# Its data folder (the chip updater it writes there, its log and each reader's) goes to a
# temporary user data folder. Its output is not a terminal, so each reader's lines come
# marked with the reader's port.
say "ZELFWUpdate --auto --ports $ports --report report.json"
: >"$work/station.out"
ZEL_COM_DIR="$work/ports" ZEL_INSTALLATION="$work/installation.ini" XDG_DATA_HOME="$work/data" \
  QT_QPA_PLATFORM=offscreen "$BIN/ZELFWUpdate" --auto --ports "$ports" --report "$work/report.json" \
  >"$work/station.out" 2>&1 &
station_pid=$!
tail -n +1 -f --pid="$station_pid" "$work/station.out" &
tail_pid=$!

started=$SECONDS
timed_out=""
while kill -0 "$station_pid" 2>/dev/null; do
  sleep 0.5
  if ((SECONDS - started >= timeout_s)); then
    echo "demo: the station has not ended within ${timeout_s} s; stopping it."
    kill "$station_pid" 2>/dev/null || true
    timed_out=1
    break
  fi
done
status=0
wait "$station_pid" || status=$?
station_pid=""
wait "$tail_pid" 2>/dev/null || true
tail_pid=""
[ -n "$timed_out" ] && status=124

# ---- What each reader holds now ----------------------------------------------------------
for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
sim_pids=()
state() { sed -n "s/.*\"$2\": \"\\([^\"]*\\)\".*/\\1/p" "$work/state-$1.json" 2>/dev/null; }
written() { sed -n 's/.*"written": \([a-z]*\).*/\1/p' "$work/state-$1.json" 2>/dev/null; }
# The report is indented, one field a line, with "port" before "result" in each reader.
result_of() {
  awk -v port="\"COM$1\"," '$1 == "\"port\":" { mine = ($2 == port) }
    mine && $1 == "\"result\":" { sub(/^[^:]*: "/, ""); sub(/",?$/, ""); print; exit }' "$work/report.json" 2>/dev/null
}
report_crc=$(sed -n 's/^    "imageCrc": "\(.*\)",\{0,1\}$/\1/p' "$work/report.json" 2>/dev/null)
image_crc=$(demo_image_crc "$BIN" "$work/images")

say "Reader stand-ins after the run (image CRC in the report: ${report_crc:-none}; carried image: $image_crc)"
printf '%-6s %-12s %-11s %-10s %-13s %s\n' port result "flash CRC" "= image" "chip written" fault
problems=()
updated=0
for ((n = 1; n <= count; n++)); do
  result=$(result_of "$n")
  flash=$(state "$n" crcHex)
  chip=$(written "$n")
  same=no
  [ -n "$flash" ] && [ "$flash" = "$report_crc" ] && same=yes
  fault="-"
  ((n == fault_port)) && fault="line closes after reply $hangup_after"
  printf '%-6s %-12s %-11s %-10s %-13s %s\n' "COM$n" "${result:-?}" "${flash:-?}" "$same" "${chip:-?}" "$fault"
  if ((n == fault_port)); then
    [ "$result" = NG ] || problems+=("COM$n: result ${result:-missing}, NG expected")
    [ "$same" = no ] || problems+=("COM$n: its flash holds the image although its line closed")
  else
    [ "$result" = OK ] || problems+=("COM$n: result ${result:-missing}, OK expected")
    [ "$same" = yes ] || problems+=("COM$n: flash CRC ${flash:-unknown}, image CRC ${report_crc:-unknown}")
    [ "$chip" = true ] || problems+=("COM$n: chip not written")
    [ "$result" = OK ] && [ "$same" = yes ] && [ "$chip" = true ] && updated=$((updated + 1))
  fi
done
[ "$report_crc" = "$image_crc" ] || problems+=("the report's image CRC ${report_crc:-none} is not the carried image's $image_crc")

say "Verdict"
if [ -n "$timed_out" ]; then
  echo "DEMO VERDICT: NG - the station did not end within ${timeout_s} s and was stopped."
  exit 124
fi
((status == 1)) || problems+=("station exit code $status, 1 expected (an update failed)")
if ((${#problems[@]} == 0)); then
  echo "DEMO VERDICT: OK - $updated of $count readers updated by one station run (flash CRC $report_crc = image CRC);"
  echo "              COM$fault_port NG after its line closed mid-programming, the others unaffected; station exit code 1."
  exit 0
fi
echo "DEMO VERDICT: NG - the station run did not end as it must:"
printf '              %s\n' "${problems[@]}"
exit 1
