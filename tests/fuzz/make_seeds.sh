#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets: OUTDIR/velmora-fuzz-object/,
# OUTDIR/velmora-fuzz-archive/ and OUTDIR/velmora-fuzz-link/ (pairs of the
# others). Objects are compiled from the test sources
# tests/data/*.c; archives are made from them by llvm-lib, llvm-ar and mingw
# ar, written by hand in the Windows layout, made by llvm-dlltool, and cut
# from a real import library, with the special members of today's libraries
# (an ARM64EC library's EC symbol map, an SDK library's XFG hash map);
# big objects and anonymous objects (whole-program and unknown classes) are
# assembled or written by hand; a few small malformed inputs of each kind
# complete them.
#   tests/fuzz/make_seeds.sh OUTDIR
set -euo pipefail
if [ "$#" -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
objects=$1/velmora-fuzz-object
archives=$1/velmora-fuzz-archive
mkdir -p "$objects" "$archives"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Binary fields, written through printf escapes.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
be32() {
  printf "\\x$(printf %02x $(($1 >> 24 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))"
  printf "\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 & 255)))"
}
size_of() { wc -c <"$1" | tr -d ' '; }
# One archive member: NAME SIZE-FIELD DATA-FILE. The data is padded to an
# even length, as archivers do.
member() {
  printf '%-16s%-12s%-6s%-6s%-8s%-10s`\n' "$1" 1700000000 0 0 100666 "$2"
  cat "$3"
  if [ $(($(size_of "$3") % 2)) -eq 1 ]; then printf '\n'; fi
}
# The 20-byte file header: sections, stamp, symbol table, symbols, optional
# header size, characteristics (machine i386).
file_header() { le16 0x14c; le16 "$1"; le32 "$2"; le32 "$3"; le32 "$4"; le16 "$5"; le16 "$6"; }

# --- objects ---------------------------------------------------------------
target=(--target=i686-pc-windows-msvc)
for source in "$here"/../data/*.c; do
  name=$(basename "$source" .c)
  clang-19 "${target[@]}" -O1 -c "$source" -o "$work/$name.obj"
  clang-19 "${target[@]}" -O1 -ffunction-sections -fdata-sections -c "$source" -o "$work/$name-function-sections.obj"
  clang-19 "${target[@]}" -O0 -g -ffunction-sections -c "$source" -o "$work/$name-debug.obj"
done
cp "$work"/*.obj "$objects/"

# Objects of a real import library: its tail, its head and one stub.
kernel32=/usr/i686-w64-mingw32/lib/libkernel32.a
mkdir "$work/kernel32"
mapfile -t stubs < <(i686-w64-mingw32-ar t "$kernel32" | sed -n '1,3p')
(cd "$work/kernel32" && i686-w64-mingw32-ar x "$kernel32" "${stubs[@]}")
for stub in "${stubs[@]}"; do cp "$work/kernel32/$stub" "$objects/kernel32-$stub"; done

# Malformed objects.
: >"$objects/empty.obj"
file_header 3 0 0 0 0 0 >"$work/header"
head -c 19 "$work/header" >"$objects/cut-file-header.obj"
file_header 65535 0x7fffffff 0xffffffff 0xffffffff 0xffff 0 >"$objects/huge-counts.obj"
{ # two sections whose relocations and line numbers overrun the image
  file_header 2 1700000000 100 2 0 0
  for _ in 1 2; do
    printf '.text\0\0\0'; le32 0; le32 0; le32 16; le32 0; le32 20; le32 60; le16 65535; le16 65535; le32 0x60500020
  done
  printf '.file\0\0\0'; le32 0; le16 -2; le16 0; printf '\x67\x01'
  printf 'a.c\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0'
  le32 0x7fffffff; printf 'x\0yz'
} >"$objects/overrunning-tables.obj"

# Big objects and anonymous objects (a whole-program object, a class of no
# known format), whole and cut short; the big object also goes into the
# archives below.
printf '\t.file "big.c"\n\t.text\n\t.globl _f\n_f:\n\tcall _g\n\tret\n\t.data\n_d:\n\t.long _f\n' >"$work/big.s"
i686-w64-mingw32-as -mbig-obj "$work/big.s" -o "$work/mingw-big.obj"
cp "$work/mingw-big.obj" "$objects/"
whole_program_id='\x38\xfe\xb3\x0c\xa5\xd9\xab\x4d\xac\x9b\xd6\xb6\x22\x26\x53\xc2'
big_object_id='\xc7\xa1\xba\xd1\xee\xba\xa9\x4b\xaf\x20\xfa\xf6\x6a\xa4\xdc\xb8'
# The header's first 32 bytes: VERSION CLASS-ID SIZE-OF-DATA (machine i386).
anonymous_header() { le16 0; le16 0xffff; le16 "$1"; le16 0x14c; le32 1700000000; printf "$2"; le32 "$3"; }
{ anonymous_header 2 "$whole_program_id" 16; le32 1; le32 0; le32 0; head -c 16 /dev/zero; } >"$objects/whole-program.obj"
anonymous_header 1 '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\xf0' 0 >"$objects/unknown-class.obj"
head -c 20 "$objects/whole-program.obj" >"$objects/cut-class-id.obj"
head -c 40 "$objects/whole-program.obj" >"$objects/cut-metadata.obj"
head -c 50 "$work/mingw-big.obj" >"$objects/cut-big-header.obj"
{ anonymous_header 2 "$big_object_id" 0; le32 0; le32 0; le32 0; le32 0xffffffff; le32 56; le32 0x7fffffff; } \
  >"$objects/big-huge-counts.obj"

# Build facts: linker directives (#pragma comment, detect_mismatch, mingw's
# -export:), CodeView with /Z7, and what the platform compiler writes
# (@comp.id, @feat.00, a byte-order mark before the directives, S_OBJNAME
# and S_COMPILE2), whole and cut short.
facts=$work/facts
mkdir "$facts"
printf '#pragma comment(lib, "user32")\n#pragma detect_mismatch("RuntimeLibrary", "MT_StaticRelease")\nint fa(int x) { return x; }\n' >"$facts/mt.c"
printf '#pragma detect_mismatch("RuntimeLibrary", "MD_DynamicRelease")\nint fb(void) { return 2; }\n' >"$facts/md.c"
printf '__declspec(dllexport) int ex(void) { return 1; }\n__declspec(dllexport) int dat;\n' >"$facts/export.c"
clang-19 "${target[@]}" -gcodeview -g -c "$facts/mt.c" -o "$facts/facts-mt.obj"
clang-19 --driver-mode=cl "${target[@]}" /c /Z7 /MD /guard:cf /Fo"$facts/facts-md.obj" "$facts/md.c"
clang-19 --target=i686-w64-mingw32 -c "$facts/export.c" -o "$facts/facts-export.obj"
cat >"$facts/platform.s" <<'ASM'
	.section .drectve,"yn"
	.ascii "\357\273\277 /DEFAULTLIB:\"LIBCMT\" /FAILIFMISMATCH:\"_MSC_VER=1900\""
	.set "@comp.id", 0x01047556
	.set "@feat.00", 0x80004103
	.section .debug$S,"dr"
	.long 4
	.long 0xf1
	.long .Lend-.Lstart
.Lstart:
	.short .Lobjname_end-.Lobjname
.Lobjname:
	.short 0x1101
	.long 0
	.asciz "C:\\b\\x.obj"
.Lobjname_end:
	.short .Lcompile_end-.Lcompile
.Lcompile:
	.short 0x1116
	.long 0x2001
	.short 7, 13, 10, 6030, 13, 10, 6030
	.asciz "Microsoft (R) Optimizing Compiler"
	.byte 0
.Lcompile_end:
.Lend:
	.p2align 2
	.text
	.globl _f
_f:
	ret
ASM
clang-19 "${target[@]}" -c "$facts/platform.s" -o "$facts/facts-platform.obj"
cp "$facts"/facts-*.obj "$objects/"
for cut in 120 200 260; do head -c "$cut" "$facts/facts-platform.obj" >"$objects/facts-platform-cut-$cut.obj"; done
(cd "$facts" && llvm-lib-19 /out:"$archives/build-facts.lib" facts-*.obj)

# --- archives --------------------------------------------------------------
llvm-lib-19 /out:"$archives/llvm-lib.lib" "$work"/*.obj
i686-w64-mingw32-ar rcs "$archives/mingw-ar.a" "$work"/*.obj
head -c 65536 "$kernel32" >"$archives/kernel32-start.a"
# Import libraries of short import members, and an archive without a symbol
# table (no special member before the objects).
printf 'LIBRARY seed.dll\nEXPORTS\n  code_export\n  data_export DATA\n  by_ordinal @7 NONAME\n' >"$work/seed.def"
llvm-dlltool-19 -m i386 -d "$work/seed.def" -l "$archives/dlltool-i386.lib"
llvm-dlltool-19 -m i386:x86-64 -d "$work/seed.def" -l "$archives/dlltool-x86-64.lib"
llvm-ar-19 rcS "$archives/no-symbol-table.a" "$work"/*.obj

# The Windows layout by hand: first linker member (big-endian), second linker
# member (little-endian), long names, then two objects, one with a long name.
first=$work/helper.obj
second=$work/module_with_long_name-function-sections.obj
printf '_helper_defined_elsewhere\0_a_function_with_a_rather_long_name\0' >"$work/names"
printf 'module_with_long_name-function-sections.obj\0' >"$work/longnames"
even() { echo $(($1 + $1 % 2)); }
linker1=$((4 + 2 * 4 + $(size_of "$work/names")))
linker2=$((4 + 2 * 4 + 4 + 2 * 2 + $(size_of "$work/names")))
offset1=$((8 + 60 + $(even $linker1) + 60 + $(even $linker2) + 60 + $(even "$(size_of "$work/longnames")")))
offset2=$((offset1 + 60 + $(even "$(size_of "$first")")))
{ be32 2; be32 $offset1; be32 $offset2; cat "$work/names"; } >"$work/linker1"
{ le32 2; le32 $offset1; le32 $offset2; le32 2; le16 1; le16 2; cat "$work/names"; } >"$work/linker2"
windows=$archives/windows-layout.lib
{
  printf '!<arch>\n'
  member / "$linker1" "$work/linker1"
  member / "$linker2" "$work/linker2"
  member // "$(size_of "$work/longnames")" "$work/longnames"
  member helper.obj/ "$(size_of "$first")" "$first"
  member /0 "$(size_of "$second")" "$second"
} >"$windows"

# Today's member kinds. An ARM64EC library ("/", "/", "/<ECSYMBOLS>/",
# objects) and an import library with an EXPORTAS name (name type 4).
for source in "$here"/../data/helper.c "$here"/../data/lookup_table.c; do
  clang-19 --target=arm64ec-pc-windows-msvc -O1 -c "$source" -o "$work/$(basename "$source" .c)-arm64ec.obj"
done
# Made beside its objects, so that the members are named without a folder.
(cd "$work" && llvm-lib-19 /machine:arm64ec /out:arm64ec.lib helper-arm64ec.obj lookup_table-arm64ec.obj)
cp "$work/arm64ec.lib" "$archives/llvm-lib-arm64ec.lib"
printf 'LIBRARY seed.dll\nEXPORTS\n  plain\n  renamed EXPORTAS renamed_in_dll\n' >"$work/exportas.def"
llvm-dlltool-19 -m i386 -d "$work/exportas.def" -l "$archives/dlltool-exportas.lib"
# The Windows 11 SDK layout: "/<XFGHASHMAP>/" right after "//" (the linker
# members' offsets are not moved for it).
head -c 64 /dev/urandom >"$work/xfg"
{
  printf '!<arch>\n'
  member / "$linker1" "$work/linker1"
  member / "$linker2" "$work/linker2"
  member // "$(size_of "$work/longnames")" "$work/longnames"
  member '/<XFGHASHMAP>/' 64 "$work/xfg"
  member helper.obj/ "$(size_of "$first")" "$first"
  member /0 "$(size_of "$second")" "$second"
} >"$archives/xfg-hash-map.lib"
# EC maps whose indexes are 0, one past the member count and far past it,
# one cut short in its names, one whose count outruns its data.
{ le32 4; le16 1; le16 0; le16 3; le16 65535; printf 'a\0b\0c\0d\0'; } >"$work/ec-indexes"
{ le32 2; le16 1; le16 2; printf 'cut'; } >"$work/ec-cut"
{ le32 0x7fffffff; le16 1; } >"$work/ec-huge"
for ec in ec-indexes ec-cut ec-huge; do
  {
    printf '!<arch>\n'
    member / "$linker1" "$work/linker1"
    member / "$linker2" "$work/linker2"
    member '/<ECSYMBOLS>/' "$(size_of "$work/$ec")" "$work/$ec"
    member // "$(size_of "$work/longnames")" "$work/longnames"
    member helper.obj/ "$(size_of "$first")" "$first"
  } >"$archives/$ec.lib"
done

# Malformed archives.
printf 'x\n' >"$work/tiny"
: >"$archives/empty.lib"
printf '!<arch>\n' >"$archives/signature-only.lib"
head -c 100 "$windows" >"$archives/cut-header.lib"
{ printf '!<arch>\n'; member / -120 "$work/tiny"; member / 2147483647 "$work/tiny"; } >"$archives/bad-sizes.lib"
{ printf '!<arch>\n'; head -c 300 /dev/zero | tr '\0' x; tail -c +9 "$windows"; } >"$archives/garbage-before-headers.lib"
{ cat "$windows"; member /99999 2 "$work/tiny"; member /-1 2 "$work/tiny"; } >"$archives/bad-long-name-offsets.lib"
{ be32 0x7fffffff; cat "$work/names"; } >"$work/huge"
{ printf '!<arch>\n'; member / "$(size_of "$work/huge")" "$work/huge"; member / 8 "$work/huge"; } >"$archives/huge-symbol-counts.lib"
{ # members of each form that begins 00 00 FF FF, after the first linker member
  printf '!<arch>\n'
  member / "$linker1" "$work/linker1"
  member big.obj/ "$(size_of "$work/mingw-big.obj")" "$work/mingw-big.obj"
  member gl.obj/ "$(size_of "$objects/whole-program.obj")" "$objects/whole-program.obj"
  member cut.obj/ "$(size_of "$objects/cut-metadata.obj")" "$objects/cut-metadata.obj"
} >"$archives/anonymous-members.lib"

# The link check's inputs: two of the seeds above, as a 32-bit little-endian
# length of the first, then both: each object before and after the archive in
# the Windows layout, each archive after an object and after itself.
links=$1/velmora-fuzz-link
mkdir -p "$links"
pair() { # OUT FIRST SECOND
  { le32 "$(size_of "$2")"; cat "$2" "$3"; } >"$links/$1"
}
for object in "$objects"/*.obj; do
  name=$(basename "$object" .obj)
  pair "$name-then-library" "$object" "$windows"
  pair "library-then-$name" "$windows" "$object"
done
for archive in "$archives"/*; do
  name=$(basename "$archive")
  pair "object-then-$name" "$first" "$archive"
  pair "$name-twice" "$archive" "$archive"
done
