#!/usr/bin/env bash
# The test command: set-up, build, and every test (unit, end-to-end, GUI); then the test
# suite again under AddressSanitizer + UndefinedBehaviorSanitizer, and a short run of each
# fuzz target. ZEL_TEST_QUICK=1 runs only the first part.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

scripts/setup.sh build
ctest --test-dir build --output-on-failure -j "$jobs" "$@"

if [ "${ZEL_TEST_QUICK:-0}" != 1 ]; then
  echo "== soak: whole unattended updates with faults drawn at random (fixed seed)"
  SOAK_NO_BUILD=1 scripts/soak.sh 10 20261215

  echo "== sanitizer build (ASan + UBSan)"
  scripts/setup.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE fuzz "$@"

  echo "== fuzz targets (libFuzzer)"
  if [ ! -f build-fuzz/build.ninja ]; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_FUZZ=ON -DZEL_BUILD_TESTS=ON
  fi
  cmake --build build-fuzz -j "$jobs" --target fuzz_all
  ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz
fi
