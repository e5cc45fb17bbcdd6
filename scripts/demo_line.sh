#!/usr/bin/env bash
# The production line, headless: ZELFWUpdate --auto --watch --skip-current on an empty ports
# folder, and six reader stand-ins connected one after another while it runs: two good ones,
# one already current, one unplugged while programming, one of another model and one whose
# flash CRC comes out wrong. Each is waited for until its record line came; then SIGTERM
# drains the line. Prints the event lines and the tally, validates every record line against
# docs/record.schema.json, and exits 0 only when the tally is OK 2 / NG 2 / 最新 1 / 対応外 1,
# every record fits the schema and the line ended as a drained line with NG readers does (1).
#
#   scripts/demo.sh --line
#   BUILD_DIR=dir, DEMO_NO_BUILD=1, DEMO_TIMEOUT=300 (seconds per reader) as for scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/demo_common.sh
. scripts/demo_common.sh
build_dir=${BUILD_DIR:-build}
BIN=$build_dir/bin
timeout_s=${DEMO_TIMEOUT:-300}

if [ "${DEMO_NO_BUILD:-0}" != 1 ]; then
  scripts/setup.sh "$build_dir"
fi
if ! python3 -c 'import jsonschema' 2>/dev/null; then
  echo "demo: python3-jsonschema is needed to check the records (scripts/setup.sh installs it)" >&2
  exit 2
fi

work=$(mktemp -d)
line_pid=""
sim_pids=()
cleanup() {
  for pid in "$line_pid" "${sim_pids[@]}"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '\n== %s\n' "$*"; }

demo_write_installation "$work/installation.ini"
chmod 600 "$work/installation.ini"
mkdir "$work/ports"
export ZEL_COM_DIR="$work/ports" ZEL_INSTALLATION="$work/installation.ini" XDG_DATA_HOME="$work/data"
export QT_QPA_PLATFORM=offscreen ZEL_LINE_INSTANCE=demo
# No journal on a demo machine is needed: records go to a socket nobody listens at.
export ZEL_JOURNAL_SOCKET="$work/no-journal.socket"

rom=$("$BIN/ZELFWUpdate" --version | sed -n 's/^carried ROM version: "\(.*\)"$/\1/p')
chip=$("$BIN/ZELFWUpdate" --version | sed -n 's/^carried chip version: "\(.*\)"$/\1/p')

say "ZELFWUpdate --auto --watch --skip-current (ports folder empty)"
: >"$work/line.out"
"$BIN/ZELFWUpdate" --auto --watch --skip-current --report "$work/report.json" >"$work/line.out" 2>"$work/line.err" &
line_pid=$!
# Each event line shortened to the terminal's width (a Japanese character takes two columns),
# or to 160 characters where there is no terminal, and always between two characters, so that
# the Japanese advice never ends in a broken character.
shorten() {
  local width=160
  [ -t 1 ] && width=$(tput cols 2>/dev/null || echo 160)
  python3 -u -c '
import sys, unicodedata
width = int(sys.argv[1])
def columns(ch):
    return 2 if unicodedata.east_asian_width(ch) in "WF" else 1
for line in sys.stdin.buffer:
    text = line.decode("utf-8", "replace").rstrip("\n")
    if sum(columns(ch) for ch in text) > width:
        kept, used = [], 0
        for ch in text:
            if used + columns(ch) > width - 1:
                break
            kept.append(ch)
            used += columns(ch)
        text = "".join(kept) + "…"
    sys.stdout.write(text + "\n")
' "$width"
}
tail -n +1 -f --pid="$line_pid" "$work/line.out" | shorten &

# Waits until the line output holds a line matching the pattern (grep -E), or gives up.
wait_for_line() {
  local pattern=$1 limit=$2
  for _ in $(seq $((limit * 10))); do
    grep -qE "$pattern" "$work/line.out" && return 0
    kill -0 "$line_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
wait_for_line ' - watching ' 30 || { echo "demo: the line mode did not start" >&2; cat "$work/line.err" >&2; exit 1; }

readers=(
  "good|"
  "good|"
  "current|--rom-version|$rom|--chip-version|$chip"
  "unplugged while programming|--fault-hangup-after|400"
  "another model|--fault-other-model"
  "faulty flash|--fault-wrong-crc"
)
n=0
for reader in "${readers[@]}"; do
  n=$((n + 1))
  IFS='|' read -r -a parts <<<"$reader"
  flags=("${parts[@]:1}")
  [ -z "${flags[0]:-}" ] && flags=()
  say "Connecting COM$n: ${parts[0]}"
  "$BIN/zel-reader-sim" --com-dir "$work/ports" --com "$n" --installation "$work/installation.ini" \
    "${flags[@]}" >"$work/sim$n.out" 2>&1 &
  sim_pids+=($!)
  if ! wait_for_line " COM$n finished " "$timeout_s"; then
    echo "demo: COM$n did not finish" >&2
    exit 1
  fi
  # Unplugged: its adapter is gone, and with it the device (the stand-in ends, its link goes).
  if [ "${parts[0]}" = "unplugged while programming" ]; then
    kill -TERM "${sim_pids[-1]}" 2>/dev/null || true
    wait "${sim_pids[-1]}" 2>/dev/null || true
    wait_for_line " COM$n gone" 30 || true
  fi
done

say "SIGTERM: drain"
kill -TERM "$line_pid"
code=0
wait "$line_pid" || code=$?
line_pid=""
sleep 0.2

tally=$(sed -n 's/^.* - tally //p' "$work/line.out" | tail -1)
records=$(find "$work/data" -path '*/records/ZELFWUpdate-*.jsonl' | head -1)
say "Records ($records)"
python3 - "$records" docs/record.schema.json <<'PY'
import json, sys
import jsonschema
records, schema_path = sys.argv[1], sys.argv[2]
schema = json.load(open(schema_path, encoding="utf-8"))
bad = 0
count = 0
for number, line in enumerate(open(records, encoding="utf-8"), 1):
    record = json.loads(line)
    count += 1
    try:
        jsonschema.validate(record, schema)
        print(f"  line {number}: {record.get('port')} {record.get('result')} fits the schema")
    except jsonschema.ValidationError as error:
        bad += 1
        print(f"  line {number}: does not fit the schema: {error.message}")
if count != 6:
    print(f"  {count} record lines, 6 expected")
    bad += 1
sys.exit(1 if bad else 0)
PY
schema_ok=$?

say "Tally: $tally (line mode exit code $code)"
if [ "$tally" = "OK 2 / NG 2 / 最新 1 / 対応外 1" ] && [ "$schema_ok" = 0 ] && [ "$code" = 1 ]; then
  echo "OK: six readers, each updated or left alone once, every record line fits the schema"
  exit 0
fi
echo "NG: expected the tally OK 2 / NG 2 / 最新 1 / 対応外 1, records that fit the schema and exit code 1"
exit 1
