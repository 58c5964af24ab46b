#!/usr/bin/env python3
"""Times fieldroll against the floor program on generated installs, and its
facility file reader on files built to cost it dear.

Installs: for each size it lays out an install with make_scenery (once;
kept under the trees folder), runs each program once to warm the cache,
then runs the two in turn and reports medians of the wall time, the ratio
fieldroll / floor, and peak memory against the bytes of the airport records.

Hostile files: the costly shapes of the scenery writer (see
scenery::costly_facility_file) at two sizes, each read by the reader as the
scanner drives it (bench/read_facility.cpp, median of the runs), against the
goal of 5 ms per MB plus 1 ms.
"""
import argparse
import os
import statistics
import subprocess
import sys

RECORD_BYTES = 40  # one airport record: link, four coordinates, elevation, identifier
FULL = dict(facility_files=2000, airports=250000, other_bgl=5000, other_files=2000)
HOSTILE_SHAPES = ("jump-chain", "scattered-jumps", "to-the-end", "record-skips", "tiny-records", "subrecord-steps",
                  "airports")
HOSTILE_SIZES = (2600000, 24000000)


def run(build, argv, cwd, env):
    """Runs a program to its end; returns (seconds, peak resident KiB)."""
    measured = subprocess.run([os.path.join(build, "bench", "run_measured"), cwd] + argv, env=env,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False)
    if measured.returncode != 0:
        sys.exit(f"{argv[0]} failed with status {measured.returncode}")
    seconds, peak = measured.stdout.split()
    return float(seconds), int(peak)


def hostile(build, trees, runs):
    """Times the reader on each costly shape; returns False when one misses the goal."""
    folder = os.path.join(os.path.abspath(trees), "hostile")
    marker = os.path.join(folder, "generated")
    if not os.path.exists(marker):
        subprocess.run(["rm", "-rf", folder], check=True)
        description = "".join(f"costly {shape} {size} {shape}-{size // 100000 / 10:g}MB.bgl\n"
                              for size in HOSTILE_SIZES for shape in HOSTILE_SHAPES)
        subprocess.run([os.path.join(build, "tools", "make_scenery"), folder, "-"], input=description.encode(),
                       check=True)
        open(marker, "w").close()
    files = [os.path.join(folder, f"{shape}-{size // 100000 / 10:g}MB.bgl")
             for size in HOSTILE_SIZES for shape in HOSTILE_SHAPES]
    timed = subprocess.run([os.path.join(build, "bench", "read_facility"), str(runs)] + files,
                           stdout=subprocess.PIPE, check=True).stdout.decode().splitlines()
    print(f"\n{'hostile file':>24} {'MB':>6} {'airports':>8} | {'ms':>8} {'ms/MB':>7} {'goal ms':>8}")
    met = True
    for line in timed:
        ms, airports, size, path = line.split(" ", 3)
        mb = int(size) / 1e6
        goal = 5 * mb + 1
        met = met and float(ms) <= goal
        print(f"{os.path.basename(path)[:-4]:>24} {mb:>6.1f} {int(airports):>8} | {float(ms):>8.2f} "
              f"{float(ms) / mb:>7.2f} {goal:>8.1f}{'' if float(ms) <= goal else '  over the goal'}")
    return met


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--trees", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only-hostile", action="store_true", help="time only the hostile files")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    env = dict(os.environ, WINEPREFIX=os.path.join(os.path.abspath(args.trees), "no-wine-prefix"))

    if args.only_hostile:
        sys.exit(0 if hostile(build, args.trees, args.runs) else 1)
    print(f"{'size':>8} {'files':>6} {'airports':>8} | {'fieldroll':>9} {'floor':>8} {'ratio':>6} | "
          f"{'peak MiB':>8} {'records MiB':>11} {'goal MiB':>8} {'floor MiB':>9}")
    for name, scale in (("quarter", 4), ("half", 2), ("full", 1)):
        size = {key: value // scale for key, value in FULL.items()}
        root = os.path.join(os.path.abspath(args.trees), name)
        marker = os.path.join(root, "generated")
        if not os.path.exists(marker):
            subprocess.run(["rm", "-rf", root], check=True)
            subprocess.run([os.path.join(build, "tools", "make_scenery"), "--generate", root,
                            str(size["facility_files"]), str(size["airports"]), str(size["other_bgl"]),
                            str(size["other_files"])], check=True)
            open(marker, "w").close()
        run_folder = os.path.join(root, "Fieldroll")
        os.makedirs(run_folder, exist_ok=True)
        fieldroll = [os.path.join(build, "fieldroll"), "/np"]
        floor = [os.path.join(build, "bench", "floor"), os.path.join(root, "SCENEDB", "AFDFILES", "SCENERY"),
                 os.path.join(root, "Addon Scenery")]

        run(build, fieldroll, run_folder, env)  # warm the cache
        run(build, floor, run_folder, env)
        times = {"fieldroll": [], "floor": []}
        peaks = {"fieldroll": 0, "floor": 0}
        for _ in range(args.runs):
            for label, argv in (("fieldroll", fieldroll), ("floor", floor)):
                elapsed, peak = run(build, argv, run_folder, env)
                times[label].append(elapsed)
                peaks[label] = max(peaks[label], peak)
        with open(os.path.join(run_folder, "Airports.txt"), "rb") as table:
            lines = table.read().count(b"\r\n")
        if lines != size["airports"]:
            sys.exit(f"fieldroll wrote {lines} airports, the install holds {size['airports']}")

        ours = statistics.median(times["fieldroll"])
        least = statistics.median(times["floor"])
        records = size["airports"] * RECORD_BYTES / 2**20
        print(f"{name:>8} {size['facility_files']:>6} {size['airports']:>8} | {ours:>8.3f}s {least:>7.3f}s "
              f"{ours / least:>6.2f} | {peaks['fieldroll'] / 1024:>8.1f} {records:>11.1f} {32 + 2 * records:>8.1f} "
              f"{peaks['floor'] / 1024:>9.1f}")
    if not hostile(build, args.trees, args.runs):
        sys.exit(1)


if __name__ == "__main__":
    main()
