#!/usr/bin/env bash
# Installs the .deb that cpack built from the linux preset (build/linux) as
# a user would, with dpkg -i; runs both programs from /usr/bin on the
# sample install (fieldroll must write the same table as the build's own
# program), renders both manual pages with man -l from where the package
# put them, and removes the package. Run as root, after the linux preset's
# build and cpack --preset linux (CI runs it after scripts/test-all.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
started=$(date +%s)

if [ "$(id -u)" != 0 ]; then
    echo "check-deb.sh installs a package: run it as root" >&2
    exit 1
fi
debs=(build/linux/fieldroll_*_amd64.deb)
if [ "${#debs[@]}" != 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "check-deb.sh needs one .deb in build/linux (cpack --preset linux), not: ${debs[*]}" >&2
    exit 1
fi
if dpkg -s fieldroll >/dev/null 2>&1; then
    echo "a fieldroll package is installed already; check-deb.sh leaves it alone" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'dpkg -r fieldroll >/dev/null 2>&1 || true; rm -rf "${work}"' EXIT

echo "=== dpkg -i ${debs[0]}"
dpkg -i "${debs[0]}"
dpkg -L fieldroll | grep -E '^/usr/(bin|share/man/man1|share/doc/fieldroll)/'

sample="${work}/FS2002"
mkdir -p "${sample}/Corvane" "${sample}/Built"
build/linux/tools/make_scenery "${sample}" samples/sample-install.txt >/dev/null
# The sample is found as the parent of the folder each program runs in; no
# Wine prefix is to come first.
export WINEPREFIX="${work}/no-wine-prefix"

echo "=== /usr/bin/fieldroll /np in the sample install's Corvane folder"
cd "${sample}/Corvane"
/usr/bin/fieldroll /np >"${work}/console.txt"
tail -n 3 "${work}/console.txt"
(cd "${sample}/Built" && "${top}/build/linux/fieldroll" /np >/dev/null)
cmp Airports.txt "${sample}/Built/Airports.txt"
echo "--- $(wc -l <Airports.txt) airports, the same table as build/linux/fieldroll writes"

echo "=== /usr/bin/fieldroll-inspect --no-pause there"
status=0
/usr/bin/fieldroll-inspect --no-pause >"${work}/report.txt" || status=$?
sed -n '/^Summary/,/^$/p' "${work}/report.txt"
# 2: the report lists the problems the sample's damaged files are there to show.
if [ "${status}" != 2 ]; then
    echo "fieldroll-inspect ended with ${status}, not 2" >&2
    exit 1
fi
echo "--- exit status 2, the sample's damaged files named"

for page in fieldroll fieldroll-inspect; do
    echo "=== man -l /usr/share/man/man1/${page}.1.gz"
    MANWIDTH=80 man -l "/usr/share/man/man1/${page}.1.gz" >"${work}/${page}.txt" 2>"${work}/${page}.err"
    if [ -s "${work}/${page}.err" ]; then
        cat "${work}/${page}.err" >&2
        exit 1
    fi
    head -n 4 "${work}/${page}.txt"
    echo "--- $(wc -l <"${work}/${page}.txt") lines, sections: $(grep -E '^[A-Z][A-Z ]+$' "${work}/${page}.txt" | paste -sd, -)"
done

echo "=== dpkg -r fieldroll"
cd "${top}"
dpkg -r fieldroll >/dev/null
for program in /usr/bin/fieldroll /usr/bin/fieldroll-inspect; do
    if [ -e "${program}" ]; then
        echo "${program} is still there after dpkg -r" >&2
        exit 1
    fi
done
echo "=== the .deb installs, runs, shows its manual pages and goes: $(($(date +%s) - started)) s"
