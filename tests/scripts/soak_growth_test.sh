#!/usr/bin/env bash
# The soak's growth check on recorded runs: flat, growing, growing but not again on repeat,
# and the limits (2 open files, 10 MiB) themselves.
#   soak_growth_test.sh SOAK_GROWTH_AWK
set -uo pipefail
check=${1:?usage: soak_growth_test.sh SOAK_GROWTH_AWK}
failures=0

# expect NAME EXPECTED INPUT: the check's output for INPUT must be EXPECTED, line for line.
expect() {
  local name=$1 expected=$2 input=$3 got
  got=$(printf '%s\n' "$input" | awk -f "$check")
  if [ "$got" != "$expected" ]; then
    failures=$((failures + 1))
    printf 'FAIL: %s\n  input:\n%s\n  expected:\n%s\n  got:\n%s\n' "$name" "$input" "$expected" "$got"
  fi
}

expect "flat runs of several kinds" "" \
"soak|1|none|14|41000
soak|2|replies split|15|41200
soak|3|none|14|41000
soak|4|replies split|15|41200
soak|5|none|14|41000"

expect "up to 2 more open files and 10 MiB more memory is no growth" "" \
"soak|1|none|14|41000
soak|2|none|16|51240"

expect "shrinking is no growth" "" \
"soak|1|none|20|61000
soak|2|none|14|41000"

expect "a third open file more asks for a repeat of the first and last run of the kind" \
"repeat|none|1|5|+3 open files, +0 KiB" \
"soak|1|none|14|41000
soak|2|silent reader|12|30000
soak|3|none|30|90000
soak|4|silent reader|12|30000
soak|5|none|17|41000"

expect "10 MiB and 1 KiB more memory asks for a repeat" \
"repeat|replies split|2|4|+0 open files, +10241 KiB" \
"soak|1|none|14|41000
soak|2|replies split|15|41200
soak|3|none|14|41000
soak|4|replies split|15|51441"

expect "each growing kind on its own line, in the order the kinds first ran" \
"repeat|replies split|1|3|+4 open files, +0 KiB
repeat|none|2|4|+0 open files, +20000 KiB" \
"soak|1|replies split|15|41200
soak|2|none|14|41000
soak|3|replies split|19|41200
soak|4|none|14|61000"

expect "a kind that ran once, or whose other runs left no record, is not compared" "" \
"soak|1|none|14|41000
soak|2|SIGTERM mid-run|13|40000
soak|3|SIGTERM mid-run|-|-
soak|4|wrong flash CRC|16|42000"

expect "a run without a record is passed over: the kind's last recorded run counts" \
"repeat|none|1|2|+5 open files, +0 KiB" \
"soak|1|none|14|41000
soak|2|none|19|41000
soak|3|none|-|-"

expect "growing, and growing again on repeat: a leak" \
"grew|none|1|3|+3 open files, +0 KiB; repeated: +4 open files, +0 KiB" \
"soak|1|none|14|41000
soak|2|silent reader|12|30000
soak|3|none|17|41000
repeat|1|none|14|41000
repeat|3|none|18|41000"

expect "growing, but not again on repeat: noise" \
"settled|none|1|3|+0 open files, +15000 KiB; repeated: +0 open files, +2000 KiB" \
"soak|1|none|14|41000
soak|2|silent reader|12|30000
soak|3|none|14|56000
repeat|1|none|14|41000
repeat|3|none|14|43000"

expect "a repeat of only one of the two runs is no repeat yet" \
"repeat|none|1|3|+3 open files, +0 KiB" \
"soak|1|none|14|41000
soak|3|none|17|41000
repeat|3|none|17|41000"

expect "repeats of another kind do not settle this one" \
"grew|none|1|3|+3 open files, +0 KiB; repeated: +3 open files, +0 KiB
settled|replies split|2|4|+5 open files, +0 KiB; repeated: +0 open files, +0 KiB" \
"soak|1|none|14|41000
soak|2|replies split|15|41200
soak|3|none|17|41000
soak|4|replies split|20|41200
repeat|1|none|14|41000
repeat|3|none|17|41000
repeat|2|replies split|15|41200
repeat|4|replies split|15|41200"

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case as expected"
