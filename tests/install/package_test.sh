#!/usr/bin/env bash
# The Debian package as ./do package makes it: its control fields, its files
# (what the install rules install, under /usr, and nothing of the tests), the
# RUNPATHs inside, and the packaged window program loading the hex-view
# library from its private folder.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/velmora_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "no single velmora_*.deb made"; ls "$work/out"; exit 1; }
deb=${debs[0]}

version=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
arch=$(dpkg --print-architecture)
[[ ${deb##*/} == "velmora_${version}_${arch}.deb" ]] || { echo "named ${deb##*/}"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
fail() { echo "$*"; exit 1; }
[[ $(field Package) == velmora ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Section) == devel ]] || fail "Section: $(field Section)"
[[ $(field Description) == *COFF* ]] || fail "Description: $(field Description)"
# Worked out from the programs and the library, not listed by hand.
depends=$(field Depends)
for needed in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6; do
  [[ $depends == *"$needed "* || $depends == *"$needed," || $depends == *"$needed" ]] ||
    fail "Depends lacks $needed: $depends"
done
[[ $(field Recommends) == *qt6-translations-l10n* && $(field Recommends) == *llvm-19* ]] ||
  fail "Recommends: $(field Recommends)"
# The private library needs no ldconfig, and nothing else does: no
# maintainer scripts at all.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -Ev '^(control|md5sums|)$' || true)
[[ -z $scripts ]] || fail "maintainer scripts: $scripts"

contents=$work/contents
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$contents"
for file in /usr/bin/velmora /usr/bin/velmora-report /usr/share/applications/velmora.desktop \
            /usr/share/icons/hicolor/scalable/apps/velmora.svg /usr/share/mime/packages/velmora.xml \
            /usr/share/metainfo/example.velmora.velmora.metainfo.xml /usr/share/doc/velmora/copyright \
            /usr/share/doc/velmora/changelog.gz /usr/share/man/man1/velmora.1.gz \
            /usr/share/man/man1/velmora-report.1.gz /usr/share/man/man1/velmora-dumpbin.1.gz; do
  grep -qx "$file" "$contents" || fail "not packaged: $file"
done
grep -Eq '^/usr/lib/([^/]+/)?velmora/libOrnaskin\.so$' "$contents" || fail "libOrnaskin.so not in a private folder"
# Whatever else the build installs goes in too: every file the install rules
# install (the dumpbin stand-in, when built) is in the package.
cmake --install "$build" --prefix "$work/installed" >/dev/null
while IFS= read -r -d '' installed; do
  grep -qx "/usr/${installed#"$work/installed/"}" "$contents" || fail "installed but not packaged: $installed"
done < <(find "$work/installed" -type f -print0)
if grep -E '_test|_tests|bench|screenshots|\.a$|/include/' "$contents"; then fail "tests or build files packaged"; fi

# The packaged files: the changelog of this version, the manual pages as
# man shows them, RUNPATHs, and the window program loading its library.
dpkg-deb -x "$deb" "$work/root"
zcat "$work/root/usr/share/doc/velmora/changelog.gz" >"$work/changelog"
changelog=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[[ $changelog == "$version" ]] || fail "the changelog's latest version is $changelog, not $version"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -q "^NAME" || fail "man -l does not show $page"
done
"$here/runpath_test.sh" "$work/root/usr" >/dev/null || { "$here/runpath_test.sh" "$work/root/usr"; exit 1; }
log=$work/loader.log
LD_DEBUG=libs QT_QPA_PLATFORM=offscreen timeout 5 "$work/root/usr/bin/velmora" 2>"$log" || true
loaded=$(sed -n 's/.*calling init: \(.*libOrnaskin\.so\)$/\1/p' "$log" | head -n 1)
[[ -n $loaded && $(realpath "$loaded") == "$work"/root/usr/lib/*velmora/libOrnaskin.so ]] ||
  fail "the packaged program did not load its libOrnaskin.so (loaded: ${loaded:-nothing})"
shown=$(QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/velmora" --version 2>/dev/null)
[[ $shown == "velmora $version" ]] || fail "velmora --version: $shown"
# Debian's own checks: no error and no warning.
command -v lintian >/dev/null || fail "lintian is not installed (./do installs it)"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
echo "packaged: ${deb##*/} ($(wc -l <"$contents") entries), depends: $depends"
