#!/usr/bin/env bash
# Configures, builds and runs every test of fieldroll: the native Linux
# build, the AddressSanitizer + UndefinedBehaviorSanitizer build, the
# ThreadSanitizer build, the Windows build under Wine, and a short run of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

# What the builds and tests need, by command and Debian package.
packages="cmake ninja-build g++ libgtest-dev googletest libcli11-dev nlohmann-json3-dev g++-mingw-w64-x86-64 wine wine64 clang libclang-rt-14-dev clang-format man-db"
missing=""
for need in cmake:cmake ninja:ninja-build x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64 wine:wine \
            clang++:clang clang-format:clang-format man:man-db; do
    command -v "${need%%:*}" >/dev/null 2>&1 || missing="${missing} ${need#*:}"
done
[ -f /usr/include/gtest/gtest.h ] || missing="${missing} libgtest-dev"
[ -d /usr/src/googletest ] || missing="${missing} googletest"
[ -f /usr/include/CLI/CLI.hpp ] || missing="${missing} libcli11-dev"
[ -f /usr/include/nlohmann/json.hpp ] || missing="${missing} nlohmann-json3-dev"
[ -d /usr/lib/wine ] && [ -x /usr/lib/wine/wine64 ] || missing="${missing} wine64"
if [ -n "${missing}" ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "=== installing:${missing}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq ${packages} >/dev/null
    else
        echo "missing:${missing}; install (as root): apt-get install -y ${packages}" >&2
        exit 1
    fi
fi

run_preset() {
    local preset=$1
    echo "=== ${preset}: configure and build"
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    echo "=== ${preset}: test"
    ctest --preset "${preset}" -j "${jobs}"
}

# The house style (.clang-format): lines within 100 columns.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "=== format"
    git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
fi

run_preset linux
run_preset asan
# The scan reads ahead on threads of its own: every test (the scanner's, the
# reading ahead's, the runs of the program) once more under ThreadSanitizer.
run_preset tsan

# The Windows tests run under Wine, in a prefix of the build's own.
source scripts/wine-prefix.sh
trap 'wineserver -k 2>/dev/null || true' EXIT
echo "=== windows: the tests run under $(wine --version) in ${WINEPREFIX}"
run_preset windows

echo "=== packages"
cpack --preset linux | grep -E 'package: .* generated'
cpack --preset windows | grep -E 'package: .* generated'

# A short fuzz run of each fuzz target, and of the facility reader on large
# inputs (FIELDROLL_FUZZ_SECONDS a run, default 30: six runs, some three
# minutes in all, so that a whole CI run stays within 20 minutes).
bash fuzz/run-fuzzers.sh "${FIELDROLL_FUZZ_SECONDS:-30}"
echo "=== all tests passed"
