#!/usr/bin/env bash
# What `cmake --install` leaves: the programs, the hex-view library and the
# dumpbin stand-in in the program's private folder, the desktop entry with its
# icon, MIME type and AppStream description; no RUNPATH that searches the
# current folder; and the installed window program loads the library from its
# private folder.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/velmora bin/velmora-report share/applications/velmora.desktop \
            share/icons/hicolor/scalable/apps/velmora.svg share/mime/packages/velmora.xml \
            share/metainfo/example.velmora.velmora.metainfo.xml; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file"; exit 1; }
done
library=$(find "$prefix" -name libOrnaskin.so)
[[ -n $library ]] || { echo "not installed: libOrnaskin.so"; exit 1; }
[[ $library != "$prefix/bin/"* ]] || { echo "the library sits among the programs"; exit 1; }
"$(dirname "$0")/runpath_test.sh" "$prefix" >/dev/null ||
  { "$(dirname "$0")/runpath_test.sh" "$prefix"; exit 1; }
grep -qx 'Exec=velmora %f' "$prefix/share/applications/velmora.desktop"
grep -qx 'Icon=velmora' "$prefix/share/applications/velmora.desktop"
grep -qx 'MimeType=application/x-archive;application/x-coff;' "$prefix/share/applications/velmora.desktop"
version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/example.velmora.velmora.metainfo.xml" ||
  { echo "the AppStream description does not name version $version"; exit 1; }
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/example.velmora.velmora.metainfo.xml" >/dev/null ||
    { appstreamcli validate --no-net "$prefix/share/metainfo/example.velmora.velmora.metainfo.xml"; exit 1; }
fi
"$prefix/bin/velmora-report" --help >/dev/null

# The window program, started for a moment with the loader reporting what it
# loads: the library must come from the installed folder, not the build.
log=$prefix/loader.log
LD_DEBUG=libs QT_QPA_PLATFORM=offscreen timeout 5 "$prefix/bin/velmora" 2>"$log" || true
loaded=$(sed -n 's/.*calling init: \(.*libOrnaskin\.so\)$/\1/p' "$log" | head -n 1)
[[ -n $loaded && $(realpath "$loaded") == $(realpath "$library") ]] ||
  { echo "the installed program did not load $library (loaded: ${loaded:-nothing})"; exit 1; }
echo "installed and loaded: $library"

# The dumpbin stand-in: beside the library, in the private folder where the
# program found the library above and looks for the stand-in the same way,
# not among the programs; and it runs there.
standIn=$(dirname "$library")/velmora-dumpbin
[[ -x $standIn ]] || { echo "not installed beside the library: velmora-dumpbin"; exit 1; }
[[ ! -e $prefix/bin/velmora-dumpbin ]] || { echo "the stand-in sits among the programs"; exit 1; }
printf 'int f(int v) { return v + 1; }\n' >"$prefix/f.c"
clang-19 --target=i686-pc-windows-msvc -c "$prefix/f.c" -o "$prefix/f.obj"
"$standIn" /DISASM "$prefix/f.obj" >"$prefix/disasm.txt"
head -n 1 "$prefix/disasm.txt" | grep -q '^velmora-dumpbin (a stand-in for DUMPBIN.EXE) runs: .*llvm-objdump' &&
  grep -q '<_f>:' "$prefix/disasm.txt" || { echo "the installed stand-in did not disassemble:"; cat "$prefix/disasm.txt"; exit 1; }
echo "installed and runs: $standIn"
