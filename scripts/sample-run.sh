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
# It shows the build's steps as cmake gives them, and at the end what each
# exit status means.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

echo "=== building fieldroll, fieldroll-inspect and make_scenery (build/sample-build)"
echo "    (the first build takes a few minutes on two cores; cmake shows each step, later runs only what changed)"
mkdir -p build
# The configuration's own output only when it fails; the build's steps as
# they go, so that a long first build is seen to move.
if ! cmake -S . -B build/sample-build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >build/sample-configure.log 2>&1; then
    cat build/sample-configure.log
    echo "=== cmake could not configure the build (its output above); the README's Quick start names what it needs" >&2
    exit 1
fi
cmake --build build/sample-build --target fieldroll fieldroll-inspect make_scenery -j "$(nproc 2>/dev/null || echo 2)"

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
case "${inspect_status}" in
    0) echo "--- exit status: 0 (nothing needs attention)" ;;
    2) echo "--- exit status: 2: the report lists problems (under Problems, each with what to do). The sample"
       echo "    holds damaged add-on files on purpose, to show how the report names them; on your own install"
       echo "    status 2 means a file or folder there needs attention." ;;
    *) echo "--- exit status: ${inspect_status}: fieldroll-inspect itself failed (its message is above)" ;;
esac
echo
echo "=== running fieldroll /np /library in ${sample}/Library: the table from what the simulator loads"
mkdir -p "${sample}/Library"
cd "${sample}/Library"
library_status=0
WINEPREFIX="${top}/build/sample/no-wine-prefix" "${top}/build/sample-build/fieldroll" /np /library \
    >../library-console.txt || library_status=$?
echo "--- exit status: ${library_status}; $(wc -l <Airports.txt) airports; the lines that differ from the default table"
echo "    (< only in the default table, > only in this one; LSZS moves: the highest layer's copy comes first;"
echo "    LFLJ of AF2_ALPS.BGL.bak goes: a file disabled by renaming, which the simulator does not load):"
diff ../Fieldroll/Airports.txt Airports.txt | grep '^[<>]' || true
echo
echo "The table:           ${sample}/Fieldroll/Airports.txt (fieldroll /library: ${sample}/Library/Airports.txt)"
echo "The console output:  ${sample}/console.txt"
echo "The report:          ${sample}/report.txt (fieldroll-inspect --json gives it as JSON)"
echo "The programs:        ${top}/build/sample-build/fieldroll, fieldroll-inspect"
echo
if [ "${status}" = 0 ] && [ "${library_status}" = 0 ] && [ "${inspect_status}" = 2 ]; then
    echo "The sample run went as it should: both runs of fieldroll wrote their table (status 0), and"
    echo "fieldroll-inspect named the sample's damaged files (status 2, as above)."
fi
[ "${status}" = 0 ] || exit "${status}"
[ "${library_status}" = 0 ] || exit "${library_status}"
# Status 2 is the report listing problems, which the sample's damaged files
# are there to show: only a failure of the inspector itself fails the run.
[ "${inspect_status}" = 2 ] || exit "${inspect_status}"
