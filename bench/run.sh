#!/usr/bin/env bash
# Times velmora-report on large generated inputs, beside LLVM tools that read
# the same parts, and records each command's peak memory and output size.
# Results: bench/work/{archive,object,bigobject,library}.md (hyperfine),
# bench/work/summary.txt, bench/work/offsets.txt (what --offsets costs),
# bench/work/readobj.txt (the object report over llvm-readobj's time),
# bench/work/library.txt (the library summary and the look-up of a defining
# member) and bench/work/pane.txt. Ends with a failure status when the pane
# benchmark, --offsets, the big object's report, the summary or a look-up
# misses a goal.
set -eu -o pipefail
cd "$(dirname "$0")/.."

build="build-bench"
work="bench/work"
report=$build/bin/velmora-report

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build "$build"

mkdir -p "$work"
lib=$work/bench.lib
obj=$work/bench.obj
"$build/bin/velmora-gen-archive" "$lib"
"$build/bin/velmora-gen-object" "$obj"
# A big object: 100,000 sections, 300,000 symbol table entries.
bigobj=$work/bench-big.obj
"$build/bin/velmora-gen-object" "$bigobj" 100000 300000 1

# The first linker member's names, one per line, as llvm-nm reads them.
names=$work/names.txt
# awk reads to the end: leaving early would fail llvm-nm on a closed pipe.
llvm-nm-19 --print-armap "$lib" | awk '/^Archive map/ { m = 1; next } m && NF == 0 { m = 0; done = 1 } m && !done { print $1 }' >"$names"

rows=$work/rows.tsv
: >"$rows"

# bench GROUP NAME COMMAND [NAME COMMAND...]: one hyperfine comparison per
# group, then one more run of each command for peak RSS and output size.
# Paths here are relative and free of blanks, so commands stay plain strings.
bench() {
  local group=$1
  shift
  local names=() commands=() args=()
  while [ "$#" -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    args+=(--command-name "$1" "$2")
    shift 2
  done
  hyperfine --warmup 1 --output null \
    --export-markdown "$work/$group.md" --export-csv "$work/$group.csv" "${args[@]}"
  local i slug mean
  for i in "${!names[@]}"; do
    slug=$(printf '%s' "${names[$i]}" | tr -c 'A-Za-z0-9._-' '_')
    # exec, so that time measures the command itself and not a shell.
    /usr/bin/time -f %M -o "$work/$slug.rss" sh -c "exec ${commands[$i]}" >"$work/$slug.out"
    mean=$(awk -F, -v name="${names[$i]}" '$1 == name { printf "%.1f ms", $2 * 1000 }' \
      "$work/$group.csv")
    printf '%s\t%s\t%s\t%s\n' "${names[$i]}" "$mean" "$(tail -n 1 "$work/$slug.rss")" \
      "$(wc -c <"$work/$slug.out")" >>"$rows"
  done
}

bench archive \
  "velmora-report first-linker" "$report --raw first-linker $lib" \
  "velmora-report second-linker" "$report --raw second-linker $lib" \
  "velmora-report long-names" "$report --raw long-names $lib" \
  "velmora-report members" "$report --raw members $lib" \
  "velmora-report --offsets first-linker" "$report --raw --offsets first-linker $lib" \
  "velmora-report --offsets members" "$report --raw --offsets members $lib" \
  "llvm-nm-19 --print-armap" "llvm-nm-19 --print-armap $lib" \
  "llvm-ar-19 tv" "llvm-ar-19 tv $lib"

# Demangling: the first-linker report with readable names added, beside
# llvm-undname on the same names (it fails on the C names, by its status).
bench demangle \
  "velmora-report --demangle first-linker" "$report --raw --demangle first-linker $lib" \
  "llvm-undname-19" "sh -c 'llvm-undname-19 <$names 2>/dev/null || true'"

bench object \
  "velmora-report object" "$report --raw object $obj" \
  "velmora-report --offsets object" "$report --raw --offsets object $obj" \
  "llvm-readobj-19" "llvm-readobj-19 --file-headers --sections --relocations --symbols $obj"

bench bigobject \
  "velmora-report object (big)" "$report --raw object $bigobj" \
  "llvm-readobj-19 (big)" "llvm-readobj-19 --sections --symbols --relocations $bigobj"

{
  printf '%-30s %12s %10s %14s\n' command "mean time" "peak KB" "report bytes"
  while IFS="$(printf '\t')" read -r name mean kb bytes; do
    printf '%-30s %12s %10s %14s\n' "$name" "$mean" "$kb" "$bytes"
  done <"$rows"
} | tee "$work/summary.txt"

# What --offsets costs: each run with it next to one without, so that both
# meet the same load, and the median of the pairs' ratios (blocks of runs
# one after the other, as hyperfine makes them, meet different loads on a
# machine whose speed drifts). Every other pair runs the other first, so
# that nothing that comes and goes in step with the runs favours one side.
# Goal: at most 1.5.
offsets_ratio() { # COMMAND FILE
  local pairs=$work/offsets-pairs.txt i t0 t1 t2 median
  : >"$pairs"
  for i in $(seq 30); do
    if [ $((i % 2)) = 0 ]; then
      t0=${EPOCHREALTIME/./}
      "$report" --raw "$1" "$2" >/dev/null
      t1=${EPOCHREALTIME/./}
      "$report" --raw --offsets "$1" "$2" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t1 - t0)) $((t2 - t1))" >>"$pairs"
    else
      t0=${EPOCHREALTIME/./}
      "$report" --raw --offsets "$1" "$2" >/dev/null
      t1=${EPOCHREALTIME/./}
      "$report" --raw "$1" "$2" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t2 - t1)) $((t1 - t0))" >>"$pairs"
    fi
  done
  median=$(awk '{ printf "%.3f\n", $2 / $1 }' "$pairs" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
  printf 'velmora-report --offsets %s / without, median of 30 interleaved pairs: %s (goal <= 1.5)\n' "$1" "$median"
  if awk -v m="$median" 'BEGIN { exit !(m > 1.5) }'; then
    echo "missed: --offsets $1 <= 1.5"
  fi
}
{
  offsets_ratio object "$obj"
  offsets_ratio first-linker "$lib"
} | tee "$work/offsets.txt"
goal_missed=0
if grep -q '^missed:' "$work/offsets.txt"; then goal_missed=1; fi

# The object report beside llvm-readobj on the same object, in interleaved
# pairs as above (15, as llvm-readobj takes seconds on the big object):
# the median of velmora-report's time over llvm-readobj's. Goal for the big
# object: at most 0.15.
readobj_ratio() { # NAME FILE GOAL READOBJ-OPTIONS...
  local name=$1 file=$2 goal=$3 pairs=$work/readobj-pairs.txt i t0 t1 t2 median
  shift 3
  : >"$pairs"
  for i in $(seq 15); do
    if [ $((i % 2)) = 0 ]; then
      t0=${EPOCHREALTIME/./}
      "$report" --raw object "$file" >/dev/null
      t1=${EPOCHREALTIME/./}
      llvm-readobj-19 "$@" "$file" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t2 - t1)) $((t1 - t0))" >>"$pairs"
    else
      t0=${EPOCHREALTIME/./}
      llvm-readobj-19 "$@" "$file" >/dev/null
      t1=${EPOCHREALTIME/./}
      "$report" --raw object "$file" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t1 - t0)) $((t2 - t1))" >>"$pairs"
    fi
  done
  median=$(awk '{ printf "%.3f\n", $2 / $1 }' "$pairs" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
  printf 'velmora-report object / llvm-readobj-19 %s on the %s object, median of 15 interleaved pairs: %s' \
    "$*" "$name" "$median"
  if [ -z "$goal" ]; then
    printf '\n'
  else
    printf ' (goal <= %s)\n' "$goal"
    if awk -v m="$median" -v g="$goal" 'BEGIN { exit !(m > g) }'; then
      echo "missed: object report of the $name object <= $goal x llvm-readobj-19"
    fi
  fi
}
{
  readobj_ratio regular "$obj" "" --file-headers --sections --relocations --symbols
  readobj_ratio big "$bigobj" 0.15 --sections --symbols --relocations
} | tee "$work/readobj.txt"
if grep -q '^missed:' "$work/readobj.txt"; then goal_missed=1; fi

# The library summary and the look-up of a defining member, on an archive of
# 5,000 members and 500,000 symbols (the pane benchmark's too). Goals: the
# summary within 0.5 times llvm-nm --print-armap (the median of 15 pairs of
# runs, each pair meeting the same load, taking turns at running first); one
# look-up, once the index is read, under 1 ms (its time to read the index
# printed beside it); in the window, a look-up reaching the symbol's line
# under 100 ms.
big=$work/pane.lib
"$build/bin/velmora-gen-archive" "$big" 5000 500000
method='?bench_method@Widget_250000@@QAEXXZ'
bench library \
  "velmora-report summary" "$report --raw summary $big" \
  "llvm-nm-19 --print-armap" "llvm-nm-19 --print-armap $big" \
  "velmora-report defines" "$report --raw defines '$method' $big" \
  "llvm-nm-19 -A | grep" "sh -c 'llvm-nm-19 -A $big | grep -F bench_method@Widget_250000@@'"
summary_ratio() {
  local pairs=$work/summary-pairs.txt i t0 t1 t2 median
  : >"$pairs"
  for i in $(seq 15); do
    if [ $((i % 2)) = 0 ]; then
      t0=${EPOCHREALTIME/./}
      "$report" --raw summary "$big" >/dev/null
      t1=${EPOCHREALTIME/./}
      llvm-nm-19 --print-armap "$big" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t1 - t0)) $((t2 - t1))" >>"$pairs"
    else
      t0=${EPOCHREALTIME/./}
      llvm-nm-19 --print-armap "$big" >/dev/null
      t1=${EPOCHREALTIME/./}
      "$report" --raw summary "$big" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t2 - t1)) $((t1 - t0))" >>"$pairs"
    fi
  done
  median=$(awk '{ printf "%.3f\n", $1 / $2 }' "$pairs" | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')
  printf 'velmora-report summary / llvm-nm-19 --print-armap, median of 15 interleaved pairs: %s (goal <= 0.5)\n' "$median"
  if awk -v m="$median" 'BEGIN { exit !(m > 0.5) }'; then
    echo "missed: summary <= 0.5 x llvm-nm --print-armap"
  fi
}
{
  summary_ratio
  "$build/bin/velmora-lookup-bench" "$big" "$method" _bench_function_499998 bench_function_000003 v250001 \
    "Widget_000001::bench_method" "public: void __thiscall Widget_499999::bench_method(void)" \
    '!bench_functoin_000003' || echo "missed: velmora-lookup-bench ended with status $?"
  if [ -x "$build/bin/velmora-lookup-window-bench" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bin/velmora-lookup-window-bench" "$big" "$method" bench_function_499998 \
      "Widget_000001::bench_method" || echo "missed: velmora-lookup-window-bench ended with status $?"
  fi
} | tee "$work/library.txt"
if grep -q '^missed:' "$work/library.txt"; then goal_missed=1; fi

# The archive page's report pane fed a first-linker report of a million lines
# from a worker, beside velmora-report on the same archive; only when the
# windows were built.
if [ -x "$build/bin/velmora-pane-bench" ]; then
  QT_QPA_PLATFORM=offscreen "$build/bin/velmora-pane-bench" "$big" | tee "$work/pane.txt"
fi

if [ "$goal_missed" = 1 ]; then exit 3; fi
