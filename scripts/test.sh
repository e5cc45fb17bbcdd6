#!/usr/bin/env bash
# The test command: set-up, build, and every test (unit, end-to-end, GUI, package); then the
# soak, the unit and end-to-end tests again under AddressSanitizer + UndefinedBehaviorSanitizer,
# and a short run of each fuzz target. ZEL_TEST_QUICK=1 runs only the first part.
# Each phase's wall time is printed as it ends, and all of them with the total at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# ---- Phase times -----------------------------------------------------------------------------
phase_names=()
phase_seconds=()
phase=""
phase_started=0
all_started=$SECONDS

duration() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }

begin() {
  phase=$1
  phase_started=$SECONDS
  echo "== $phase"
}

end() {
  local seconds=$((SECONDS - phase_started))
  phase_names+=("$phase")
  phase_seconds+=("$seconds")
  echo "== $phase: $(duration "$seconds")"
  phase=""
}

# Also after a failure: the phases so far, the one that failed marked.
summary() {
  local status=$? i
  if [ -n "$phase" ]; then
    phase_names+=("$phase (failed)")
    phase_seconds+=("$((SECONDS - phase_started))")
  fi
  echo "== phase times"
  for i in "${!phase_names[@]}"; do
    printf '   %-26s %8s\n' "${phase_names[i]}" "$(duration "${phase_seconds[i]}")"
  done
  printf '   %-26s %8s\n' "total" "$(duration $((SECONDS - all_started)))"
  exit "$status"
}
trap summary EXIT

# ---- Phases ----------------------------------------------------------------------------------
begin "build"
scripts/setup.sh build
end

begin "tests"
ctest --test-dir build --output-on-failure -j "$jobs" "$@"
end

if [ "${ZEL_TEST_QUICK:-0}" != 1 ]; then
  begin "soak"
  echo "whole unattended updates with faults drawn at random (fixed seed)"
  SOAK_NO_BUILD=1 scripts/soak.sh 10 20261215
  end

  # The GUI tests drive the same code the end-to-end tests run; a second pass of them under
  # the sanitizers costs their build and a slow run and finds nothing the first did not.
  begin "sanitizer build"
  scripts/setup.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON -DZEL_BUILD_GUI_TESTS=OFF
  end

  begin "sanitizer tests"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^(unit|e2e)$' "$@"
  end

  # Only the fuzz targets and what they link are built here.
  begin "fuzz build"
  if [ ! -f build-fuzz/build.ninja ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_FUZZ=ON -DZEL_BUILD_TESTS=ON
  fi
  cmake --build build-fuzz -j "$jobs" --target fuzz_all
  end

  begin "fuzz"
  ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
  end
fi
