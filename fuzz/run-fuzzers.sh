#!/usr/bin/env bash
# Builds the libFuzzer targets and fuzzes each for a while (60 seconds a run
# unless told otherwise; five runs in all): fuzz/run-fuzzers.sh [seconds-per-run]
#
# Budget per input: no crash, no sanitizer report, under 1 s, under 64 MiB
# allocated at once. An input that breaks it is left in build/fuzz/work/
# artifacts/ and the script fails; copy it into fuzz/regressions/<target>/
# so that the ordinary tests replay it from then on.
#
# The whole process (AddressSanitizer's shadow and quarantine, libFuzzer's
# corpus) may use up to 256 MiB: the small targets sit at 40 to 60 MiB, and
# libFuzzer's out-of-memory report can deadlock under AddressSanitizer, so a
# limit close to that would turn an ordinary run into a hang. Every run is
# also stopped from outside when it outlives its time by two minutes: the
# script then fails with the end of its log when libFuzzer had reported a
# failing input, and goes on (saying so) when it had not.
#
# Inputs are at most 4 KiB, where the fuzzers are quick, except in a last
# run of the facility reader on inputs of megabytes, grown from the costly
# shapes of the scenery writer: what a file costs must stay in proportion to
# its size, which small inputs cannot show. That run allows the process 512
# MiB in all (libFuzzer keeps several copies of inputs that large); single
# allocations stay under 64 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
targets="facility_reader error_location registry_text table_changes scenery_library"
cmake --build --preset fuzz --target make_scenery $(for target in ${targets}; do echo "${target}_fuzzer"; done)

work=build/fuzz/work
rm -rf "${work}/seeds" "${work}/tree" "${work}/large"
mkdir -p "${work}/artifacts"
for target in ${targets}; do
    mkdir -p "${work}/seeds/${target}" "${work}/corpus/${target}"
    for input in fuzz/regressions/${target}/*; do
        [ -e "${input}" ] || continue
        case "${input}" in
            *.scenery) build/fuzz/tools/make_scenery "${work}/large/seeds" "${input}" ;;
            */README) ;;
            *) cp "${input}" "${work}/seeds/${target}/" ;;
        esac
    done
done

# Facility seeds come from the scenery writer.
build/fuzz/tools/make_scenery "${work}/tree" fuzz/seeds/facility.txt
for file in "${work}"/tree/*; do cp "${file}" "${work}/seeds/facility_reader/"; done

# Registry seeds: system.reg files holding the simulator's key in both
# views, values of every type, escapes and continued hex lines. Table seeds:
# the new table's lines, a zero byte, then an old table.
cp fuzz/seeds/registry/* "${work}/seeds/registry_text/"
cp fuzz/seeds/table/* "${work}/seeds/table_changes/"
# Library seeds: scenery.cfg files as FS2002 and add-on installers write them.
cp fuzz/seeds/library/* "${work}/seeds/scenery_library/"

# Display seeds: width (2 bytes), code, line number (4), position (2), flag,
# then the line text.
seed() { printf "$2" > "${work}/seeds/error_location/$1"; }
seed short '\x04\x00\x1d\x07\x00\x00\x00\x06\x00\x00alpha,beta,gamma'
seed long '\x06\x00\x03\x7b\x00\x00\x00\x5b\x00\x00item01,item02,item03,item04,item05,item06,item07,item08,item09,item10,item11,item12,item13,item14,item15,item16,item17,item18,item19,item20'
seed nocomma '\x01\x00\x00\x07\x00\x00\x00\x50\x00\x00xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'
seed outside '\x02\x00\x2d\xff\xff\xff\xff\x10\x00\xffabc'

# A small quarantine keeps AddressSanitizer's own memory small. Reports are
# not symbolized here: libFuzzer reports a slow input from a signal handler,
# and starting the symbolizer there can deadlock when the signal came in the
# middle of a print or an allocation. The saved input, replayed by the
# AddressSanitizer tests, gives the names.
export ASAN_OPTIONS=quarantine_size_mb=4:symbolize=0
# fuzz NAME TARGET MAX-LEN RSS-MB CORPUS SEEDS: one run; the script fails
# when it finds a failing input.
fuzz() {
    local name=$1 target=$2 max_len=$3 rss=$4
    echo "=== fuzzing ${name} for ${seconds} s"
    local log="${work}/${name}.log" status=0
    mkdir -p "$5"
    timeout --kill-after=10 $((seconds + 120)) \
        "build/fuzz/fuzz/${target}_fuzzer" -max_total_time="${seconds}" -max_len="${max_len}" -timeout=1 \
        -rss_limit_mb="${rss}" -malloc_limit_mb=64 -print_final_stats=1 \
        -artifact_prefix="${work}/artifacts/${name}-" "$5" "$6" >"${log}" 2>&1 || status=$?
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|.*ALARM|.*artifact)' "${log}" || true
    if [ "${status}" = 124 ] || [ "${status}" = 137 ]; then
        # libFuzzer reports a slow input, a crash or too much memory before
        # anything else: a log without such a report is libFuzzer itself
        # stuck on its way out, after the run did its work.
        if grep -qE 'ALARM|==ERROR|SUMMARY|deadly signal|artifact_prefix' "${log}"; then
            echo "fuzzing ${name} found a failing input and then did not stop; its log ends:" >&2
            tail -n 30 "${log}" >&2
            exit 1
        fi
        echo "fuzzing ${name}: libFuzzer did not stop on its own within its time and two minutes, and was stopped;" \
             "its log reports no failing input"
        return 0
    fi
    if [ "${status}" != 0 ]; then
        echo "fuzzing ${name} found a failing input (exit ${status}): see ${log} and ${work}/artifacts/" >&2
        exit 1
    fi
}
for target in ${targets}; do
    fuzz "${target}" "${target}" 4096 256 "${work}/corpus/${target}" "${work}/seeds/${target}"
done
# Large inputs start from the saved costly shapes and a few more of the
# writer's shapes, of 1 MB; mutations keep their size.
for shape in to-the-end record-skips subrecord-steps airports; do
    echo "costly ${shape} 1000000 ${shape}.bgl"
done | build/fuzz/tools/make_scenery "${work}/large/seeds" -
fuzz facility_reader-large facility_reader 3000000 512 "${work}/large/corpus" "${work}/large/seeds"
