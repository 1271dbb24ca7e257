#!/usr/bin/env python3
"""ovrazip beside unzip, 7z and bsdtar on the same archives, in one run.

Usage: read_bench.py OVRAZIP [WORK_DIR] [RUNS]

- many.zip: 20,000 small deflated entries; `ovrazip list` beside `unzip -l`
  (opening and reading the directory is nearly all of the work).
- mixed.zip: about 100 MB, half text (deflated), half random bytes (part
  deflated, part stored); `ovrazip extract` beside `unzip -qo`, `7z x` and
  `bsdtar -xf` into a fresh folder.

Paired runs: each of RUNS runs times both sides back to back; printed are the
median seconds of each side and the median of the runs' ratios ovrazip / other
(below 1: ovrazip is faster), with the cores the run may use (run the whole
script under `taskset -c 0,1` for 2 cores), and with an earlier build (see
bench_support) its figures and new/old. When strace is there, also the
read and seek system calls each side makes to list many.zip.
"""
import os
import shutil
import subprocess
import sys

import bench_support

ovrazip = bench_support.program(sys.argv[1])
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-read-work")
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5

os.makedirs(work, exist_ok=True)
many = os.path.join(work, "many.zip")
mixed = os.path.join(work, "mixed.zip")


def make_many():
    bench_support.make_small(many, 40)


def make_mixed():
    bench_support.make_mixed(mixed, 80)


def paired(ours, theirs):
    return bench_support.paired(runs, ours, theirs)


fresh = bench_support.fresh
row = bench_support.row


def syscalls(cmd):
    """read/pread and seek calls of one run, from strace -c."""
    out = os.path.join(work, "strace.txt")
    p = subprocess.run(["strace", "-f", "-c", "-e", "trace=read,pread64,lseek,_llseek", "-o",
                        out] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        return None
    counts = {}
    with open(out) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in ("read", "pread64", "lseek", "_llseek"):
                counts[parts[-1]] = int(parts[3])
    return counts


def main():
    if not os.path.exists(many):
        make_many()
    if not os.path.exists(mixed):
        make_mixed()
    print("many.zip: %d entries, %.1f MB; mixed.zip: %.1f MB; %d paired runs, %d cores" %
          (20000, os.path.getsize(many) / 1e6, os.path.getsize(mixed) / 1e6, runs,
           len(os.sched_getaffinity(0))))
    row("open and list 20,000 entries", "unzip",
        paired(([ovrazip, "list", many], None), (["unzip", "-l", many], None)))
    ours_out, theirs_out = os.path.join(work, "out-ovrazip"), os.path.join(work, "out-other")
    others = [("unzip", ["unzip", "-qo", mixed, "-d", theirs_out]),
              ("7z", ["7z", "x", "-y", "-bd", "-o" + theirs_out, mixed]),
              ("bsdtar", ["bsdtar", "-xf", mixed, "-C", theirs_out])]
    for name, cmd in others:
        if not shutil.which(cmd[0]):
            print("extract 100 MB mixed: %s not installed, skipped" % name)
            continue
        row("extract 100 MB mixed", name,
            paired(([ovrazip, "extract", mixed, ours_out], fresh(ours_out)),
                   (cmd, fresh(theirs_out))))
    if shutil.which("strace"):
        unzip = [("unzip", ["unzip", "-l", many])]
        for side, cmd in bench_support.builds([ovrazip, "list", many]) + unzip:
            counts = syscalls(cmd)
            if counts is not None:
                print("system calls to list many.zip, %-6s %s" % (side + ":", counts))
    shutil.rmtree(ours_out, ignore_errors=True)
    shutil.rmtree(theirs_out, ignore_errors=True)


if __name__ == "__main__":
    main()
