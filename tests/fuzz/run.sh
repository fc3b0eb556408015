#!/usr/bin/env bash
# Runs every fuzz target: first each input under regressions/<target>/ once,
# then fuzzing for SECONDS (the targets side by side) from the corpus in
# BINDIR/../fuzz-corpus/<target>/, which is seeded on the first run. Prints
# each target's execution count; exits non-zero when a target failed.
#   tests/fuzz/run.sh BINDIR SECONDS
set -euo pipefail
if [ "$#" -ne 2 ]; then
  echo "usage: $0 BINDIR SECONDS" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
bindir=$(cd "$1" && pwd)
seconds=$2
work=$(dirname "$bindir")
targets=(velmora-fuzz-archive velmora-fuzz-object velmora-fuzz-link)
# A report of undefined behaviour names where it happened.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

corpus=$work/fuzz-corpus
if [ ! -e "$corpus/.seeded" ]; then
  "$here/make_seeds.sh" "$corpus"
  touch "$corpus/.seeded"
fi

status=0
for target in "${targets[@]}"; do
  mapfile -t kept < <(find "$here/regressions/$target" -type f 2>/dev/null | sort)
  [ "${#kept[@]}" -gt 0 ] || continue
  # Given files rather than folders, libFuzzer runs each once and stops.
  if "$bindir/$target" "${kept[@]}" >"$work/fuzz-$target-regressions.log" 2>&1; then
    echo "$target: ${#kept[@]} regression inputs pass"
  else
    echo "$target: a regression input fails, see $work/fuzz-$target-regressions.log"
    tail -n 30 "$work/fuzz-$target-regressions.log"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit "$status"

pids=()
for target in "${targets[@]}"; do
  # Crash, timeout and out-of-memory inputs go next to the corpus, never into
  # the current folder.
  mkdir -p "$work/fuzz-artifacts/$target"
  "$bindir/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/fuzz-artifacts/$target/" "$corpus/$target" \
    >"$work/fuzz-$target.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$work/fuzz-$target.log
  if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  slowest=$(sed -n 's/^stat::slowest_unit_time_sec: *//p' "$log" | tail -n 1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  echo "$target: $result, ${executions:-?} executions in ${took:-?} s, slowest unit ${slowest:-?} s"
  if [ "$result" = FAILED ]; then
    grep -E '^(==[0-9]+==ERROR|SUMMARY|ALARM|artifact_prefix|Test unit written)|runtime error|out-of-memory' "$log" | head -n 20 || true
    echo "full log: $log"
  fi
done
exit "$status"
