#!/usr/bin/env python3
"""ovrazip extract and test beside bsdtar, unzip and 7z, on 1, 2, 4 and all cores.

Usage: extract_bench.py OVRAZIP [WORK_DIR] [RUNS]

- mixed.zip: about 100 MB in 300 files, half text that deflates well, half
  random bytes (half of those deflated, half stored).
- small.zip: 20,000 small deflated files in 200 folders.

For each core count (the last of the cores this script may use, cut to 1,
2, 4 and all by taskset; only all when the run is already pinned),
`ovrazip extract` beside `bsdtar -xf`, `unzip -qo` and `7z x`
into a fresh folder, and `ovrazip test` beside `unzip -tq`; ovrazip gets one
thread per core (--threads). Paired runs: each of
RUNS runs times both sides back to back, both under the same taskset;
printed are the median seconds of each side and the median of the runs'
ratios ovrazip / other (below 1: ovrazip is faster), and with an earlier
build (see bench_support) its figures and new/old.
"""
import os
import shutil
import sys

import bench_support

ovrazip = bench_support.program(sys.argv[1])
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-extract-work")
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5

os.makedirs(work, exist_ok=True)
mixed = os.path.join(work, "mixed.zip")
small = os.path.join(work, "small.zip")


def paired(count, ours, theirs):
    """paired() of both sides under taskset on count cores."""
    pin = bench_support.pin(count)
    return bench_support.paired(runs, (pin + ours[0], ours[1]), (pin + theirs[0], theirs[1]))


def row(count, what, other, result):
    bench_support.row("%2d cores  %s" % (count, what), other, result)


def main():
    if not os.path.exists(mixed):
        bench_support.make_mixed(mixed, 300)
    if not os.path.exists(small):
        bench_support.make_small(small, 200)
    counts = bench_support.core_counts(1, 2, 4)
    print("mixed.zip: 300 files, %.1f MB; small.zip: 20,000 files in 200 folders, %.1f MB; "
          "%d paired runs; %d cores usable" %
          (os.path.getsize(mixed) / 1e6, os.path.getsize(small) / 1e6, runs,
           len(bench_support.usable())))
    ours_out, theirs_out = os.path.join(work, "out-ovrazip"), os.path.join(work, "out-other")
    for count in counts:
        threads = ["--threads", str(count)]
        for what, archive in (("extract 100 MB mixed", mixed), ("extract 20,000 small", small)):
            others = [("bsdtar", ["bsdtar", "-xf", archive, "-C", theirs_out]),
                      ("unzip", ["unzip", "-qo", archive, "-d", theirs_out]),
                      ("7z", ["7z", "x", "-y", "-bd", "-o" + theirs_out, archive])]
            for name, cmd in others:
                if not shutil.which(cmd[0]):
                    print("%s: %s not installed, skipped" % (what, name))
                    continue
                row(count, what, name,
                    paired(count, ([ovrazip, "extract", "-q", archive, ours_out] + threads,
                                   bench_support.fresh(ours_out)),
                           (cmd, bench_support.fresh(theirs_out))))
        for what, archive in (("test 100 MB mixed", mixed), ("test 20,000 small", small)):
            row(count, what, "unzip -t",
                paired(count, ([ovrazip, "test", archive] + threads, None),
                       (["unzip", "-tq", archive], None)))
    shutil.rmtree(ours_out, ignore_errors=True)
    shutil.rmtree(theirs_out, ignore_errors=True)


if __name__ == "__main__":
    main()
