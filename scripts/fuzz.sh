#!/usr/bin/env bash
# Runs every libFuzzer target for SECONDS each, one after the other, on the committed seed
# corpus (tests/fuzz/corpus/<target>), and merges what they found that reaches new code back
# into that corpus. A crash or a broken invariant stops with the input that caused it under
# build-fuzz/crashes/. The corpus grown here is meant to be committed.
#
#   scripts/fuzz.sh SECONDS [TARGET...]     all targets, or only the ones named
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
# The packages (clang among them); FUZZ_NO_SETUP=1 when they are known to be there.
[ "${FUZZ_NO_SETUP:-0}" = 1 ] || scripts/setup.sh build >/dev/null
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_FUZZ=ON -DZEL_BUILD_TESTS=ON
fi
cmake --build build-fuzz --target fuzz_all

targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(find build-fuzz/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x -printf '%f\n' | sort)
fi
mkdir -p build-fuzz/crashes
status=0
for target in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/$target
  found=build-fuzz/found/$target
  mkdir -p "$corpus" "$found"
  before=$(find "$corpus" -type f | wc -l)
  echo "== $target: ${seconds} s from $before inputs"
  if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/crashes/$target-" -print_final_stats=1 "$found" "$corpus" \
      >"build-fuzz/$target.log" 2>&1; then
    echo "$target: FAILED, see build-fuzz/$target.log and build-fuzz/crashes/"
    tail -n 30 "build-fuzz/$target.log"
    status=1
    continue
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "build-fuzz/$target.log" | tr '\n' ' '
  echo
  # Only the inputs that add coverage join the committed corpus.
  "build-fuzz/fuzz/$target" -merge=1 -max_len=4096 "$corpus" "$found" >"build-fuzz/$target.merge.log" 2>&1
  echo "$target: corpus $before -> $(find "$corpus" -type f | wc -l) inputs"
done
exit $status
