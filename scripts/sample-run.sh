#!/usr/bin/env bash
# Builds fieldroll, lays out a sample FS2002 install with the scenery writer
# (samples/sample-install.txt: a few hundred real airports in the facility
# database and in add-on scenery, with a damaged add-on file, files that are
# not facility files and add-on airports that duplicate others, and a
# Scenery Library that differs from the trees), runs fieldroll from a
# subfolder of it as a user would, shows the end of its console output and
# the start of the table it wrote, then the report of fieldroll-inspect that
# explains the table (its Scenery library section too), and last what
# fieldroll /library, which reads what the simulator loads, writes instead.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

echo "=== building fieldroll, fieldroll-inspect and make_scenery (build/sample-build)"
cmake -S . -B build/sample-build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/sample-build --target fieldroll fieldroll-inspect make_scenery -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

sample="${top}/build/sample/FS2002"
echo "=== laying out the sample install in ${sample}"
rm -rf "${top}/build/sample"
mkdir -p "${sample}/Fieldroll"
build/sample-build/tools/make_scenery "${sample}" samples/sample-install.txt

echo "=== running fieldroll /np in ${sample}/Fieldroll"
cd "${sample}/Fieldroll"
# The program finds the sample through the folder it is started from. A
# simulator registered in a Wine prefix would come first, so none is used.
status=0
WINEPREFIX="${top}/build/sample/no-wine-prefix" "${top}/build/sample-build/fieldroll" /np >../console.txt || status=$?
echo "--- console output, as it stands on the screen at the end:"
# A progress line ends with a carriage return and is overwritten by the
# next; show only what remains visible.
python3 - ../console.txt <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("latin-1")
for line in text.split("\n"):
    print(line.split("\r")[-2] if line.endswith("\r") else line.split("\r")[-1])
PY
echo "--- exit status: ${status}"
echo "--- first lines of Airports.txt ($(wc -l <Airports.txt) airports):"
head -n 12 Airports.txt
echo
echo "=== running fieldroll-inspect in ${sample}/Fieldroll: why the table holds what it holds"
inspect_status=0
WINEPREFIX="${top}/build/sample/no-wine-prefix" "${top}/build/sample-build/fieldroll-inspect" >../report.txt \
    || inspect_status=$?
cat ../report.txt
echo "--- exit status: ${inspect_status}"
echo
echo "=== running fieldroll /np /library in ${sample}/Library: the table from what the simulator loads"
mkdir -p "${sample}/Library"
cd "${sample}/Library"
library_status=0
WINEPREFIX="${top}/build/sample/no-wine-prefix" "${top}/build/sample-build/fieldroll" /np /library \
    >../library-console.txt || library_status=$?
echo "--- exit status: ${library_status}; $(wc -l <Airports.txt) airports; the lines that differ from the default table"
echo "    (< only in the default table, > only in this one; LSZS moves: the simulator's copy comes first):"
diff ../Fieldroll/Airports.txt Airports.txt | grep '^[<>]' || true
echo
echo "The table:           ${sample}/Fieldroll/Airports.txt (fieldroll /library: ${sample}/Library/Airports.txt)"
echo "The console output:  ${sample}/console.txt"
echo "The report:          ${sample}/report.txt (fieldroll-inspect --json gives it as JSON)"
echo "The programs:        ${top}/build/sample-build/fieldroll, fieldroll-inspect"
[ "${status}" = 0 ] || exit "${status}"
[ "${library_status}" = 0 ] || exit "${library_status}"
# Status 2 is the report listing problems, which the sample's damaged files
# are there to show: only a failure of the inspector itself fails the run.
[ "${inspect_status}" = 2 ] || exit "${inspect_status}"
