#!/usr/bin/env bash
# The terminal screenshot of the documentation: a station run of three stand-ins (the one on
# COM2 hangs up in the middle of its programming) in a real terminal (tmux, 80 columns), its
# screen captured with its colours once the verdict is there, rendered into a PNG.
#   tools/terminal_screenshot.sh OUT.png        (build first: scripts/setup.sh)
#   BUILD_DIR=dir                               another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/demo_common.sh
. scripts/demo_common.sh
out=${1:?usage: tools/terminal_screenshot.sh OUT.png}
BIN=${BUILD_DIR:-build}/bin
session=zel-shot-$$
work=$(mktemp -d)
sim_pids=()
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

demo_write_installation "$work/installation.ini"
chmod 600 "$work/installation.ini"
mkdir "$work/ports" "$work/data"
for n in 1 2 3; do
  fault=()
  ((n == 2)) && fault=(--fault-hangup-after 400)
  "$BIN/zel-reader-sim" --com-dir "$work/ports" --com "$n" "${fault[@]}" \
    --installation "$work/installation.ini" >"$work/sim-$n.out" 2>&1 &
  sim_pids+=($!)
done
for n in 1 2 3; do demo_wait_for_link "$work/ports/com$n" "${sim_pids[n - 1]}"; done

# The run as a person starts it, in a terminal of 80 columns.
tmux new-session -d -s "$session" -x 80 -y 40 \
  "env -u NO_COLOR ZEL_COM_DIR='$work/ports' ZEL_INSTALLATION='$work/installation.ini' \
     XDG_DATA_HOME='$work/data' QT_QPA_PLATFORM=offscreen \
     '$BIN/ZELFWUpdate' --auto --ports 1,2,3; echo \"exit code \$?\"; sleep 600"
# Until the run has ended (its exit code is shown), at most 10 minutes.
for _ in $(seq 1200); do
  tmux capture-pane -p -t "$session" | grep -q '^exit code' && break
  sleep 0.5
done
tmux capture-pane -e -p -t "$session" >"$work/screen.txt"
"${BUILD_DIR:-build}/tools/zel-terminal-png" "$work/screen.txt" "$out" 80
echo "written: $out"
