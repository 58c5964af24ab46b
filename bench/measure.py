#!/usr/bin/env python3
"""Times fieldroll against floor programs on generated installs.

Three tables:

warm  For each size, after one run of each program to warm the cache, the
      two programs in turn: medians of the wall time and of the processor
      time (user and system), the ratios fieldroll / floor (the
      single-threaded floor), and peak memory against the bytes of the
      airport records; on the full install also the system calls of one run
      of each (strace -c -f, all threads), in all and per .bgl name.
cold  The full install with the page cache dropped before every run (only
      as root, where /proc/sys/vm/drop_caches can be written): fieldroll
      against the parallel floor, which does the least work the job needs
      with several threads reading ahead; wall and processor time.
wine  The Windows build under Wine on the quarter install, its output to a
      pipe and to a pseudo-terminal (script -qc), beside the Linux build to
      a pipe (only when the Windows build and Wine are there).
library
      The full install, whose scenery.cfg makes fieldroll /library read
      the same files as a default run: fieldroll /np /library against
      fieldroll /np, run in turn, the median of the ratios of each pair
      (goal at most 1.05), both tables checked equal; and the reading of a
      scenery.cfg of 2,000 areas (bench/read_library.cpp, median of the
      runs; goal under 5 ms).
inspect
      The full install: fieldroll-inspect (its text report, then --json)
      against fieldroll /np, run in turn, the median of the ratios of each
      pair (goal at most 2), and the peak memory of each (goal under 64
      MiB); warm, then with the page cache dropped before every run (as
      root).
hostile
      The costly shapes of the scenery writer (see
      scenery::costly_facility_file) at two sizes, each read by the reader
      as the scanner drives it (bench/read_facility.cpp, median of the
      runs), against the goal of 5 ms per MB plus 1 ms.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RECORD_BYTES = 40  # one airport record: link, four coordinates, elevation, identifier
FULL = dict(facility_files=2000, airports=250000, other_bgl=8000, other_files=2000)
SIZES = (("quarter", 4), ("half", 2), ("full", 1))
DROP_CACHES = "/proc/sys/vm/drop_caches"
HOSTILE_SHAPES = ("jump-chain", "scattered-jumps", "to-the-end", "record-skips", "tiny-records", "subrecord-steps",
                  "airports")
HOSTILE_SIZES = (2600000, 24000000)


def run_with_cpu(build, argv, cwd, env, statuses=(0,)):
    """Runs a program to its end, output discarded; returns (seconds, peak resident KiB, processor seconds)."""
    measured = subprocess.run([os.path.join(build, "bench", "run_measured"), cwd] + argv, env=env,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False)
    if measured.returncode not in statuses:
        sys.exit(f"{argv[0]} failed with status {measured.returncode}")
    seconds, peak, cpu = measured.stdout.split()
    return float(seconds), int(peak), float(cpu)


def run(build, argv, cwd, env, statuses=(0,)):
    """Runs a program to its end, output discarded; returns (seconds, peak resident KiB)."""
    seconds, peak, _ = run_with_cpu(build, argv, cwd, env, statuses)
    return seconds, peak


def system_calls(argv, cwd, env):
    """The system calls a run makes, all its threads together (strace -c -f); None without strace."""
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as summary:
        subprocess.run(["strace", "-c", "-f", "-o", summary.name] + argv, cwd=cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=False)
        for line in summary.read().splitlines():
            words = line.split()
            if words and words[-1] == "total":
                # "100.00 seconds usecs/call calls [errors] total": the calls column.
                numbers = [word for word in words[:-1] if word.isdigit()]
                return int(numbers[1]) if len(numbers) > 1 else int(numbers[0])
    return None


def bgl_names(root):
    return sum(1 for _, _, names in os.walk(root) for name in names if ".bgl" in name.lower())


def timed(argv, cwd, env):
    """Runs a command with its output read through a pipe; returns wall seconds."""
    start = time.monotonic()
    done = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL, check=False)
    elapsed = time.monotonic() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed with status {done.returncode}")
    return elapsed


def drop_caches():
    os.sync()
    with open(DROP_CACHES, "w") as control:
        control.write("3\n")


def can_drop_caches():
    try:
        drop_caches()
        return True
    except OSError:
        return False


def install(build, trees, name, scale):
    """Lays out the install of one size once; returns its folder and size."""
    size = {key: value // scale for key, value in FULL.items()}
    root = os.path.join(trees, name)
    # The layout's version: an install laid out by an older one is laid out again.
    marker = os.path.join(root, "generated-4")
    if not os.path.exists(marker):
        subprocess.run(["rm", "-rf", root], check=True)
        subprocess.run([os.path.join(build, "tools", "make_scenery"), "--generate", root,
                        str(size["facility_files"]), str(size["airports"]), str(size["other_bgl"]),
                        str(size["other_files"])], check=True)
        open(marker, "w").close()
    os.makedirs(os.path.join(root, "Fieldroll"), exist_ok=True)
    return root, size


def trees_of(root):
    return [os.path.join(root, "SCENEDB", "AFDFILES", "SCENERY"), os.path.join(root, "Addon Scenery")]


def check_table(run_folder, size):
    with open(os.path.join(run_folder, "Airports.txt"), "rb") as table:
        lines = table.read().count(b"\r\n")
    if lines != size["airports"]:
        sys.exit(f"fieldroll wrote {lines} airports, the install holds {size['airports']}")


def warm(args, build, env):
    print("warm cache: fieldroll against the single-threaded floor")
    print(f"{'size':>8} {'files':>6} {'airports':>8} | {'fieldroll':>9} {'floor':>8} {'ratio':>6} | "
          f"{'cpu':>7} {'floor':>7} {'ratio':>6} | "
          f"{'peak MiB':>8} {'records MiB':>11} {'goal MiB':>8} {'floor MiB':>9}")
    for name, scale in SIZES:
        root, size = install(build, args.trees, name, scale)
        run_folder = os.path.join(root, "Fieldroll")
        fieldroll = [os.path.join(build, "fieldroll"), "/np"]
        floor = [os.path.join(build, "bench", "floor")] + trees_of(root)

        run(build, fieldroll, run_folder, env)  # warm the cache
        run(build, floor, run_folder, env)
        times = {"fieldroll": [], "floor": []}
        cpus = {"fieldroll": [], "floor": []}
        peaks = {"fieldroll": 0, "floor": 0}
        for _ in range(args.runs):
            for label, argv in (("fieldroll", fieldroll), ("floor", floor)):
                elapsed, peak, cpu = run_with_cpu(build, argv, run_folder, env)
                times[label].append(elapsed)
                cpus[label].append(cpu)
                peaks[label] = max(peaks[label], peak)
        check_table(run_folder, size)

        ours = statistics.median(times["fieldroll"])
        least = statistics.median(times["floor"])
        our_cpu = statistics.median(cpus["fieldroll"])
        least_cpu = statistics.median(cpus["floor"])
        records = size["airports"] * RECORD_BYTES / 2**20
        print(f"{name:>8} {size['facility_files']:>6} {size['airports']:>8} | {ours:>8.3f}s {least:>7.3f}s "
              f"{ours / least:>6.2f} | {our_cpu:>6.3f}s {least_cpu:>6.3f}s {our_cpu / max(least_cpu, 1e-6):>6.2f} | "
              f"{peaks['fieldroll'] / 1024:>8.1f} {records:>11.1f} {32 + 2 * records:>8.1f} "
              f"{peaks['floor'] / 1024:>9.1f}")
        if name == "full":
            calls = {label: system_calls(argv, run_folder, env) for label, argv in (("fieldroll", fieldroll),
                                                                                     ("floor", floor))}
            if calls["fieldroll"] is not None and calls["floor"] is not None:
                names = bgl_names(root)
                print(f"{'':>8} system calls (strace -c -f): fieldroll {calls['fieldroll']} "
                      f"({calls['fieldroll'] / names:.1f} a .bgl), floor {calls['floor']} "
                      f"({calls['floor'] / names:.1f} a .bgl), over {names} .bgl names")


def cold(args, build, env):
    print()
    if not can_drop_caches():
        print(f"cold cache: skipped (the page cache can only be dropped by root, through {DROP_CACHES})")
        return
    print(f"cold cache (page cache dropped before every run): fieldroll against the parallel floor "
          f"({args.threads} threads), goal ratio at most 1.2")
    print(f"{'size':>8} {'files':>6} {'airports':>8} | {'fieldroll':>9} {'parallel':>8} {'ratio':>6} | "
          f"{'cpu':>7} {'floor':>7} | {'peak MiB':>8} {'goal MiB':>8}")
    root, size = install(build, args.trees, "full", 1)
    run_folder = os.path.join(root, "Fieldroll")
    fieldroll = [os.path.join(build, "fieldroll"), "/np"]
    floor = [os.path.join(build, "bench", "parallel_floor"), str(args.threads)] + trees_of(root)
    times = {"fieldroll": [], "floor": []}
    cpus = {"fieldroll": [], "floor": []}
    peak = 0
    for _ in range(args.cold_runs):
        for label, argv in (("fieldroll", fieldroll), ("floor", floor)):
            drop_caches()
            elapsed, used, cpu = run_with_cpu(build, argv, run_folder, env)
            times[label].append(elapsed)
            cpus[label].append(cpu)
            if label == "fieldroll":
                peak = max(peak, used)
    check_table(run_folder, size)
    ours = statistics.median(times["fieldroll"])
    least = statistics.median(times["floor"])
    records = size["airports"] * RECORD_BYTES / 2**20
    print(f"{'full':>8} {size['facility_files']:>6} {size['airports']:>8} | {ours:>8.3f}s {least:>7.3f}s "
          f"{ours / least:>6.2f} | {statistics.median(cpus['fieldroll']):>6.3f}s "
          f"{statistics.median(cpus['floor']):>6.3f}s | {peak / 1024:>8.1f} {32 + 2 * records:>8.1f}")


def wine(args, build, env):
    print()
    exe = os.path.join(args.windows_build, "fieldroll.exe") if args.windows_build else ""
    if not exe or not os.path.exists(exe):
        print("under Wine: skipped (no Windows build; run-bench.sh builds one when mingw-w64 and Wine are there)")
        return
    root, size = install(build, args.trees, "quarter", 4)
    run_folder = os.path.join(root, "Fieldroll")
    print(f"under Wine ({size['airports']} airports, warm cache): output to a pipe and to a pseudo-terminal, "
          f"goal terminal at most 3 times the pipe")
    linux = [os.path.join(build, "fieldroll"), "/np"]
    windows = ["wine", exe, "/np"]
    terminal = ["script", "-qec", " ".join(["wine", "'" + exe + "'", "/np"]), "/dev/null"]
    rows = (("linux, pipe", linux), ("windows, pipe", windows), ("windows, terminal", terminal))
    for _, argv in rows:
        timed(argv, run_folder, env)  # warm the cache and Wine
    times = {label: [] for label, _ in rows}
    for _ in range(args.wine_runs):
        for label, argv in rows:
            times[label].append(timed(argv, run_folder, env))
    check_table(run_folder, size)
    pipe = statistics.median(times["windows, pipe"])
    for label, _ in rows:
        median = statistics.median(times[label])
        print(f"{label:>18}: {median:>8.3f}s  ({median / pipe:.2f} x the Windows build to a pipe)")


def library(args, build, env):
    """fieldroll /library against a default run, paired, on the full install."""
    print()
    root, size = install(build, args.trees, "full", 1)
    run_folder = os.path.join(root, "Fieldroll")
    default = [os.path.join(build, "fieldroll"), "/np"]
    from_library = default + ["/library"]
    table = os.path.join(run_folder, "Airports.txt")
    run(build, from_library, run_folder, env)  # warm the cache
    with open(table, "rb") as written:
        library_table = written.read()
    run(build, default, run_folder, env)
    with open(table, "rb") as written:
        if written.read() != library_table:
            sys.exit("fieldroll /library wrote another table than a default run on the benchmark install")
    check_table(run_folder, size)
    ratios = []
    times = {"library": [], "default": []}
    for _ in range(args.runs):
        ours, _ = run(build, from_library, run_folder, env)
        theirs, _ = run(build, default, run_folder, env)
        times["library"].append(ours)
        times["default"].append(theirs)
        ratios.append(ours / theirs)
    parse = subprocess.run([os.path.join(build, "bench", "read_library"), str(args.runs), "2000",
                            os.path.join(args.trees, "library-2000")], stdout=subprocess.PIPE, check=True)
    ms, areas, size_bytes = parse.stdout.decode().split()
    print("fieldroll /library against a default run over the same files (warm cache, run in turn), goal ratio at "
          "most 1.05; reading a scenery.cfg of 2,000 areas, goal under 5 ms")
    print(f"{'files':>6} {'airports':>8} | {'/library':>9} {'default':>8} {'ratio':>6} | {'areas':>6} {'bytes':>7} "
          f"{'ms':>6}")
    print(f"{size['facility_files']:>6} {size['airports']:>8} | {statistics.median(times['library']):>8.3f}s "
          f"{statistics.median(times['default']):>7.3f}s {statistics.median(ratios):>6.3f} | {areas:>6} "
          f"{size_bytes:>7} {float(ms):>6.2f}")


def inspect(args, build, env):
    """fieldroll-inspect against fieldroll, paired, on the full install, warm and cold."""
    print()
    root, size = install(build, args.trees, "full", 1)
    run_folder = os.path.join(root, "Fieldroll")
    fieldroll = [os.path.join(build, "fieldroll"), "/np"]
    reports = (("text", [os.path.join(build, "fieldroll-inspect")]),
               ("json", [os.path.join(build, "fieldroll-inspect"), "--json"]))
    # Status 2: the report lists problems, which the install may hold.
    report_statuses = (0, 2)
    run(build, fieldroll, run_folder, env)  # warm the cache, and a table to compare with
    check_table(run_folder, size)
    print("fieldroll-inspect against fieldroll /np on the full install, run in turn, goal ratio at most 2 and peak "
          "under 64 MiB")
    print(f"{'cache':>6} {'report':>6} | {'inspect':>8} {'fieldroll':>9} {'ratio':>6} | {'peak MiB':>8} "
          f"{'fieldroll':>9}")
    caches = [("warm", args.runs, None)]
    if can_drop_caches():
        caches.append(("cold", args.cold_runs, drop_caches))
    for cache, runs, before in caches:
        for label, argv in reports:
            ratios = []
            times = {"inspect": [], "fieldroll": []}
            peaks = {"inspect": 0, "fieldroll": 0}
            for _ in range(runs):
                for name, command, statuses in (("inspect", argv, report_statuses), ("fieldroll", fieldroll, (0,))):
                    if before:
                        before()
                    elapsed, used = run(build, command, run_folder, env, statuses)
                    times[name].append(elapsed)
                    peaks[name] = max(peaks[name], used)
                ratios.append(times["inspect"][-1] / times["fieldroll"][-1])
            print(f"{cache:>6} {label:>6} | {statistics.median(times['inspect']):>7.3f}s "
                  f"{statistics.median(times['fieldroll']):>8.3f}s {statistics.median(ratios):>6.2f} | "
                  f"{peaks['inspect'] / 1024:>8.1f} {peaks['fieldroll'] / 1024:>9.1f}")
    if len(caches) == 1:
        print(f"  (cold: skipped, the page cache can only be dropped by root, through {DROP_CACHES})")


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
    results = subprocess.run([os.path.join(build, "bench", "read_facility"), str(runs)] + files,
                           stdout=subprocess.PIPE, check=True).stdout.decode().splitlines()
    print("\nhostile facility files, each read as the scanner reads it: goal 5 ms per MB plus 1 ms")
    print(f"{'hostile file':>24} {'MB':>6} {'airports':>8} | {'ms':>8} {'ms/MB':>7} {'goal ms':>8}")
    met = True
    for line in results:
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
    parser.add_argument("--windows-build", default="")
    parser.add_argument("--trees", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cold-runs", type=int, default=5)
    parser.add_argument("--wine-runs", type=int, default=3)
    parser.add_argument("--threads", type=int, default=16)
    parser.add_argument("--only", choices=("warm", "cold", "wine", "library", "inspect", "hostile"), action="append")
    args = parser.parse_args()
    args.trees = os.path.abspath(args.trees)
    build = os.path.abspath(args.build)
    if args.windows_build:
        args.windows_build = os.path.abspath(args.windows_build)
    env = dict(os.environ, WINEPREFIX=os.path.join(args.trees, "no-wine-prefix"))
    sections = args.only or ["warm", "cold", "wine", "library", "inspect", "hostile"]
    if "warm" in sections:
        warm(args, build, env)
    if "cold" in sections:
        cold(args, build, env)
    if "wine" in sections:
        # The Windows build runs in the bench's own Wine prefix, which holds
        # no simulator: it finds the install from the folder it runs in.
        wine_env = dict(os.environ, WINEDEBUG="-all")
        wine(args, build, wine_env)
    if "library" in sections:
        library(args, build, env)
    if "inspect" in sections:
        inspect(args, build, env)
    if "hostile" in sections and not hostile(build, args.trees, args.runs):
        sys.exit(1)


if __name__ == "__main__":
    main()
