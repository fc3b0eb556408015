#!/usr/bin/env bash
# Times velmora-report on large generated inputs, beside LLVM tools that read
# the same parts, and records each command's peak memory and output size.
# Results: bench/work/{archive,object,bigobject,library}.md (hyperfine),
# bench/work/summary.txt, bench/work/offsets.txt (what --offsets costs),
# bench/work/readobj.txt (the object report over llvm-readobj's time),
# bench/work/library.txt (the library summary and the look-up of a defining
# member), bench/work/search.txt (the look-up over many libraries),
# bench/work/build.txt (the build report over llvm-readobj's time),
# bench/work/link.txt (the link check over lld-link's time, and whether they
# load the same members) and bench/work/pane.txt. Ends with a failure status
# when the pane benchmark, --offsets, the big object's report, the summary, a
# look-up, the build report or the link check misses a goal.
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

# median_ratio COUNT BASE MEASURED: runs the shell commands BASE and MEASURED
# COUNT times each, in pairs, so that both meet the same load (blocks of runs
# one after the other, as hyperfine makes them, meet different loads on a
# machine whose speed drifts), every other pair running MEASURED first, so
# that nothing that comes and goes in step with the runs favours one side.
# Prints the median of the pairs' MEASURED / BASE times.
median_ratio() {
  local count=$1 base=$2 measured=$3 i t0 t1 t2
  for i in $(seq "$count"); do
    if [ $((i % 2)) = 0 ]; then
      t0=${EPOCHREALTIME/./}
      "$base" >/dev/null
      t1=${EPOCHREALTIME/./}
      "$measured" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t1 - t0)) $((t2 - t1))"
    else
      t0=${EPOCHREALTIME/./}
      "$measured" >/dev/null
      t1=${EPOCHREALTIME/./}
      "$base" >/dev/null
      t2=${EPOCHREALTIME/./}
      echo "$((t2 - t1)) $((t1 - t0))"
    fi
  done | awk '{ printf "%.3f\n", $2 / $1 }' | sort -n | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }'
}

# Whether MEDIAN is past GOAL.
past_goal() { awk -v m="$1" -v g="$2" 'BEGIN { exit !(m > g) }'; }

# What --offsets costs: each run with it beside one without. Goal: at most 1.5.
offsets_ratio() { # COMMAND FILE
  local command=$1 file=$2 median
  without_offsets() { "$report" --raw "$command" "$file"; }
  with_offsets() { "$report" --raw --offsets "$command" "$file"; }
  median=$(median_ratio 30 without_offsets with_offsets)
  printf 'velmora-report --offsets %s / without, median of 30 interleaved pairs: %s (goal <= 1.5)\n' "$command" "$median"
  if past_goal "$median" 1.5; then
    echo "missed: --offsets $command <= 1.5"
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
  local name=$1 file=$2 goal=$3 median
  shift 3
  local options=("$@")
  readobj() { llvm-readobj-19 "${options[@]}" "$file"; }
  object_report() { "$report" --raw object "$file"; }
  median=$(median_ratio 15 readobj object_report)
  printf 'velmora-report object / llvm-readobj-19 %s on the %s object, median of 15 interleaved pairs: %s' \
    "$*" "$name" "$median"
  if [ -z "$goal" ]; then
    printf '\n'
  else
    printf ' (goal <= %s)\n' "$goal"
    if past_goal "$median" "$goal"; then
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
  local median
  armap() { llvm-nm-19 --print-armap "$big"; }
  summary() { "$report" --raw summary "$big"; }
  median=$(median_ratio 15 armap summary)
  printf 'velmora-report summary / llvm-nm-19 --print-armap, median of 15 interleaved pairs: %s (goal <= 0.5)\n' "$median"
  if past_goal "$median" 0.5; then
    echo "missed: summary <= 0.5 x llvm-nm --print-armap"
  fi
}
# The look-up as a whole process, every defining member found, beside
# llvm-nm -A | grep on the same name. Goal: at most 0.05.
defines_ratio() {
  local median
  nm_grep() { llvm-nm-19 -A "$big" | grep -F 'bench_method@Widget_250000@@'; }
  defines() { "$report" --raw defines "$method" "$big"; }
  median=$(median_ratio 15 nm_grep defines)
  printf 'velmora-report defines / llvm-nm-19 -A | grep, median of 15 interleaved pairs: %s (goal <= 0.05)\n' "$median"
  if past_goal "$median" 0.05; then
    echo "missed: defines <= 0.05 x llvm-nm -A | grep"
  fi
}
{
  summary_ratio
  defines_ratio
  "$build/bin/velmora-lookup-bench" "$big" "$method" _bench_function_499998 bench_function_000003 v250001 \
    "Widget_000001::bench_method" "public: void __thiscall Widget_499999::bench_method(void)" \
    '!bench_functoin_000003' || echo "missed: velmora-lookup-bench ended with status $?"
  if [ -x "$build/bin/velmora-lookup-window-bench" ]; then
    QT_QPA_PLATFORM=offscreen "$build/bin/velmora-lookup-window-bench" "$big" "$method" bench_function_499998 \
      "Widget_000001::bench_method" || echo "missed: velmora-lookup-window-bench ended with status $?"
  fi
} | tee "$work/library.txt"
if grep -q '^missed:' "$work/library.txt"; then goal_missed=1; fi

# The look-up over many libraries: mingw-w64's i386 folder (423 libraries),
# its x64 folder where installed, and a generated tree of 2,000 libraries
# (copies of ten made by velmora-gen-archive, 4.7 GB in all, removed after).
# Goal: the whole process within 0.05 times llvm-nm-19 -A --defined-only over
# the same files piped to grep -F (the median of 15 interleaved pairs, from a
# warm page cache); the time per library printed for each. Then the proof:
# 50 names picked at random from each mingw-w64 folder name the same files
# and members as llvm-nm-19.
search_ratio() { # LABEL FOLDER NAME
  local label=$1 folder=$2 name=$3 files median mean
  files=$(find "$folder" -type f \( -iname '*.lib' -o -iname '*.a' -o -iname '*.obj' \) | wc -l)
  search() { "$report" --raw defines "$name" "$folder"; }
  nm_grep() { find "$folder" -type f \( -iname '*.lib' -o -iname '*.a' -o -iname '*.obj' \) -print0 |
    xargs -0 llvm-nm-19 -A --defined-only 2>/dev/null | grep -F -- "$name"; }
  search >/dev/null; nm_grep >/dev/null  # the page cache warmed
  median=$(median_ratio 15 nm_grep search)
  mean=$(for i in $(seq 10); do
    t0=${EPOCHREALTIME/./}; search >/dev/null; t1=${EPOCHREALTIME/./}; echo $((t1 - t0)); done |
    awk -v n="$files" '{ s += $1 } END { printf "%.1f ms, %.3f ms per library", s / NR / 1000, s / NR / 1000 / n }')
  printf 'defines %s over %s (%d libraries): %s; / llvm-nm-19 -A | grep -F, median of 15 interleaved pairs: %s (goal <= 0.05)\n' \
    "$name" "$label" "$files" "$mean" "$median"
  if past_goal "$median" 0.05; then
    echo "missed: defines over $label <= 0.05 x llvm-nm-19 -A --defined-only | grep -F"
  fi
}
{
  search_ratio "mingw-w64 i386" /usr/i686-w64-mingw32/lib _CreateFileW@28
  if [ -d /usr/x86_64-w64-mingw32/lib ]; then
    search_ratio "mingw-w64 x64" /usr/x86_64-w64-mingw32/lib CreateFileW
  fi
  tree=$work/tree
  rm -rf "$tree"
  mkdir -p "$tree/made"
  for i in $(seq 0 9); do
    "$build/bin/velmora-gen-archive" "$tree/made/$i.lib" $((1500 + 100 * i)) $((15000 + 1000 * i))
  done
  for i in $(seq 0 1999); do
    dir=$tree/$(printf 'group%02d' $((i / 100)))
    mkdir -p "$dir"
    cp "$tree/made/$((i % 10)).lib" "$dir/$(printf 'lib%04d.lib' "$i")"
  done
  rm -r "$tree/made"
  printf 'generated tree: %s\n' "$(du -sh "$tree" | cut -f1)"
  search_ratio "a generated tree" "$tree" _bench_function_001500
  rm -rf "$tree"
  for folder in /usr/i686-w64-mingw32/lib /usr/x86_64-w64-mingw32/lib; do
    if [ -d "$folder" ]; then
      bench/library_search_proof.py "$report" "$folder" --names 50 || echo "missed: the look-up over $folder names what llvm-nm-19 names"
    fi
  done
} | tee "$work/search.txt"
if grep -q '^missed:' "$work/search.txt"; then goal_missed=1; fi

# The build report on the same library, and on one of 5,000 members that also
# hold what the platform's compiler writes (directives, CodeView compile
# records, @comp.id, @feat.00), beside llvm-readobj-19 --coff-directives
# --codeview over the same file (it takes a library): the median of 15
# interleaved pairs. Goal: at most 0.5 on each.
facts=$work/facts.lib
"$build/bin/velmora-gen-archive" "$facts" 5000 500000 1
build_ratio() { # NAME FILE
  local name=$1 file=$2 median
  readobj() { llvm-readobj-19 --coff-directives --codeview "$file"; }
  build_report() { "$report" --raw build "$file"; }
  median=$(median_ratio 15 readobj build_report)
  printf 'velmora-report build / llvm-readobj-19 --coff-directives --codeview on the %s library, median of 15 interleaved pairs: %s (goal <= 0.5)\n' \
    "$name" "$median"
  if past_goal "$median" 0.5; then
    echo "missed: build report of the $name library <= 0.5 x llvm-readobj-19"
  fi
}
{
  build_ratio benchmark "$big"
  build_ratio "build facts" "$facts"
} | tee "$work/build.txt"
if grep -q '^missed:' "$work/build.txt"; then goal_missed=1; fi

# The link check: 20 objects that call 400 functions of kernel32, 200 of
# user32 and 200 of msvcrt (a slice of each list per object, the first
# object calling the others), against mingw-w64's libkernel32.a, libmsvcrt.a
# and libuser32.a, beside lld-link-19 /verbose on the same inputs: the median
# of 15 interleaved pairs (the printf family left out, whose mingw-w64 aliases
# need libmingwex, so that lld-link links). Goal: at most 0.5. Then the proof: the members the
# check loads, and for which symbol, are those lld-link names, in order.
mingw=/usr/i686-w64-mingw32/lib
linkdir=$work/link
rm -rf "$linkdir"
mkdir -p "$linkdir"
exported() { # LIBRARY PATTERN COUNT: names its members define in code
  # The first COUNT kept by an awk that reads to the end: head would leave
  # early, and a writer meeting the closed pipe would fail the run.
  llvm-nm-19 --defined-only "$mingw/$1" 2>/dev/null | awk -v p="$2" '$2 == "T" && $3 ~ p && $3 !~ /printf/ { print $3 }' |
    sort -u | awk -v n="$3" 'NR <= n'
}
exported libkernel32.a '^_[A-Z][A-Za-z0-9]*@[0-9]+$' 400 >"$linkdir/kernel32.txt"
exported libuser32.a '^_[A-Z][A-Za-z0-9]*@[0-9]+$' 200 >"$linkdir/user32.txt"
exported libmsvcrt.a '^_[a-z][a-z0-9]*$' 200 >"$linkdir/msvcrt.txt"
link_objects=()
for i in $(seq 0 19); do
  {
    n=0
    for name in $(sed -n "$((i * 20 + 1)),$((i * 20 + 20))p" "$linkdir/kernel32.txt") \
      $(sed -n "$((i * 10 + 1)),$((i * 10 + 10))p" "$linkdir/user32.txt") \
      $(sed -n "$((i * 10 + 1)),$((i * 10 + 10))p" "$linkdir/msvcrt.txt"); do
      echo "void called$n(void) __asm__(\"$name\");"
      n=$((n + 1))
    done
    for j in $(seq 1 19); do echo "void part$j(void);"; done
    echo "void part$i(void) {"
    for k in $(seq 0 $((n - 1))); do echo "  called$k();"; done
    if [ "$i" -eq 0 ]; then for j in $(seq 1 19); do echo "  part$j();"; done; fi
    echo "}"
  } >"$linkdir/part$i.c"
  clang-19 --target=i686-pc-windows-msvc -c "$linkdir/part$i.c" -o "$linkdir/part$i.obj"
  link_objects+=("$linkdir/part$i.obj")
done
link_libraries=("$mingw/libkernel32.a" "$mingw/libmsvcrt.a" "$mingw/libuser32.a")
link_ratio() {
  local median
  lld() { lld-link-19 /verbose /entry:part0 /subsystem:console /nodefaultlib /safeseh:no \
    /out:"$linkdir/out.exe" "${link_objects[@]}" "${link_libraries[@]}" 2>&1; }
  check() { "$report" --raw link --entry part0 "${link_objects[@]}" "${link_libraries[@]}"; }
  median=$(median_ratio 15 lld check)
  printf 'velmora-report link / lld-link-19 /verbose, 20 objects against libkernel32.a, libmsvcrt.a and libuser32.a, median of 15 interleaved pairs: %s (goal <= 0.5)\n' "$median"
  if past_goal "$median" 0.5; then
    echo "missed: link check <= 0.5 x lld-link-19 /verbose"
  fi
  # lld-link names a C name imported as "__declspec(dllimport) _f@4".
  { lld || true; } | sed -n 's/^.*: \(Loaded .*\)$/\1/p' >"$linkdir/lld-loads.txt"
  { "$report" --json link --entry part0 "${link_objects[@]}" "${link_libraries[@]}" || true; } | python3 -c '
import json, os, sys
for line in sys.stdin:
    o = json.loads(line)
    if o["kind"] == "loaded" and o["member"] is not None:
        symbol = o["for_symbol"]
        if symbol.startswith("__imp_"):
            symbol = "__declspec(dllimport) " + symbol[len("__imp_"):]
        print("Loaded %s(%s) for %s" % (os.path.basename(o["file"]), os.path.basename(o["member"]), symbol))
' >"$linkdir/check-loads.txt"
  if cmp -s "$linkdir/lld-loads.txt" "$linkdir/check-loads.txt"; then
    echo "the check loads the $(wc -l <"$linkdir/lld-loads.txt") members lld-link-19 loads, in its order"
  else
    echo "missed: the check loads what lld-link-19 loads (diff $linkdir/lld-loads.txt $linkdir/check-loads.txt)"
  fi
}
link_ratio | tee "$work/link.txt"
if grep -q '^missed:' "$work/link.txt"; then goal_missed=1; fi

# The archive page's report pane fed a first-linker report of a million lines
# from a worker, beside velmora-report on the same archive; only when the
# windows were built.
if [ -x "$build/bin/velmora-pane-bench" ]; then
  QT_QPA_PLATFORM=offscreen "$build/bin/velmora-pane-bench" "$big" | tee "$work/pane.txt"
fi

if [ "$goal_missed" = 1 ]; then exit 3; fi
