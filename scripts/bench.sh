#!/usr/bin/env bash
# The performance figures, measured in one run against the reader stand-in with its line
# paced at the line speed, as a cable is. Prints one "name: value" line per figure.
#
# 1. The boot-mode programmer alone (erase, program and verify of the carried image through
#    the updater's link, 115200 bit/s):
#      program_vs_wire      its wall time / the wire time of its bytes (aim: at most 1.02)
#      cpu_vs_wire, cpu_vs_wall
#      reply_late_us_per_handover       how late the stand-in handed reply bytes over after
#                                       they were due (the stand-in's share of the turnaround)
#      program_turnaround_us_per_exchange  from a reply handed over to the program's next
#                                       bytes (the programs' share)
# 2. Whole unattended updates of both halves (ZELFWUpdate --auto, which runs its chip
#    updater), each against a fresh stand-in:
#      floor_s              the wire time of every byte both ways at its line speed plus the
#                           pauses the update sequence and the chip updater require (each
#                           listed as pause_*_ms)
#      update_s, update_vs_floor (aim: at most 1.03)
#      cpu_share            CPU time of both programs together / wall time (aim: at most 0.02)
#      peak_memory_updater_kib (the updater; its child's peak is not in it when smaller)
#      update_bps921600_s, update_latency1ms_s, update_latency16ms_s: the same update with
#                           --bps 921600, and through an adapter holding replies 1 and 16 ms
#    station_4_s, station_4_vs_1 (aim: at most 1.10): four readers at once (--ports 1,2,3,4)
#                           against the time of one; station_cpu_share_per_reader (aim: at
#                           most 0.02); peak_memory_station_kib (the largest of the station
#                           and its workers); worker_peak_kib (the largest peak a worker itself
#                           logged at its exit, its chip updater not counted; aim: at most
#                           25600); station_cpu_per_reader (CPU seconds of the station and all
#                           it ran, per reader)
#    Sixteen readers in one station (--ports 1,...,16) against one (--ports 1), five runs of
#    each, every run against fresh stand-ins; the station's workers start one at a time:
#      station_16_vs_1      the largest of the five ratios of a 16-reader run to the
#                           1-reader run just before it (aim: at most 1.15); each run's ratio
#                           in station_16_vs_1_runs
#      station_16_longest_start_gap_ms  the longest time between two workers' starts, from
#                           the station log, over the five runs (at most 300 plus scheduling)
#      station_16_cpu_s_per_reader  CPU time of the station and all it ran (workers, chip
#                           updaters) / 16, the largest of the runs; station_16_cpu_per_reader_vs_1
#                           the same against the 1-reader run's CPU time
#      peak_memory_station_16_kib  the largest of the station and its workers over the runs
#      station_16_match_failures   bit-rate matching failures in the workers' logs, all runs
#                           (must be 0); station_16_not_ok: readers whose result was not OK
#      plug_to_first_byte_ms  in the line mode (--auto --watch), from a stand-in's port
#                           appearing to the first byte on its line
# 3. The chip updater alone on the updated reader (ZELCHIPFWUpdate -COM 1, unattended):
#      chip_write_vs_wire   its wall time less its listed pauses / the wire time of its bytes
#      peak_memory_chip_updater_kib
# 4. start_to_first_byte_ms: from starting ZELFWUpdate (no --auto; the port dialog answered
#    at once, as in unattended use) to its first byte on the line: the window, the port
#    dialog and the port's opening, an upper bound of the time to the port dialog (aim: 300).
#
#   scripts/bench.sh            build folder build/ (made if missing)
#   BUILD_DIR=dir scripts/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${BUILD_DIR:-build}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

[ -x /usr/bin/time ] || { echo "bench: needs GNU time (/usr/bin/time; Debian package time)" >&2; exit 1; }
{
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build_dir" --target zel-reader-sim zel-boot-bench ZELFWUpdate ZELCHIPFWUpdate
} >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
bin="$root/$build_dir/bin"

# Installation values for this run only, drawn at random.
# shellcheck source=scripts/demo_common.sh
source "$root/scripts/demo_common.sh"
demo_write_installation "$work/installation.ini"
chmod 600 "$work/installation.ini"
export ZEL_INSTALLATION="$work/installation.ini" QT_QPA_PLATFORM=offscreen ZEL_UNATTENDED=1
mkdir "$work/ports"
export ZEL_COM_DIR="$work/ports"

# start_sim NAME FLAG...: a stand-in on COM1 with its state and line transcript in work/NAME.*
# (SIM_COM picks another COM number; the stand-in's pid lands in sim_pid).
sim_pid=""
start_sim() {
  local name=$1; shift
  local com=${SIM_COM:-1}
  rm -f "$work/ports/com$com"
  "$bin/zel-reader-sim" --com "$com" --pace --state "$work/$name.state.json" --transcript "$work/$name.line" \
    "$@" >"$work/$name.sim.out" 2>&1 &
  sim_pid=$!
  pids+=("$sim_pid")
  demo_wait_for_link "$work/ports/com$com" "$sim_pid" && return 0
  echo "bench: the reader stand-in did not come up" >&2
  cat "$work/$name.sim.out" >&2
  exit 1
}
stop_sim() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}

# A number from the stand-in's state file: state_number NAME KEY
state_number() {
  sed -n "s/.*\"$2\": \([0-9][0-9]*\).*/\1/p" "$work/$1.state.json" | head -n 1
}
# The wire time in seconds of every byte in a transcript, each at its line speed.
wire_seconds() {
  awk '($1 == ">" || $1 == "<") && $2 > 0 { s += (NF - 2) * 10 / $2 } END { printf "%.3f", s }' "$1"
}
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-3}" 'BEGIN { if (b > 0) printf "%.*f", d, a / b; else print "n/a" }'; }
figure() { printf '%s: %s\n' "$1" "$2"; }

# ---- 1. the boot-mode programmer -----------------------------------------------------
start_sim boot --boot-mode
status=0
"$bin/zel-boot-bench" --port 1 --image "$root/resources/firmware/rx231.mot" \
  --figures "$work/figures.txt" >"$work/link.log" 2>&1 || status=$?
stop_sim
if [ ! -s "$work/figures.txt" ]; then
  echo "bench: no figures from the boot-mode programmer (exit $status)" >&2
  cat "$work/link.log" >&2
  exit 1
fi
cat "$work/figures.txt"
figure reply_late_us_per_handover "$(ratio "$(state_number boot replyLateUs)" "$(state_number boot handovers)" 1)"
figure program_turnaround_us_per_exchange \
  "$(ratio "$(state_number boot turnaroundUs)" "$(state_number boot turnarounds)" 1)"

# ---- 2. whole updates --------------------------------------------------------------------
# The pauses an update in normal mode must wait, in ms, as the programs hold them.
updater_pauses=(program_mode_reset:1500 match_start:100 new_bit_rate:100 boot_restart:1500
                reopen_settle:500 before_reader_restart:200)
chip_pauses=(chip_start_timer:100 chip_after_begin:300 chip_before_restart:500 chip_after_restart:1500)
pause_total_ms=0
chip_pause_ms=0
for p in "${updater_pauses[@]}" "${chip_pauses[@]}"; do
  figure "pause_${p%%:*}_ms" "${p##*:}"
  pause_total_ms=$((pause_total_ms + ${p##*:}))
done
for p in "${chip_pauses[@]}"; do chip_pause_ms=$((chip_pause_ms + ${p##*:})); done

# run_update NAME [UPDATER FLAG...]: one whole --auto update; sets wall, cpu, rss
run_update() {
  local name=$1; shift
  rm -rf "$work/home"
  mkdir -p "$work/home"
  local code=0
  XDG_DATA_HOME="$work/home" /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" \
    "$bin/ZELFWUpdate" --auto --port 1 "$@" >"$work/$name.out" 2>&1 || code=$?
  if [ "$code" != 0 ]; then
    echo "bench: the update '$name' failed (exit $code)" >&2
    tail -n 30 "$work/$name.out" >&2
    exit 1
  fi
  read -r wall user sys rss < <(tail -n 1 "$work/$name.time")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
}

start_sim update
run_update update
stop_sim
wire=$(wire_seconds "$work/update.line")
floor=$(awk -v w="$wire" -v p="$pause_total_ms" 'BEGIN { printf "%.3f", w + p / 1000 }')
figure update_wire_s "$wire"
figure floor_s "$floor"
figure update_s "$wall"
figure update_vs_floor "$(ratio "$wall" "$floor")"
figure update_cpu_s "$cpu"
figure cpu_share "$(ratio "$cpu" "$wall" 4)"
figure peak_memory_updater_kib "$rss"
chip_updater="$work/home/NORVEK/ZELFWUpdate/ZELCHIPFWUpdate"
cp "$chip_updater" "$work/ZELCHIPFWUpdate"

start_sim bps
run_update bps --bps 921600
stop_sim
figure update_bps921600_s "$wall"

for ms in 1 16; do
  start_sim "latency$ms" --adapter-latency-ms "$ms"
  run_update "latency$ms"
  stop_sim
  figure "update_latency${ms}ms_s" "$wall"
done

# ---- station: four readers at once --------------------------------------------------------
one_reader_s=$(awk -v w="$(tail -n 1 "$work/update.time" | cut -d' ' -f1)" 'BEGIN { print w }')
station_sims=()
for n in 1 2 3 4; do
  SIM_COM=$n start_sim "station$n"
  station_sims+=("$sim_pid")
done
rm -rf "$work/home" && mkdir -p "$work/home"
code=0
XDG_DATA_HOME="$work/home" /usr/bin/time -f "%e %U %S %M" -o "$work/station.time" \
  "$bin/ZELFWUpdate" --auto --ports 1,2,3,4 --report "$work/station.json" >"$work/station.out" 2>&1 || code=$?
for pid in "${station_sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
if [ "$code" != 0 ]; then
  echo "bench: the station run failed (exit $code)" >&2
  tail -n 30 "$work/station.out" >&2
  exit 1
fi
read -r wall user sys rss < <(tail -n 1 "$work/station.time")
figure station_4_s "$wall"
figure station_4_vs_1 "$(ratio "$wall" "$one_reader_s")"
figure station_cpu_share_per_reader "$(awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN { printf "%.4f", (u + s) / w / 4 }')"
figure peak_memory_station_kib "$rss"
figure station_cpu_per_reader "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", (u + s) / 4 }')"
# Each worker logs its own peak as it ends ("resources at exit: ..., peak memory N KiB").
worker_peak=$(cat "$work"/home/NORVEK/ZELFWUpdate/ZELFWUpdate-COM*.log 2>/dev/null |
  sed -n 's/.*resources at exit: .*peak memory \([0-9][0-9]*\) KiB.*/\1/p' | sort -n | tail -n 1 || true)
figure worker_peak_kib "${worker_peak:-n/a}"

# ---- station: sixteen readers at once, five runs -------------------------------------------
# station_run NAME PORTS: one station run; sets wall, cpu, rss, code and leaves the station's
# log and its workers' logs in work/NAME.logs/
station_run() {
  local name=$1 ports=$2
  rm -rf "$work/home" && mkdir -p "$work/home"
  code=0
  XDG_DATA_HOME="$work/home" /usr/bin/time -f "%e %U %S %M" -o "$work/$name.time" \
    "$bin/ZELFWUpdate" --auto --ports "$ports" --report "$work/$name.json" >"$work/$name.out" 2>&1 || code=$?
  read -r wall user sys rss < <(tail -n 1 "$work/$name.time")
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
  mkdir -p "$work/$name.logs"
  cp "$work"/home/NORVEK/ZELFWUpdate/*.log "$work/$name.logs/" 2>/dev/null || true
}
# start_sims N PREFIX: fresh paced stand-ins on COM1..N (their pids in sims)
start_sims() {
  sims=()
  local n
  for n in $(seq "$1"); do
    SIM_COM=$n start_sim "$2$n"
    sims+=("$sim_pid")
  done
}
stop_sims() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  sims=()
}
readers16=$(seq -s, 16)
ratios=()
largest_gap_s=0
largest_cpu16=0
largest_cpu_ratio=0
largest_rss16=0
match_failures=0
not_ok=0
for run in 1 2 3 4 5; do
  start_sims 1 "one$run-"
  station_run "one$run" 1
  stop_sims
  if [ "$code" != 0 ]; then
    echo "bench: the 1-reader station run $run failed (exit $code)" >&2
    tail -n 30 "$work/one$run.out" >&2
    exit 1
  fi
  one_wall=$wall
  one_cpu=$cpu
  start_sims 16 "sixteen$run-"
  station_run "sixteen$run" "$readers16"
  stop_sims
  if [ "$code" != 0 ] && [ "$code" != 1 ]; then
    echo "bench: the 16-reader station run $run failed (exit $code)" >&2
    tail -n 30 "$work/sixteen$run.out" >&2
    exit 1
  fi
  ratios+=("$(ratio "$wall" "$one_wall")")
  # "Station: COM5 worker started, start offset 0.301 s, 0.300 s after the previous worker's start"
  gap=$(sed -n "s/.*worker started, start offset [0-9.]* s, \([0-9.]*\) s after the previous worker's start.*/\1/p" \
    "$work/sixteen$run.logs/ZELFWUpdate.log" | sort -g | tail -n 1)
  [ -n "$gap" ] || { echo "bench: run $run: the station log names no worker start" >&2; exit 1; }
  per_reader=$(awk -v c="$cpu" 'BEGIN { printf "%.3f", c / 16 }')
  largest_gap_s=$(awk -v a="$largest_gap_s" -v b="$gap" 'BEGIN { print (b > a ? b : a) }')
  largest_cpu16=$(awk -v a="$largest_cpu16" -v b="$per_reader" 'BEGIN { print (b > a ? b : a) }')
  largest_cpu_ratio=$(awk -v a="$largest_cpu_ratio" -v b="$(ratio "$per_reader" "$one_cpu")" \
    'BEGIN { print (b > a ? b : a) }')
  [ "$rss" -gt "$largest_rss16" ] && largest_rss16=$rss
  failures=$(cat "$work/sixteen$run.logs"/ZELFWUpdate-COM*.log 2>/dev/null | grep -c 'NG: ビットレート合わせ込み' || true)
  match_failures=$((match_failures + failures))
  results=$(grep -o '"result": *"[^"]*"' "$work/sixteen$run.json" | grep -vc '"OK"' || true)
  not_ok=$((not_ok + results))
done
figure station_16_vs_1 "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -n 1)"
figure station_16_vs_1_runs "${ratios[*]}"
figure station_16_longest_start_gap_ms "$(awk -v g="$largest_gap_s" 'BEGIN { printf "%d", g * 1000 + 0.5 }')"
figure station_16_cpu_s_per_reader "$largest_cpu16"
figure station_16_cpu_per_reader_vs_1 "$largest_cpu_ratio"
figure peak_memory_station_16_kib "$largest_rss16"
figure station_16_match_failures "$match_failures"
figure station_16_not_ok "$not_ok"
[ "$match_failures" -eq 0 ] || status=1

# ---- the line mode: from a reader's port appearing to its first byte ----------------------
# The line mode (--auto --watch, every port) watches an empty ports folder; a stand-in is then
# connected. Its state gives the time its link appeared and the time the first byte came.
if "$bin/ZELFWUpdate" --help 2>/dev/null | grep -q -- '--watch'; then
  rm -rf "$work/home" "$work/ports" && mkdir -p "$work/home" "$work/ports"
  # No system journal for a bench: the records go to the data folder only.
  XDG_DATA_HOME="$work/home" ZEL_JOURNAL_SOCKET="$work/no-journal" \
    "$bin/ZELFWUpdate" --auto --watch >"$work/line.out" 2>&1 &
  line_pid=$!
  pids+=("$line_pid")
  line_event() {  # waits for an event line (ERE) for 180 s at most; a bench on a loaded machine
    for _ in $(seq 1800); do
      grep -Eq "$1" "$work/line.out" && return 0
      kill -0 "$line_pid" 2>/dev/null || break
      sleep 0.1
    done
    grep -Eq "$1" "$work/line.out"
  }
  line_event ' - watching ' || { echo "bench: the line mode did not start" >&2; cat "$work/line.out" >&2; exit 1; }
  start_sim plug
  line_event ' COM1 (finished|gone)' || echo "bench: the line mode did not finish the reader" >&2
  stop_sim
  kill -TERM "$line_pid" 2>/dev/null || true
  wait "$line_pid" 2>/dev/null || true
  created=$(state_number plug linkCreatedEpochMs)
  first=$(state_number plug firstByteEpochMs)
  if [ -n "$created" ] && [ -n "$first" ] && [ "$first" -gt 0 ] && [ "$created" -gt 0 ]; then
    figure plug_to_first_byte_ms "$((first - created))"
  else
    figure plug_to_first_byte_ms "n/a (no first byte on the stand-in's line)"
    status=1
  fi
else
  figure plug_to_first_byte_ms "n/a (this build has no line mode)"
fi

# ---- 3. the chip updater alone ---------------------------------------------------------
start_sim chip
code=0
/usr/bin/time -f "%e %U %S %M" -o "$work/chip.time" "$work/ZELCHIPFWUpdate" -COM 1 >"$work/chip.out" 2>&1 || code=$?
stop_sim
if [ "$code" != 0 ]; then
  echo "bench: the chip updater failed (exit $code)" >&2
  tail -n 30 "$work/chip.out" >&2
  exit 1
fi
read -r wall user sys rss < <(tail -n 1 "$work/chip.time")
chip_wire=$(wire_seconds "$work/chip.line")
figure chip_updater_s "$wall"
figure chip_wire_s "$chip_wire"
figure chip_write_vs_wire "$(awk -v t="$wall" -v p="$chip_pause_ms" -v w="$chip_wire" \
  'BEGIN { if (w > 0) printf "%.3f", (t - p / 1000) / w; else print "n/a" }')"
figure peak_memory_chip_updater_kib "$rss"

# ---- 4. start to the first byte ----------------------------------------------------------
start_sim start
rm -rf "$work/home" && mkdir -p "$work/home"
started_us=$(($(date +%s%N) / 1000))
XDG_DATA_HOME="$work/home" "$bin/ZELFWUpdate" --port 1 >"$work/start.out" 2>&1 &
updater_pid=$!
pids+=("$updater_pid")
sleep 3
kill "$updater_pid" 2>/dev/null || true
wait "$updater_pid" 2>/dev/null || true
stop_sim
first_us=$(state_number start firstInputEpochUs)
if [ -n "$first_us" ] && [ "$first_us" -gt 0 ]; then
  figure start_to_first_byte_ms "$(( (first_us - started_us) / 1000 ))"
else
  figure start_to_first_byte_ms "n/a"
fi
exit "$status"
