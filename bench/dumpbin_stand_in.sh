#!/usr/bin/env bash
# Times the dumpbin stand-in beside the LLVM tool it runs, on an archive of
# many clang-19 objects: what the stand-in adds (choosing, announcing,
# starting) should be lost in the tool's own time, since the tool writes
# straight into the stand-in's output.
#   bench/dumpbin_stand_in.sh [BUILD_DIR] [MEMBERS]   (defaults: build, 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
members=${2:-2000}
cmake --build "$build" --target velmora-dumpbin >/dev/null
standIn=$PWD/$build/bin/velmora-dumpbin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang-19 --target=i686-pc-windows-msvc -O1 -c tests/data/lookup_table.c -o "$work/seed.obj"
for ((i = 0; i < members; ++i)); do cp "$work/seed.obj" "$work/m$i.obj"; done
(cd "$work" && llvm-lib-19 /out:big.lib m*.obj)
echo "archive: $(du -h "$work/big.lib" | cut -f1), $members members"
objdump=$(command -v llvm-objdump || command -v llvm-objdump-19)
hyperfine --warmup 1 --runs 5 \
  -n "velmora-dumpbin /DISASM" "$standIn /DISASM $work/big.lib >/dev/null" \
  -n "llvm-objdump -d -r -M intel -C" "$objdump -d -r -M intel -C $work/big.lib >/dev/null" \
  -n "velmora-dumpbin /ALL" "$standIn /ALL $work/big.lib >/dev/null"
