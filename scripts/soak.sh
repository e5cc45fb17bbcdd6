#!/usr/bin/env bash
# Soak: N whole unattended updates back to back against the reader stand-in, each with a
# fault drawn at random (seeded; the seed is printed so a run can be repeated), each outcome
# checked against what that fault must give, and the updater's memory, open files and child
# processes checked to stay flat over the runs.
#
#   scripts/soak.sh N [SEED]      N runs; SEED (default: drawn from the clock)
#   SOAK_NO_BUILD=1               use the build as it is
#   BUILD_DIR=dir                 another build folder
# Exits 0 when every run gave what its fault must give and nothing grew, else 1.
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

pick() { echo $((RANDOM % $1)); }
field() { echo "$1" | cut -d'|' -f"$2"; }
json() { sed -n "s/.*\"$1\": \"\\([^\"]*\\)\".*/\\1/p" "$work/state.json"; }
json_number() { sed -n "s/.*\"$1\": \\([0-9]*\\).*/\\1/p" "$work/state.json" | head -1; }

# Peak resident memory (KiB) and open descriptors of a process while it runs.
sample() {
  local pid=$1 rss fds
  peak_rss=0 peak_fds=0
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' /proc/"$pid"/status 2>/dev/null || echo 0)
    fds=$( (ls /proc/"$pid"/fd 2>/dev/null || true) | wc -l)
    ((${rss:-0} > peak_rss)) && peak_rss=$rss
    ((fds > peak_fds)) && peak_fds=$fds
    sleep 0.1
  done
}

failures=0
rss_list=()
fd_list=()
started=$SECONDS
for ((run = 1; run <= runs; run++)); do
  entry=${faults[$(pick ${#faults[@]})]}
  name=$(field "$entry" 1)
  flags=$(field "$entry" 2)
  mode=$(field "$entry" 3)
  allowed=$(field "$entry" 4)
  line=$(field "$entry" 5)
  check=$(field "$entry" 6)
  block=$(printf '0x%08X' $((0xFFFC0000 + 256 * ${data_blocks[$(pick ${#data_blocks[@]})]})))
  flags=${flags//%BLOCK%/$block}
  flags=${flags//%ERASE%/$(pick 120)}
  flags=${flags//%N%/$((1 + $(pick 1400)))}
  flags=${flags//%C%/$((1 + $(pick 480)))}

  rm -f "$work/ports/com1" "$work/state.json"
  # shellcheck disable=SC2086
  "$BIN/zel-reader-sim" --com-dir "$work/ports" --com 1 --installation "$work/installation.ini" \
    --state "$work/state.json" --chip-version "2.05CHIP " $flags >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 200); do [ -e "$work/ports/com1" ] && break; sleep 0.02; done

  args=()
  [ "$mode" = boot ] && args+=(boot)
  args+=(--auto --port 1)
  installation=$work/installation.ini
  case $name in
    "seed missing") installation=$work/no-seed.ini ;;
    "bad image")
      head -c $((1 + $(pick 4096))) /dev/urandom >"$work/bad.mot"
      args+=(--image "$work/bad.mot")
      ;;
  esac

  ZEL_COM_DIR="$work/ports" ZEL_INSTALLATION="$installation" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
    timeout -s KILL "$run_timeout_s" "$BIN/ZELFWUpdate" "${args[@]}" >"$work/out.txt" 2>&1 &
  updater=$!
  killer=""
  if [ "$name" = "SIGTERM mid-run" ]; then
    # The updater is the child of timeout; a normal run takes longer than this pause.
    (sleep "$((1 + $(pick 4))).$(pick 10)"; pkill -TERM -P "$updater" -x ZELFWUpdate || true) &
    killer=$!
  fi
  child=""
  for _ in $(seq 50); do child=$(pgrep -P "$updater" -x ZELFWUpdate || true); [ -n "$child" ] && break; sleep 0.02; done
  sample "${child:-$updater}"
  status=0
  wait "$updater" || status=$?
  [ -z "$killer" ] || wait "$killer" 2>/dev/null || true

  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""

  problem=""
  [[ " $allowed " == *" $status "* ]] || problem="exit $status, expected $allowed"
  if [ -z "$problem" ] && [ "$line" != - ] && ! grep -qF -- "$line" "$work/out.txt"; then
    problem="no line \"$line\""
  fi
  if [ -z "$problem" ] && [ -f "$work/state.json" ]; then
    case $check in
      written)
        [ "$(json crcHex)" = "$image_crc" ] || problem="flash CRC $(json crcHex), image CRC $image_crc"
        grep -q '"written": true' "$work/state.json" || problem="${problem:+$problem; }chip not written"
        ;;
      unwritten) [ "$(json crcHex)" != "$image_crc" ] || problem="flash holds the image after a failed update" ;;
      untouched) [ "$(json_number bytesIn)" = 0 ] || problem="$(json_number bytesIn) bytes reached the reader" ;;
      untouched-boot) [ "$(json_number matchBytes)" = 0 ] || problem="the boot program was addressed" ;;
    esac
  fi
  leftover=$(pgrep -f "$work" || true)
  [ -z "$leftover" ] || problem="${problem:+$problem; }processes left: $leftover"

  rss_list+=("$peak_rss")
  fd_list+=("$peak_fds")
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    printf 'soak: run %d/%d [%s] %s: FAIL: %s\n' "$run" "$runs" "$name" "$flags" "$problem"
    sed 's/^/    | /' "$work/out.txt" | tail -n 15
  else
    printf 'soak: run %d/%d [%s] %s: exit %d, %d KiB, %d files\n' "$run" "$runs" "$name" "$flags" "$status" "$peak_rss" "$peak_fds"
  fi
done
elapsed=$((SECONDS - started))

# ---- Flat over the runs ----------------------------------------------------------------------
# The second half of the runs may not need more than the first: 15 % more memory at the
# peak, two more open files. (Runs that end early sample less; the peaks are what count.)
half=$((runs / 2))
flat=1
if ((half >= 1)); then
  max_of() { local m=0 v; for v in "$@"; do ((v > m)) && m=$v; done; echo "$m"; }
  rss_first=$(max_of "${rss_list[@]:0:half}")
  rss_second=$(max_of "${rss_list[@]:half}")
  fd_first=$(max_of "${fd_list[@]:0:half}")
  fd_second=$(max_of "${fd_list[@]:half}")
  echo "soak: peak memory first half ${rss_first} KiB, second half ${rss_second} KiB;" \
    "open files ${fd_first} and ${fd_second}"
  if ((rss_second * 100 > rss_first * 115 + 100 || fd_second > fd_first + 2)); then
    echo "soak: FAIL: memory or open files grew over the runs"
    flat=0
  fi
fi
log_size=$(stat -c %s "$work/data/NORVEK/ZELFWUpdate/ZELFWUpdate.log" 2>/dev/null || echo 0)
if ((log_size > 1024 * 1024)); then
  echo "soak: FAIL: the log file grew past its rotation size ($log_size bytes)"
  flat=0
fi
left=$(pgrep -f "$work" || true)
[ -z "$left" ] || { echo "soak: FAIL: processes left at the end: $left"; flat=0; }

echo "soak: $((runs - failures)) of $runs runs as expected in ${elapsed} s (seed $seed)"
((failures == 0 && flat == 1))
