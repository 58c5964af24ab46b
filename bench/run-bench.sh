#!/usr/bin/env bash
# Benchmark: fieldroll against the least work the job needs, on generated
# installs of three sizes (the largest: 2,000 facility files with 250,000
# airports, 5,000 other .bgl files, 2,000 other files, in nested folders of
# both trees), then fieldroll's facility file reader on hostile files built
# to cost it dear, against the goal of 5 ms per MB plus 1 ms.
# Usage: bench/run-bench.sh [runs-per-program] [--only-hostile]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null
cmake --build --preset linux --target fieldroll make_scenery floor run_measured read_facility >/dev/null
python3 bench/measure.py --build build/linux --trees build/bench --runs "${1:-7}" ${2:+"$2"}
