#!/usr/bin/env bash
# Library search of everything the build makes: no program or shared library
# may carry an empty or relative RUNPATH/RPATH entry, since the loader reads
# those as the current folder. The window program loads the hex-view library
# beside it by its full path, whatever the current folder or LD_LIBRARY_PATH
# offer.
#   runpath_test.sh DIR   (DIR: a build folder or an install prefix)
set -euo pipefail
build=$(realpath "$1")

is_linked_elf() { # program or shared library, not an object file
  [[ $(head -c 4 "$1" | od -An -c | tr -d ' ') == '177ELF' ]] &&
    readelf -h "$1" 2>/dev/null | grep -Eq 'Type:[[:space:]]+(EXEC|DYN)'
}

# RUNPATH or RPATH of an ELF file, empty when it has none.
search_path() {
  readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p'
}

bad=0
checked=0
while IFS= read -r -d '' file; do
  is_linked_elf "$file" || continue
  checked=$((checked + 1))
  path=$(search_path "$file")
  [[ -z $path ]] && continue
  # Split on ':' keeping empty fields, including a leading or trailing one.
  IFS=: read -r -a entries <<<"$path:"
  for entry in "${entries[@]}"; do
    if [[ -z $entry || ( $entry != /* && $entry != '$ORIGIN'* ) ]]; then
      echo "${file#"$build"/}: search path [$path] has an entry that means the current folder"
      bad=1
      break
    fi
  done
done < <(find "$build/bin" "$build/lib" -type f -print0 2>/dev/null)

[[ $checked -gt 0 ]] || { echo "no programs found under $build/bin"; exit 1; }
[[ $bad -eq 0 ]] || exit 1

# The window program in the build tree, started from a folder that holds a
# library of the name it loads, which LD_LIBRARY_PATH names too: the copy
# beside the program is loaded, and no file is looked for in the current
# folder.
if [[ -x $build/bin/velmora && -f $build/bin/libOrnaskin.so ]]; then
  plant=$(mktemp -d)
  trap 'rm -rf "$plant"' EXIT
  cp "$build/bin/libOrnaskin.so" "$plant/libOrnaskin.so"
  log=$plant/loader.log
  (cd "$plant" && LD_LIBRARY_PATH=$plant LD_DEBUG=libs QT_QPA_PLATFORM=offscreen timeout 5 "$build/bin/velmora" 2>"$log" || true)
  loaded=$(sed -n 's/.*calling init: \(.*libOrnaskin\.so\)$/\1/p' "$log" | head -n 1)
  [[ -n $loaded && $(realpath "$loaded") == $(realpath "$build/bin/libOrnaskin.so") ]] ||
    { echo "bin/velmora loaded ${loaded:-no libOrnaskin.so}, not the one beside it"; exit 1; }
  # The loader names each file it tries; a name without a leading "/" is
  # looked for in the current folder. (LD_LIBRARY_PATH has it try the
  # toolkit's libraries in the planted folder; the hex-view library it must
  # not even try there.)
  tried="trying file=([^/]|$plant/libOrnaskin)"
  if grep -Eq "$tried" "$log"; then
    echo "bin/velmora searched the current folder or LD_LIBRARY_PATH:"
    grep -E "$tried" "$log" | head -n 3
    exit 1
  fi
fi
echo "checked $checked programs and libraries"
