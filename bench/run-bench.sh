#!/usr/bin/env bash
# Benchmark: fieldroll against the least work the job needs, on generated
# installs of three sizes (the largest: 2,000 facility files with 250,000
# airports, 8,000 ordinary scenery .bgl files, 2,000 other files and
# textures, in nested folders of both trees): warm-cache runs against a
# single-threaded floor that writes the same table durably (checked equal
# byte for byte), cold-cache runs (as root) against a parallel floor, the
# Windows build under Wine to a pipe and to a terminal and its system calls
# per file, fieldroll /library against a default run over the same files,
# fieldroll-inspect against fieldroll, and the facility file reader on
# hostile files built to cost it dear (goal: 5 ms per MB plus 1 ms). Each
# pair series gives the median of the pairs' ratios and their spread, wall
# and processor time, after what `uptime` says (runs-per-program: the
# number of pairs, 15 unless given; also the cold series').
# Usage: bench/run-bench.sh [runs-per-program] [--only warm|cold|wine|library|inspect|hostile ...]
#        bench/run-bench.sh [runs-per-program] --library-scale [bench/library_scale.py options]
# The second form times fieldroll /library and fieldroll-inspect on Scenery
# Libraries built to cost them dear (bench/library_scale.py: many areas
# whose folders are gone, many areas on one large folder, long fields).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=15
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    runs=$1
    shift
fi
if [[ "${1:-}" == "--library-scale" ]]; then
    shift
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target fieldroll fieldroll-inspect make_scenery run_measured >/dev/null
    exec python3 bench/library_scale.py --build build/linux --trees build/bench --runs "${runs}" "$@"
fi
cmake --preset linux >/dev/null
cmake --build --preset linux --target fieldroll fieldroll-inspect make_scenery floor parallel_floor run_measured read_facility read_library >/dev/null
windows=()
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1 && command -v script >/dev/null 2>&1; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target fieldroll >/dev/null
    source scripts/wine-prefix.sh
    trap 'wineserver -k 2>/dev/null || true' EXIT
    windows=(--windows-build build/windows)
fi
python3 bench/measure.py --build build/linux "${windows[@]}" --trees build/bench --runs "${runs}" \
    --cold-runs "${runs}" "$@"
