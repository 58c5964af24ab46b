#!/usr/bin/env python3
"""Times fieldroll against floor programs on generated installs.

The pair series (warm, cold, library, inspect) run their two programs in
turn, pair after pair (15 pairs unless told otherwise), and give the median
of each program's times and the median of the pairs' ratios with the least
and greatest of them, for wall time and for processor time (user and
system, as the system accounts the finished process), and the one-minute
load average as each row's pairs began: a loaded machine spoils the wall
times first. What `uptime` says is printed before each series and before
the Wine table.

warm  For each size, after one run of each program to warm the cache:
      fieldroll /np against the single-threaded floor (bench/floor.cpp),
      which does the same job the tight way and writes the same table
      durably, in a folder of its own; peak memory against the bytes of the
      airport records; whether the floor's Airports.txt equals fieldroll's
      byte for byte (the script fails when it does not); and on the full
      install the system calls of one run of each (all threads; counted by
      perf stat -e raw_syscalls:sys_enter where it can, else by strace -c
      -f, whose slowing of every call starts fieldroll's reading threads),
      in all and per .bgl name, the floor's table write included.
cold  The full install with the page cache dropped before every run (only
      as root, where /proc/sys/vm/drop_caches can be written): fieldroll
      against the parallel floor, which reads with several threads and
      writes nothing. With --disk-reads N (repeatable), the series again
      with the disk that holds the install limited to N reads a second for
      both programs (the kernel's block I/O throttling, as root), as a
      slower disk than the build machine's would answer.
wine  The Windows build under Wine on the quarter install, its output to a
      pipe and to a pseudo-terminal (script -qc), beside the Linux build to
      a pipe (only when the Windows build and Wine are there); then the
      Linux system calls of one run of each per .bgl name (strace -f -c
      around wine, when strace is there): the wineserver is a separate
      process and is not traced, and Wine's start is counted apart (a run
      that prints the help).
library
      The full install, whose scenery.cfg makes fieldroll /library read
      the same files as a default run: fieldroll /np /library against
      fieldroll /np (goal at most 1.05), both tables checked equal; and the
      reading of a scenery.cfg of 2,000 areas (bench/read_library.cpp,
      median of the runs; goal under 5 ms).
inspect
      The full install: fieldroll-inspect (its text report, then --json)
      against fieldroll /np (goal at most 1.4), and the peak memory of each
      (goal under 64 MiB); warm, then with the page cache dropped before
      every run (as root).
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


def run_with_cpu(build, argv, cwd, env, statuses=(0,), enter=None):
    """Runs a program to its end, output discarded; returns (seconds, peak resident KiB, processor seconds).
    enter: called in the child before it starts the program."""
    measured = subprocess.run([os.path.join(build, "bench", "run_measured"), cwd] + argv, env=env,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False, preexec_fn=enter)
    if measured.returncode not in statuses:
        sys.exit(f"{argv[0]} failed with status {measured.returncode}")
    seconds, peak, cpu = measured.stdout.split()
    return float(seconds), int(peak), float(cpu)


def run(build, argv, cwd, env, statuses=(0,)):
    """Runs a program to its end, output discarded; returns (seconds, peak resident KiB)."""
    seconds, peak, _ = run_with_cpu(build, argv, cwd, env, statuses)
    return seconds, peak


def spread(values):
    """The median of `values` with their least and greatest: "1.52 [1.40 1.71]"."""
    return f"{statistics.median(values):.2f} [{min(values):.2f} {max(values):.2f}]"


def load_average():
    """The system's load over the last minute, as uptime shows it."""
    with open("/proc/loadavg") as load:
        return float(load.read().split()[0])


def show_uptime():
    """Prints what uptime says of the machine's load before a series."""
    if shutil.which("uptime") is None:
        print(f"uptime: load average {load_average():.2f}")
        return
    said = subprocess.run(["uptime"], stdout=subprocess.PIPE, check=False).stdout.decode().strip()
    print(f"uptime: {said}")


def system_call_counts(argv, cwd, env):
    """The system calls a run makes, all its threads together (strace -c -f), by name with "total" among them;
    None without strace."""
    if shutil.which("strace") is None:
        return None
    counts = {}
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as summary:
        subprocess.run(["strace", "-c", "-f", "-o", summary.name] + argv, cwd=cwd, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, check=False)
        for line in summary.read().splitlines():
            words = line.split()
            # "% time, seconds, usecs/call, calls, [errors,] name": the calls column.
            numbers = [word for word in words[:-1] if word.isdigit()]
            if len(numbers) >= 2 and not words[0].startswith("%"):
                counts[words[-1]] = int(numbers[1])
    return counts if "total" in counts else None


def counted_by_perf(argv, cwd, env):
    """The system calls a run makes, all its threads together, as the kernel's own tracepoint counts them
    (perf stat -e raw_syscalls:sys_enter); None where perf cannot count them (no perf, or not allowed)."""
    if shutil.which("perf") is None:
        return None
    done = subprocess.run(["perf", "stat", "-x", ",", "-e", "raw_syscalls:sys_enter", "--"] + argv, cwd=cwd, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True,
                          check=False)
    for line in done.stderr.splitlines():
        fields = line.split(",")
        if len(fields) > 2 and fields[2] == "raw_syscalls:sys_enter" and fields[0].isdigit():
            return int(fields[0])
    return None


def system_calls(argv, cwd, env):
    """The number of system calls a run makes, all its threads together, and the tool that counted them: perf where
    it can (it barely slows the calls), else strace (which slows every call, so that fieldroll's reads look as if they
    waited for the disk and its reading threads start); (None, None) without either."""
    counted = counted_by_perf(argv, cwd, env)
    if counted is not None:
        return counted, "perf stat -e raw_syscalls:sys_enter"
    counts = system_call_counts(argv, cwd, env)
    return (counts["total"], "strace -c -f") if counts else (None, None)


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


def tables_equal(first_folder, second_folder):
    """Whether the Airports.txt of the two folders hold the same bytes."""
    with open(os.path.join(first_folder, "Airports.txt"), "rb") as first, \
            open(os.path.join(second_folder, "Airports.txt"), "rb") as second:
        return first.read() == second.read()


def warm(args, build, env):
    """fieldroll against the single-threaded floor, paired, warm; False when their tables differ."""
    print(f"warm cache: fieldroll against the single-threaded floor, which does the same job and writes the same "
          f"table durably; {args.runs} pairs run in turn, the median of the pairs' ratios [least greatest], load: "
          f"the load average as the pairs began; table: the floor's table equal to fieldroll's byte for byte")
    show_uptime()
    print(f"{'size':>8} {'files':>6} {'airports':>8} {'load':>5} | {'fieldroll':>9} {'floor':>7} {'ratio [min max]':>16} | "
          f"{'cpu':>7} {'floor':>7} {'ratio [min max]':>16} | "
          f"{'peak MiB':>8} {'records MiB':>11} {'goal MiB':>8} {'floor MiB':>9} | {'table':>6}")
    all_equal = True
    for name, scale in SIZES:
        root, size = install(build, args.trees, name, scale)
        run_folder = os.path.join(root, "Fieldroll")
        # The floor writes its table in a folder of its own.
        floor_folder = os.path.join(root, "Floor")
        os.makedirs(floor_folder, exist_ok=True)
        programs = (("fieldroll", [os.path.join(build, "fieldroll"), "/np"], run_folder),
                    ("floor", [os.path.join(build, "bench", "floor")] + trees_of(root), floor_folder))

        for _, argv, folder in programs:
            run(build, argv, folder, env)  # warm the cache
        load = load_average()
        times = {"fieldroll": [], "floor": []}
        cpus = {"fieldroll": [], "floor": []}
        peaks = {"fieldroll": 0, "floor": 0}
        for _ in range(args.runs):
            for label, argv, folder in programs:
                elapsed, peak, cpu = run_with_cpu(build, argv, folder, env)
                times[label].append(elapsed)
                cpus[label].append(cpu)
                peaks[label] = max(peaks[label], peak)
        check_table(run_folder, size)
        equal = tables_equal(run_folder, floor_folder)
        all_equal = all_equal and equal

        wall_ratios = [ours / least for ours, least in zip(times["fieldroll"], times["floor"])]
        cpu_ratios = [ours / max(least, 1e-6) for ours, least in zip(cpus["fieldroll"], cpus["floor"])]
        records = size["airports"] * RECORD_BYTES / 2**20
        print(f"{name:>8} {size['facility_files']:>6} {size['airports']:>8} {load:>5.2f} | "
              f"{statistics.median(times['fieldroll']):>8.3f}s {statistics.median(times['floor']):>6.3f}s "
              f"{spread(wall_ratios):>16} | "
              f"{statistics.median(cpus['fieldroll']):>6.3f}s {statistics.median(cpus['floor']):>6.3f}s "
              f"{spread(cpu_ratios):>16} | "
              f"{peaks['fieldroll'] / 1024:>8.1f} {records:>11.1f} {32 + 2 * records:>8.1f} "
              f"{peaks['floor'] / 1024:>9.1f} | {'equal' if equal else 'DIFFER':>6}")
        if name == "full":
            counted = {label: system_calls(argv, folder, env) for label, argv, folder in programs}
            calls = {label: count for label, (count, _) in counted.items()}
            if calls["fieldroll"] is not None and calls["floor"] is not None:
                names = bgl_names(root)
                print(f"{'':>8} system calls ({counted['fieldroll'][1]}): fieldroll {calls['fieldroll']} "
                      f"({calls['fieldroll'] / names:.2f} a .bgl), floor {calls['floor']} "
                      f"({calls['floor'] / names:.2f} a .bgl, its table's write included), over {names} .bgl names")
            else:
                print(f"{'':>8} system calls: skipped (no strace)")
    if not all_equal:
        print("the floor's table differs from fieldroll's: the floor does not do the same job")
    return all_equal


def cold(args, build, env):
    print()
    if not can_drop_caches():
        print(f"cold cache: skipped (the page cache can only be dropped by root, through {DROP_CACHES})")
        return
    print(f"cold cache (page cache dropped before every run): fieldroll against the parallel floor "
          f"({args.threads} threads), goal ratio at most 1.2; {args.cold_runs} pairs run in turn, the median of the "
          f"pairs' ratios [least greatest]")
    show_uptime()
    print(f"{'reads/s':>8} {'files':>6} {'airports':>8} {'load':>5} | {'fieldroll':>9} {'parallel':>8} "
          f"{'ratio [min max]':>16} | {'cpu':>7} {'floor':>7} {'ratio [min max]':>16} | {'peak MiB':>8} "
          f"{'goal MiB':>8}")
    root, size = install(build, args.trees, "full", 1)
    cold_pairs(args, build, env, root, size, None)
    for limit in args.disk_reads:
        with ReadsLimited(root, limit) as limited:
            if limited.why_not:
                print(f"{limit:>8}: skipped ({limited.why_not})")
                continue
            cold_pairs(args, build, env, root, size, limited)


def cold_pairs(args, build, env, root, size, limited):
    """One row of the cold series; `limited`: the ReadsLimited every run is made in, or None."""
    run_folder = os.path.join(root, "Fieldroll")
    fieldroll = [os.path.join(build, "fieldroll"), "/np"]
    floor = [os.path.join(build, "bench", "parallel_floor"), str(args.threads)] + trees_of(root)
    load = load_average()
    times = {"fieldroll": [], "floor": []}
    cpus = {"fieldroll": [], "floor": []}
    peak = 0
    for _ in range(args.cold_runs):
        for label, argv in (("fieldroll", fieldroll), ("floor", floor)):
            drop_caches()
            elapsed, used, cpu = run_with_cpu(build, argv, run_folder, env,
                                              enter=limited.enter if limited else None)
            times[label].append(elapsed)
            cpus[label].append(cpu)
            if label == "fieldroll":
                peak = max(peak, used)
    check_table(run_folder, size)
    wall_ratios = [ours / least for ours, least in zip(times["fieldroll"], times["floor"])]
    cpu_ratios = [ours / max(least, 1e-6) for ours, least in zip(cpus["fieldroll"], cpus["floor"])]
    records = size["airports"] * RECORD_BYTES / 2**20
    reads = str(limited.reads) if limited else "no limit"
    print(f"{reads:>8} {size['facility_files']:>6} {size['airports']:>8} {load:>5.2f} | "
          f"{statistics.median(times['fieldroll']):>8.3f}s {statistics.median(times['floor']):>7.3f}s "
          f"{spread(wall_ratios):>16} | {statistics.median(cpus['fieldroll']):>6.3f}s "
          f"{statistics.median(cpus['floor']):>6.3f}s {spread(cpu_ratios):>16} | {peak / 1024:>8.1f} "
          f"{32 + 2 * records:>8.1f}")


class ReadsLimited:
    """A control group whose processes may ask the disk holding `path` for at most `reads` reads a second, through
    the kernel's block I/O throttling: the cgroup v2 io controller (io.max riops) where it is enabled, else the v1
    blkio controller (blkio.throttle.read_iops_device). Entered by a process through enter(), before it starts the
    program; removed on leaving the with block. why_not says why there is none (not root, no such controller, no
    whole disk under the path)."""

    NAME = "fieldroll-bench"

    def __init__(self, path, reads):
        self.path, self.reads = path, reads
        self.folder, self.procs, self.why_not = None, None, None

    def __enter__(self):
        disk = self.whole_disk(os.stat(self.path).st_dev)
        if disk is None:
            self.why_not = f"no whole disk found under {self.path}"
            return self
        # The unified hierarchy is mounted alone, or beside the v1 controllers in a hybrid set-up.
        unified = next((root for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified")
                        if "io" in self.controllers(root)), None)
        v1 = "/sys/fs/cgroup/blkio"
        try:
            if unified is not None:
                self.folder = os.path.join(unified, self.NAME)
                os.makedirs(self.folder, exist_ok=True)
                self.write(os.path.join(unified, "cgroup.subtree_control"), "+io")
                self.write(os.path.join(self.folder, "io.max"), f"{disk} riops={self.reads}")
            elif os.path.isdir(v1):
                self.folder = os.path.join(v1, self.NAME)
                os.makedirs(self.folder, exist_ok=True)
                self.write(os.path.join(self.folder, "blkio.throttle.read_iops_device"), f"{disk} {self.reads}")
            else:
                self.why_not = "no block I/O controller"
                return self
            self.procs = os.path.join(self.folder, "cgroup.procs")
        except OSError as error:
            self.why_not = f"block I/O throttling: {error.strerror}"
        return self

    def __exit__(self, *exc):
        if self.folder is not None:
            try:
                os.rmdir(self.folder)
            except OSError:
                pass
        return False

    def enter(self):
        self.write(self.procs, str(os.getpid()))

    @staticmethod
    def whole_disk(device):
        """The whole disk holding `device` (a partition's disk), as "MAJOR:MINOR"; None where there is none."""
        node = f"/sys/dev/block/{os.major(device)}:{os.minor(device)}"
        if not os.path.exists(node):
            return None
        if os.path.exists(os.path.join(node, "partition")):
            node = os.path.dirname(os.path.realpath(node))
        return ReadsLimited.read(os.path.join(node, "dev")).strip()

    @staticmethod
    def controllers(root):
        try:
            return ReadsLimited.read(os.path.join(root, "cgroup.controllers")).split()
        except OSError:
            return []

    @staticmethod
    def read(path):
        with open(path) as source:
            return source.read()

    @staticmethod
    def write(path, text):
        with open(path, "w") as sink:
            sink.write(text)


def wine(args, build, env):
    print()
    exe = os.path.join(args.windows_build, "fieldroll.exe") if args.windows_build else ""
    if not exe or not os.path.exists(exe):
        print("under Wine: skipped (no Windows build; run-bench.sh builds one when mingw-w64 and Wine are there)")
        return
    if shutil.which("wine") is None:
        print("under Wine: skipped (no wine)")
        return
    root, size = install(build, args.trees, "quarter", 4)
    run_folder = os.path.join(root, "Fieldroll")
    print(f"under Wine ({size['airports']} airports, warm cache): output to a pipe and to a pseudo-terminal, "
          f"goal terminal at most 3 times the pipe")
    show_uptime()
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
    wine_calls(exe, linux, windows, root, run_folder, env)


def wine_calls(exe, linux, windows, root, run_folder, env):
    """The Linux system calls per .bgl name of the Windows build under Wine, beside the Linux build's."""
    if shutil.which("strace") is None:
        print("system calls: skipped (no strace)")
        return
    # Right after a run, so that the wineserver and Wine's services are
    # running already: they are separate processes, not the traced run's
    # children, and their calls are not counted (each call of the Windows
    # API that goes to the wineserver shows here only as the client's side
    # of it).
    timed(windows, run_folder, env)
    counts = system_call_counts(windows, run_folder, env)
    start = (system_call_counts(["wine", exe, "/?"], run_folder, env) or {}).get("total")
    native = (system_call_counts(linux, run_folder, env) or {}).get("total")
    if counts is None or start is None or native is None:
        print("system calls: skipped (strace gave no count)")
        return
    calls = counts.pop("total")
    names = bgl_names(root)
    most = ", ".join(f"{name} {count / names:.1f}" for name, count in
                     sorted(counts.items(), key=lambda item: -item[1])[:6])
    print(f"system calls (strace -f -c of the wine process and its children; the wineserver is a separate process, "
          f"not traced), over {names} .bgl names:")
    print(f"{'windows, /np':>18}: {calls:>8} ({calls / names:.2f} a .bgl; {(calls - start) / names:.2f} a .bgl beyond "
          f"the {start} of a run that prints its help and ends)")
    print(f"{'':>18}  the most a .bgl: {most}")
    print(f"{'linux, /np':>18}: {native:>8} ({native / names:.2f} a .bgl)")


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
    print(f"fieldroll /library against a default run over the same files (warm cache, {args.runs} pairs run in turn, "
          f"the median of the pairs' ratios [least greatest]), goal ratio at most 1.05; reading a scenery.cfg of "
          f"2,000 areas, goal under 5 ms")
    show_uptime()
    load = load_average()
    times = {"library": [], "default": []}
    cpus = {"library": [], "default": []}
    for _ in range(args.runs):
        for label, argv in (("library", from_library), ("default", default)):
            elapsed, _, cpu = run_with_cpu(build, argv, run_folder, env)
            times[label].append(elapsed)
            cpus[label].append(cpu)
    wall_ratios = [ours / theirs for ours, theirs in zip(times["library"], times["default"])]
    cpu_ratios = [ours / max(theirs, 1e-6) for ours, theirs in zip(cpus["library"], cpus["default"])]
    parse = subprocess.run([os.path.join(build, "bench", "read_library"), str(args.runs), "2000",
                            os.path.join(args.trees, "library-2000")], stdout=subprocess.PIPE, check=True)
    ms, areas, size_bytes = parse.stdout.decode().split()
    print(f"{'files':>6} {'airports':>8} {'load':>5} | {'/library':>9} {'default':>8} {'ratio [min max]':>16} | "
          f"{'cpu':>7} {'default':>7} {'ratio [min max]':>16} | {'areas':>6} {'bytes':>7} {'ms':>6}")
    print(f"{size['facility_files']:>6} {size['airports']:>8} {load:>5.2f} | "
          f"{statistics.median(times['library']):>8.3f}s {statistics.median(times['default']):>7.3f}s "
          f"{spread(wall_ratios):>16} | {statistics.median(cpus['library']):>6.3f}s "
          f"{statistics.median(cpus['default']):>6.3f}s {spread(cpu_ratios):>16} | {areas:>6} {size_bytes:>7} "
          f"{float(ms):>6.2f}")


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
    print("fieldroll-inspect against fieldroll /np on the full install, pairs run in turn, the median of the pairs' "
          "ratios [least greatest], goal ratio at most 1.4 and peak under 64 MiB")
    caches = [("warm", args.runs, None)]
    if can_drop_caches():
        caches.append(("cold", args.cold_runs, drop_caches))
    for cache, runs, before in caches:
        show_uptime()
        print(f"{'cache':>6} {'report':>6} {'pairs':>5} {'load':>5} | {'inspect':>8} {'fieldroll':>9} "
              f"{'ratio [min max]':>16} | {'cpu':>7} {'fieldroll':>9} {'ratio [min max]':>16} | {'peak MiB':>8} "
              f"{'fieldroll':>9}")
        for label, argv in reports:
            load = load_average()
            times = {"inspect": [], "fieldroll": []}
            cpus = {"inspect": [], "fieldroll": []}
            peaks = {"inspect": 0, "fieldroll": 0}
            for _ in range(runs):
                for name, command, statuses in (("inspect", argv, report_statuses), ("fieldroll", fieldroll, (0,))):
                    if before:
                        before()
                    elapsed, used, cpu = run_with_cpu(build, command, run_folder, env, statuses)
                    times[name].append(elapsed)
                    cpus[name].append(cpu)
                    peaks[name] = max(peaks[name], used)
            wall_ratios = [ours / theirs for ours, theirs in zip(times["inspect"], times["fieldroll"])]
            cpu_ratios = [ours / max(theirs, 1e-6) for ours, theirs in zip(cpus["inspect"], cpus["fieldroll"])]
            print(f"{cache:>6} {label:>6} {runs:>5} {load:>5.2f} | {statistics.median(times['inspect']):>7.3f}s "
                  f"{statistics.median(times['fieldroll']):>8.3f}s {spread(wall_ratios):>16} | "
                  f"{statistics.median(cpus['inspect']):>6.3f}s {statistics.median(cpus['fieldroll']):>8.3f}s "
                  f"{spread(cpu_ratios):>16} | {peaks['inspect'] / 1024:>8.1f} {peaks['fieldroll'] / 1024:>9.1f}")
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
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--cold-runs", type=int, default=15)
    parser.add_argument("--wine-runs", type=int, default=3)
    parser.add_argument("--threads", type=int, default=16)
    parser.add_argument("--disk-reads", type=int, action="append", default=[], metavar="N")
    parser.add_argument("--only", choices=("warm", "cold", "wine", "library", "inspect", "hostile"), action="append")
    args = parser.parse_args()
    args.trees = os.path.abspath(args.trees)
    build = os.path.abspath(args.build)
    if args.windows_build:
        args.windows_build = os.path.abspath(args.windows_build)
    env = dict(os.environ, WINEPREFIX=os.path.join(args.trees, "no-wine-prefix"))
    sections = args.only or ["warm", "cold", "wine", "library", "inspect", "hostile"]
    tables_agree = True
    if "warm" in sections:
        tables_agree = warm(args, build, env)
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
    if not tables_agree:
        sys.exit(1)


if __name__ == "__main__":
    main()
