#!/usr/bin/env bash
# Soak: N whole unattended updates back to back against the reader stand-in, each with a
# fault drawn at random (seeded; the seed is printed so a run can be repeated), each outcome
# checked against what that fault must give, no process left behind, and what the updater
# holds at exit checked to stay flat over the runs of each fault kind.
#
# Each updater records its open files and peak memory once, as it ends, in its log file
# ("resources at exit: ..."). Runs of one fault kind take the same path and are compared:
# when a kind's last run holds more than 2 open files or 10 MiB more than its first, those two
# runs are repeated (same fault, same flags), and the soak fails only when the repeat grows
# the same way (scripts/soak_growth.awk).
#
#   scripts/soak.sh N [SEED]      N runs; SEED (default: drawn from the clock)
#   SOAK_NO_BUILD=1               use the build as it is
#   BUILD_DIR=dir                 another build folder
# Exits 0 when every run gave what its fault must give and nothing grew, else 1.
# A few hundred runs (scripts/soak.sh 200) give every kind enough runs to compare; the short
# seeded run of scripts/test.sh checks every outcome it draws and the kinds it draws twice.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:?usage: scripts/soak.sh N [SEED]}
seed=${2:-$(( $(date +%s%N) % 32768 ))}
build_dir=${BUILD_DIR:-build}
BIN=$build_dir/bin
run_timeout_s=240

if [ "${SOAK_NO_BUILD:-0}" != 1 ]; then
  scripts/setup.sh "$build_dir" >/dev/null
fi

work=$(mktemp -d)
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "soak: $runs runs, seed $seed (repeat with: scripts/soak.sh $runs $seed)"
RANDOM=$seed

# ---- What the runs share -------------------------------------------------------------------
# One data folder for all runs, as on a production line: the chip updater is written there at
# every start and the log grows (and rotates) there.
mkdir -p "$work/ports" "$work/data"
cat >"$work/installation.ini" <<INI
[Installation]
ProgramModeCode=271828182
IdCode1=SOAKSOAKSOAKSOAK
IdCode2=0f1e2d3c4b5a6978
HandshakeSeed0=0x3C5A
HandshakeSeed1=0xC3A5
TCPServAddr=127.0.0.1
INI
chmod 600 "$work/installation.ini"
grep -v HandshakeSeed0 "$work/installation.ini" >"$work/no-seed.ini"
chmod 600 "$work/no-seed.ini"

"$BIN/zel-make-standin-images" "$work/images" >"$work/images.out"
image_crc=0x$(sed -n 's/^flash CRC ([^)]*): \([0-9A-F]*\)$/\1/p' "$work/images.out")

# The 256-byte blocks of the application area that hold data: a refused programming there
# must fail the update (blocks of 0xFF are never sent).
mapfile -t data_blocks < <(awk 'function hex(t,  i, v) { v = 0; for (i = 1; i <= length(t); i++)
      v = v * 16 + index("0123456789ABCDEF", substr(t, i, 1)) - 1; return v }
    /^S3/ { a = hex(substr($0, 5, 8)); if (a < 4294950912) print int((a - 4294705152) / 256) }' \
  resources/firmware/rx231.mot | sort -un)

# name | stand-in flags | updater arguments before --auto | exit codes allowed | log line | stand-in check
# A token %BLOCK% is a random data block's address, %ERASE% a random erase block, %N% a reply
# of the whole update (about 1,400), %C% a reply of the chip write (about 490).
faults=(
  "none||-|0|アップデートが正常に終了しました。|written"
  "no first mode set|--fault-no-first-dousa|-|0|アップデートが正常に終了しました。|written"
  "ID code required|--fault-id-code-required|-|0|アップデートが正常に終了しました。|written"
  "replies split|--fault-split|-|0|アップデートが正常に終了しました。|written"
  "chip reply lost|--fault-lose-chip-reply %C%|-|0|アップデートが正常に終了しました。|written"
  "chip reply bad CRC|--fault-bad-chip-crc %C%|-|0|NG : CRC|written"
  "rewrite mode|--boot-mode|boot|0|アップデートが正常に終了しました。|written"
  "silent reader|--fault-silent|-|2|R/Wモジュールが見つかりませんでした。|untouched-boot"
  "other model|--fault-other-model|-|2|対応外のR/Wモジュールです|untouched-boot"
  "firmware dead|--boot-mode|-|2|ZELFWUpdate boot|untouched-boot"
  "no match answer|--fault-no-match-answer|-|1|NG: ビットレート合わせ込み|unwritten"
  "no E6|--fault-no-e6|-|1|NG: ビットレート合わせ込み|unwritten"
  "device refused|--fault-refuse-device|-|1|NG: デバイス選択|unwritten"
  "erase refused|--fault-refuse-erase-block %ERASE%|-|1|初期化     : NG|unwritten"
  "program refused|--fault-refuse-program %BLOCK%|-|1|書き込み   : NG|unwritten"
  "wrong flash CRC|--fault-wrong-crc|-|1|NG: the flash CRC|none"
  "line hangs up|--fault-hangup-after %N%|-|1 2|hung up|none"
  "seed missing||-|1|installation value HandshakeSeed0 is missing|untouched"
  "bad image||-|1|no firmware image to write|untouched"
  "SIGTERM mid-run||-|143|-|none"
)

# Draws stay in this shell: a subshell ($(...)) draws from a fresh seed of its own, and the
# run could not be repeated from the seed.
pick() { picked=$((RANDOM % $1)); }
field() { echo "$1" | cut -d'|' -f"$2"; }
json() { sed -n "s/.*\"$1\": \"\\([^\"]*\\)\".*/\\1/p" "$work/state.json"; }
json_number() { sed -n "s/.*\"$1\": \\([0-9]*\\).*/\\1/p" "$work/state.json" | head -1; }

log=$work/data/NORVEK/ZELFWUpdate/ZELFWUpdate.log
log_size() { stat -c %s "$log" 2>/dev/null || echo 0; }
# What the log gained since it was OFFSET bytes long, across a rotation.
log_since() {
  local offset=$1
  if (($(log_size) >= offset)); then
    tail -c +$((offset + 1)) "$log" 2>/dev/null || true
  else
    tail -c +$((offset + 1)) "$log.1" 2>/dev/null || true
    cat "$log" 2>/dev/null || true
  fi
}

# A run, drawn once and kept so that it can be repeated exactly:
#   the fault table's entry, its flags with the random tokens filled in, and the run's own
#   extra (the bad image's file, the pause before SIGTERM).
draw() {
  local run=$1 entry flags extra=""
  pick ${#faults[@]}
  entry=${faults[picked]}
  flags=$(field "$entry" 2)
  pick ${#data_blocks[@]}
  flags=${flags//%BLOCK%/$(printf '0x%08X' $((0xFFFC0000 + 256 * ${data_blocks[picked]})))}
  pick 120
  flags=${flags//%ERASE%/$picked}
  pick 1400
  flags=${flags//%N%/$((1 + picked))}
  pick 480
  flags=${flags//%C%/$((1 + picked))}
  case $(field "$entry" 1) in
    "bad image")
      extra=$work/bad-$run.mot
      pick 4096
      head -c $((1 + picked)) /dev/urandom >"$extra"
      ;;
    "SIGTERM mid-run")
      pick 4
      extra=$((1 + picked))
      pick 10
      extra=$extra.$picked
      ;;
  esac
  drawn="$(field "$entry" 1)|$flags|$(field "$entry" 3)|$(field "$entry" 4)|$(field "$entry" 5)|$(field "$entry" 6)|$extra"
}

# soak_run LABEL PLAN: one whole update as PLAN says; prints its line, sets run_problem (empty
# when it gave what its fault must give) and run_files / run_kib (what the updater held at
# exit, "-" when it left no record).
soak_run() {
  local label=$1 plan=$2 name flags mode allowed line check extra installation status offset record
  name=$(field "$plan" 1)
  flags=$(field "$plan" 2)
  mode=$(field "$plan" 3)
  allowed=$(field "$plan" 4)
  line=$(field "$plan" 5)
  check=$(field "$plan" 6)
  extra=$(field "$plan" 7)

  rm -f "$work/ports/com1" "$work/state.json"
  # shellcheck disable=SC2086
  "$BIN/zel-reader-sim" --com-dir "$work/ports" --com 1 --installation "$work/installation.ini" \
    --state "$work/state.json" --chip-version "2.05CHIP " $flags >"$work/sim.out" 2>&1 &
  sim_pid=$!
  # The stand-in makes its port link as it starts; a generous deadline for a loaded machine.
  for _ in $(seq 1500); do [ -e "$work/ports/com1" ] && break; sleep 0.02; done

  local args=()
  [ "$mode" = boot ] && args+=(boot)
  args+=(--auto --port 1)
  installation=$work/installation.ini
  case $name in
    "seed missing") installation=$work/no-seed.ini ;;
    "bad image") args+=(--image "$extra") ;;
  esac

  offset=$(log_size)
  ZEL_COM_DIR="$work/ports" ZEL_INSTALLATION="$installation" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
    timeout -s KILL "$run_timeout_s" "$BIN/ZELFWUpdate" "${args[@]}" >"$work/out.txt" 2>&1 &
  local updater=$! killer=""
  if [ "$name" = "SIGTERM mid-run" ]; then
    # The updater is the child of timeout. A whole update takes far longer than this pause;
    # on a machine so loaded that the signal comes before the program has set up its
    # handler, the default action ends it with the same exit code.
    (sleep "$extra"; pkill -TERM -P "$updater" -x ZELFWUpdate || true) &
    killer=$!
  fi
  status=0
  wait "$updater" || status=$?
  [ -z "$killer" ] || wait "$killer" 2>/dev/null || true

  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""

  run_problem=""
  [[ " $allowed " == *" $status "* ]] || run_problem="exit $status, expected $allowed"
  if [ -z "$run_problem" ] && [ "$line" != - ] && ! grep -qF -- "$line" "$work/out.txt"; then
    run_problem="no line \"$line\""
  fi
  if [ -z "$run_problem" ] && [ -f "$work/state.json" ]; then
    case $check in
      written)
        [ "$(json crcHex)" = "$image_crc" ] || run_problem="flash CRC $(json crcHex), image CRC $image_crc"
        grep -q '"written": true' "$work/state.json" || run_problem="${run_problem:+$run_problem; }chip not written"
        ;;
      unwritten) [ "$(json crcHex)" != "$image_crc" ] || run_problem="flash holds the image after a failed update" ;;
      untouched) [ "$(json_number bytesIn)" = 0 ] || run_problem="$(json_number bytesIn) bytes reached the reader" ;;
      untouched-boot) [ "$(json_number matchBytes)" = 0 ] || run_problem="the boot program was addressed" ;;
    esac
  fi
  local leftover
  leftover=$(pgrep -f "$work" || true)
  [ -z "$leftover" ] || run_problem="${run_problem:+$run_problem; }processes left: $leftover"

  record=$(log_since "$offset" | sed -n 's/.*resources at exit: \([0-9]*\) open files, peak memory \([0-9]*\) KiB$/\1|\2/p' | tail -n 1)
  run_files=${record%|*}
  run_kib=${record#*|}
  if [ -z "$record" ]; then
    run_files=- run_kib=-
    # Every ending of the updater records it, a signal's included; only a signal that comes
    # before the program has set up its handler ends it without.
    [ "$name" = "SIGTERM mid-run" ] || run_problem="${run_problem:+$run_problem; }no \"resources at exit\" line in the log"
  fi

  if [ -n "$run_problem" ]; then
    printf 'soak: %s [%s] %s: FAIL: %s\n' "$label" "$name" "$flags" "$run_problem"
    sed 's/^/    | /' "$work/out.txt" | tail -n 15
  else
    printf 'soak: %s [%s] %s: exit %d; at exit %s open files, peak memory %s KiB\n' \
      "$label" "$name" "$flags" "$status" "$run_files" "$run_kib"
  fi
}

failures=0
plans=()
started=$SECONDS
for ((run = 1; run <= runs; run++)); do
  draw "$run"
  plans[run]=$drawn
  soak_run "run $run/$runs" "${plans[run]}"
  [ -z "$run_problem" ] || failures=$((failures + 1))
  printf 'soak|%d|%s|%s|%s\n' "$run" "$(field "${plans[run]}" 1)" "$run_files" "$run_kib" >>"$work/records"
done

# ---- Flat over the runs of each fault kind ---------------------------------------------------
flat=1
touch "$work/records"
mapfile -t suspects < <(awk -f scripts/soak_growth.awk "$work/records")
for suspect in "${suspects[@]}"; do
  echo "soak: [$(field "$suspect" 2)] grew from run $(field "$suspect" 3) to run $(field "$suspect" 4):" \
    "$(field "$suspect" 5); repeating both runs"
  for again in "$(field "$suspect" 3)" "$(field "$suspect" 4)"; do
    soak_run "repeat of run $again" "${plans[again]}"
    [ -z "$run_problem" ] || failures=$((failures + 1))
    printf 'repeat|%d|%s|%s|%s\n' "$again" "$(field "${plans[again]}" 1)" "$run_files" "$run_kib" >>"$work/records"
  done
done
if ((${#suspects[@]})); then
  while IFS= read -r verdict; do
    case $(field "$verdict" 1) in
      grew)
        echo "soak: FAIL: [$(field "$verdict" 2)] grows over its runs: $(field "$verdict" 5)"
        flat=0
        ;;
      settled) echo "soak: [$(field "$verdict" 2)] did not grow again when repeated: $(field "$verdict" 5)" ;;
    esac
  done < <(awk -f scripts/soak_growth.awk "$work/records")
fi
compared=$(awk -F'|' '$1 == "soak" && $4 != "-" { n[$3]++ } END { c = 0; for (k in n) if (n[k] > 1) c++; print c }' "$work/records")
echo "soak: open files and peak memory at exit compared over the runs of $compared fault kind(s) that ran more than once"
elapsed=$((SECONDS - started))

log_bytes=$(log_size)
if ((log_bytes > 1024 * 1024)); then
  echo "soak: FAIL: the log file grew past its rotation size ($log_bytes bytes)"
  flat=0
fi
left=$(pgrep -f "$work" || true)
[ -z "$left" ] || { echo "soak: FAIL: processes left at the end: $left"; flat=0; }

echo "soak: $((runs - failures)) of $runs runs as expected in ${elapsed} s (seed $seed)"
((failures == 0 && flat == 1))
