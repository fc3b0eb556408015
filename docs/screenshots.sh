#!/usr/bin/env bash
# Saves pictures of Velmora's windows into docs/: dumpbin-page.png,
# dumpbin-disasm.png (the archive disassembled by the dumpbin stand-in),
# archive-page.png (a small archive loaded, "读Obj节" and "读第一节" pressed,
# the member list open), linked-bytes.png (a field of an object member with
# its bytes lit), change-bar.png (the archive touched while it is open),
# about-box.png, library-summary.png ("库概要" on a library that adds a C++
# object to the small archive) and library-lookup.png (a C++ name looked up
# in it). Builds build/ first; runs under
# Xvfb (packages xvfb, xauth,
# fonts-wqy-zenhei, clang-19 and llvm-19, all installed by ./do).
#   [SCREENSHOT_DISPLAY=N] docs/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DVELMORA_TESTS=ON >/dev/null
cmake --build build --target velmora-screenshots

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The archive: the test sources compiled for 32-bit Windows, put in one .lib.
for c in tests/data/*.c; do
  clang-19 --target=i686-pc-windows-msvc -O1 -c "$c" -o "$work/$(basename "${c%.c}").obj"
done
# From its folder, so that the members are named without it.
(cd "$work" && llvm-lib-19 /out:sample.lib *.obj)
# The library of the summary and the look-up: the same objects and a C++ one.
clang-19 --target=i686-pc-windows-msvc -O1 -c tests/data/shapes.cpp -o "$work/shapes.cpp.obj"
(cd "$work" && llvm-lib-19 /out:library.lib *.obj)

# A fixed light style and a known font, whatever the desktop around.
export QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion LANG=C.UTF-8
# Run from the archive's folder so the path field shows just "sample.lib".
program=$PWD/build/bin/velmora-screenshots
# SCREENSHOT_DISPLAY=N runs the X server as display :N rather than the first
# free one.
display=(-a)
if [ -n "${SCREENSHOT_DISPLAY:-}" ]; then display=(-n "$SCREENSHOT_DISPLAY"); fi
(cd "$work" && xvfb-run "${display[@]}" -s "-screen 0 1280x1024x24" "$program" . sample.lib library.lib)

for png in dumpbin-page dumpbin-disasm archive-page linked-bytes change-bar about-box library-summary \
  library-lookup; do
  cp "$work/$png.png" "docs/$png.png"
  echo "docs/$png.png"
done
