#!/usr/bin/env bash
# Velmora's one entry script: installs what is missing, builds, then runs.
#   ./do run [FILE]   set up, build and start the window program (on FILE)
#   ./do test         set up, build and run every test (also under sanitizers,
#                     and each fuzzer for FUZZ_SECONDS, default 45); warnings fail
#   ./do fuzz [SECS]  run each fuzzer for SECS seconds (default 60)
#   ./do bench        the benchmarks (see bench/run.sh)
#   ./do package      a Debian package, ./velmora_VERSION_ARCH.deb
set -euo pipefail
called_from=$PWD
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ pkg-config
  clang-19 llvm-19 llvm-19-dev libclang-rt-19-dev lld-19
  libgtest-dev libgmock-dev libbenchmark-dev
  binutils-mingw-w64-i686 mingw-w64-i686-dev
  tzdata hyperfine time
  qt6-base-dev libgl-dev libxkbcommon-dev qt6-translations-l10n xvfb xauth fonts-wqy-zenhei
  dpkg-dev file appstream lintian man-db openbox x11-utils python3
)
# ./do bench also holds the look-up over a folder against llvm-nm on
# mingw-w64's x64 libraries.
BENCH_PACKAGES=(mingw-w64-x86-64-dev)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

setup() { # [more packages...]
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

build() { # DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}

# The second build, with clang-19 under AddressSanitizer and
# UndefinedBehaviorSanitizer: the tests run in it again, and so do the
# fuzzers, which it builds beside them.
sanitizer_build() { # [cmake options...]
  build build-sanitize -DCMAKE_CXX_COMPILER=clang++-19 -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON \
    -DVELMORA_BENCH=OFF -DVELMORA_WERROR=ON "$@"
}

case "${1:-}" in
  run)
    shift
    setup
    build build -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON
    # A file named relative to where ./do was called from.
    args=()
    for arg in "$@"; do
      case $arg in
        /* | -*) args+=("$arg") ;;
        *) args+=("$called_from/$arg") ;;
      esac
    done
    exec build/bin/velmora "${args[@]}"
    ;;
  test)
    setup
    # Every build here treats a warning as an error, so new code with one
    # fails visibly.
    build build -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON -DVELMORA_WERROR=ON
    # The plain build's tests run while the sanitizer build compiles: they
    # wait on tools and windows often enough to leave the compiler room.
    # Their report follows the build.
    plain_log=build/ctest.log
    ctest --test-dir build --output-on-failure -j"$(nproc)" >"$plain_log" 2>&1 &
    plain_tests=$!
    sanitizer_status=0
    sanitizer_build || sanitizer_status=$?
    plain_status=0
    wait "$plain_tests" || plain_status=$?
    if [ "$plain_status" -ne 0 ]; then
      cat "$plain_log"
      exit "$plain_status"
    fi
    sed -n '/tests passed/,$p' "$plain_log"
    [ "$sanitizer_status" -eq 0 ] || exit "$sanitizer_status"
    # Twice as many tests as processors: enough of them wait on tools,
    # windows and timers that the processors would otherwise idle (a tenth
    # less time on 2 cores).
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build-sanitize --output-on-failure -j"$(( $(nproc) * 2 ))"
    tests/fuzz/run.sh build-sanitize/bin "${FUZZ_SECONDS:-45}"
    ;;
  package)
    setup
    build build-package -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF
    (cd build-package && cpack >/dev/null)
    for deb in build-package/velmora_*.deb; do
      cp "$deb" .
      echo "${deb##*/}"
    done
    ;;
  fuzz)
    setup
    sanitizer_build
    tests/fuzz/run.sh build-sanitize/bin "${2:-60}"
    ;;
  bench)
    setup "${BENCH_PACKAGES[@]}"
    exec bench/run.sh
    ;;
  *)
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
