#!/usr/bin/env python3
"""Times fieldroll /library and fieldroll-inspect on Scenery Libraries built
to cost them dear, beside a default run of the same install.

Each install holds one facility file in the facility database tree; what
differs is its scenery.cfg and the folders it names:

missing     10,000 active areas over 5,000 add-on folders of the same
            parent: every other area names a folder that is not there.
one-folder  1,000 active areas that all name one add-on folder, whose
            scenery folder holds 10,000 files.
long-60m    5,000 areas whose fields (Title, Local, Remote and three others)
            are 2 KiB each, a 62 MB scenery.cfg (under the 64 MiB a Scenery
            Library may have): read in full.
long-245m   5,000 areas of 8 KiB fields, a 245 MB scenery.cfg: larger than
            any Scenery Library, refused.

For each, the wall time and peak memory of fieldroll /np /library, of
fieldroll-inspect (its text report) and of fieldroll /np (the default run,
which does not read scenery.cfg), the median of the runs. The goal: the
first two within a few times the default run, and under 64 MiB beside the
scenery.cfg's bytes. A program that takes longer than --timeout seconds is
stopped and shown as "> N s".

The generator is this file's own: the installs are laid out once, in
--trees (a marker file tells an install laid out by this version).
"""
import argparse
import os
import statistics
import subprocess
import sys

MARKER = "library-scale-1"
FACILITY = ("facility SCENEDB/AFDFILES/SCENERY/World/scenery/APT.BGL\n"
            "  airport KSEA 47.449 -122.309 131\n")


def write_library(path, areas):
    """Writes scenery.cfg from (number, title, local, active, layer, extra) tuples, CR LF line ends."""
    with open(path, "wb") as out:
        out.write(b"[General]\r\nTitle=FS2002 World Scenery\r\nDescription=FS2002 Scenery Data\r\n\r\n")
        for number, title, local, active, layer, extra in areas:
            out.write(b"[Area.%03d]\r\nTitle=%s\r\nLocal=%s\r\n" % (number, title, local))
            for key, value in extra:
                out.write(b"%s=%s\r\n" % (key, value))
            out.write(b"Layer=%d\r\nActive=%s\r\nRequired=FALSE\r\n\r\n" % (layer, b"TRUE" if active else b"FALSE"))


def lay_out(build, root, shape):
    """Lays out one install of `shape` under `root` (once)."""
    marker = os.path.join(root, MARKER)
    if os.path.exists(marker):
        return
    subprocess.run(["rm", "-rf", root], check=True)
    subprocess.run([os.path.join(build, "tools", "make_scenery"), root, "-"], input=FACILITY.encode(), check=True)
    addons = os.path.join(root, "Addon Scenery")
    cfg = os.path.join(root, "scenery.cfg")
    if shape == "missing":
        for i in range(5000):
            os.makedirs(os.path.join(addons, "Pack%04d" % i, "scenery"))
        areas = []
        for i in range(10000):
            local = b"Addon Scenery\\Pack%04d" % (i // 2) if i % 2 == 0 else b"Addon Scenery\\Gone%04d" % i
            areas.append((i + 1, b"Area %d" % i, local, True, i + 1, ()))
        write_library(cfg, areas)
    elif shape == "one-folder":
        scenery = os.path.join(addons, "Big", "scenery")
        os.makedirs(scenery)
        for i in range(10000):
            open(os.path.join(scenery, "file%05d.txt" % i), "wb").close()
        write_library(cfg, [(i + 1, b"Big %d" % i, b"Addon Scenery\\Big", True, i + 1, ()) for i in range(1000)])
    else:
        field = 2048 if shape == "long-60m" else 8000
        fill = b"x" * field
        # Title, Local and Remote are kept, the others passed over.
        extra = tuple((key, fill) for key in (b"Remote", b"Texture", b"Description", b"Notes"))
        write_library(cfg, [(i + 1, fill, b"Addon Scenery\\L%04d" % i + fill, True, i + 1, extra)
                            for i in range(5000)])
    os.makedirs(os.path.join(root, "Fieldroll"), exist_ok=True)
    open(marker, "w").close()


def run(build, argv, cwd, timeout):
    """(seconds, peak KiB, status) of one run, or None when it took longer than `timeout`."""
    try:
        measured = subprocess.run([os.path.join(build, "bench", "run_measured"), cwd] + argv,
                                  stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    seconds, peak = measured.stdout.split()
    return float(seconds), int(peak), measured.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/linux")
    parser.add_argument("--programs", help="folder of the fieldroll and fieldroll-inspect to time (default: --build)")
    parser.add_argument("--trees", default="build/bench")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--shape", choices=("missing", "one-folder", "long-60m", "long-245m"), action="append")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    programs = os.path.abspath(args.programs or args.build)
    shapes = args.shape or ["missing", "one-folder", "long-60m", "long-245m"]
    print("Scenery Libraries built to cost dear: median wall time, peak memory, exit status")
    print(f"{'library':>11} {'cfg MB':>7} | {'program':>18} | {'seconds':>9} {'peak MiB':>9} {'status':>6}")
    for shape in shapes:
        root = os.path.join(os.path.abspath(args.trees), "library-" + shape)
        lay_out(build, root, shape)
        megabytes = os.path.getsize(os.path.join(root, "scenery.cfg")) / 1e6
        run_folder = os.path.join(root, "Fieldroll")
        for label, argv in (("fieldroll /library", [os.path.join(programs, "fieldroll"), "/np", "/library"]),
                            ("fieldroll-inspect", [os.path.join(programs, "fieldroll-inspect")]),
                            ("fieldroll", [os.path.join(programs, "fieldroll"), "/np"])):
            results = []
            for _ in range(args.runs):
                result = run(build, argv, run_folder, args.timeout)
                if result is None:
                    break
                results.append(result)
            if len(results) < args.runs:
                print(f"{shape:>11} {megabytes:>7.1f} | {label:>18} | {'> %d s' % args.timeout:>9} {'':>9} {'':>6}")
            else:
                print(f"{shape:>11} {megabytes:>7.1f} | {label:>18} | {statistics.median(r[0] for r in results):>8.3f}s "
                      f"{max(r[1] for r in results) / 1024:>9.1f} {results[-1][2]:>6}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
