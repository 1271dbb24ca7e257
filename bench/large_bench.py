#!/usr/bin/env python3
"""Times and peak memory of ovrazip beside Info-ZIP on large archives, in
one run: one entry of 4.6 GB zeros (deflated, from a sparse file), 70,000
entries, a classic 2.8 GB archive of stored entries and an entry added
behind 4.5 GB of stored ones. Printed: wall time and maximum resident set
size (GNU time's %e and %M) of each side and the ratios ovrazip / Info-ZIP.
With an emulator (wine) the figures are the emulator's whole process.
With an earlier build (see bench_support) its figures too, and new/old.

Usage: large_bench.py OVRAZIP [WORK_DIR] [EMULATOR...]
"""
import os
import shutil
import subprocess
import sys
import zipfile

import bench_support

ovrazip = bench_support.program(sys.argv[1])
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-large-work")
emulator = sys.argv[3:]
MIB = 1 << 20


def measure(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + cmd, cwd=work, capture_output=True,
                         text=True)
    if out.returncode != 0:
        raise SystemExit("%s failed: %s" % (" ".join(cmd), out.stderr[-300:]))
    seconds, kib = out.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kib)


def row(what, ours, theirs, before=None):
    mine = {}
    for side, cmd in bench_support.builds(emulator + [ovrazip] + ours):
        if before:
            before()
        mine[side] = measure(cmd)
    if before:
        before()
    other_s, other_k = measure(theirs)
    mine_s, mine_k = mine["new"]
    line = ("%-34s ovrazip %7.1f s %8.1f MiB   %-5s %7.1f s %8.1f MiB   ratio %.2f time %.2f memory"
            % (what, mine_s, mine_k / 1024, theirs[0], other_s, other_k / 1024,
               mine_s / max(other_s, 0.01), mine_k / other_k))
    if "old" in mine:
        old_s, old_k = mine["old"]
        line += "   | old %7.1f s %8.1f MiB   new/old %.2f time %.2f memory" % (
            old_s, old_k / 1024, mine_s / max(old_s, 0.01), mine_k / old_k)
    print(line, flush=True)


def remove(*names):
    def go():
        for n in names:
            p = os.path.join(work, n)
            if os.path.isdir(p):
                shutil.rmtree(p)
            elif os.path.exists(p):
                os.remove(p)
    return go


def without(archive, entry):
    """A before() that takes entry out of archive again, so that each build
    adds it anew."""
    def take_out():
        with zipfile.ZipFile(os.path.join(work, archive)) as z:
            there = entry in z.namelist()
        if there:
            subprocess.run([ovrazip, "remove", archive, entry], cwd=work, check=True)
    return take_out


def sparse(name, size):
    with open(os.path.join(work, name), "wb") as f:
        f.truncate(size)


def main():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sparse("zero.bin", 4600 * MIB)
    row("add one 4.6 GB entry (zeros)", ["add", "a.zip", "zero.bin"],
        ["zip", "-q", "z.zip", "zero.bin"], remove("a.zip", "z.zip"))
    row("test one 4.6 GB entry", ["test", "z.zip"], ["unzip", "-tqq", "z.zip"])
    remove("a.zip", "z.zip", "zero.bin")()

    for d in range(70):
        os.makedirs(os.path.join(work, "src", "d%02d" % d))
        for f in range(1000):
            with open(os.path.join(work, "src", "d%02d" % d, "f%03d.txt" % f), "wb") as out:
                out.write(b"%d\n" % f)
    row("add 70,000 files", ["add", "a.zip", "src"], ["zip", "-rq", "z.zip", "src"],
        remove("a.zip", "z.zip"))
    row("list 70,000 entries", ["list", "z.zip"], ["unzip", "-l", "z.zip"])
    row("test 70,000 entries", ["test", "z.zip"], ["unzip", "-tqq", "z.zip"])
    remove("a.zip", "z.zip", "src")()

    parts = ["p%d.bin" % i for i in range(5)]
    for p in parts:
        sparse(p, 900 * MIB)
    subprocess.run(["zip", "-q0", "classic.zip"] + parts[:3], cwd=work, check=True)
    row("test a classic 2.8 GB archive", ["test", "classic.zip"],
        ["unzip", "-tqq", "classic.zip"])
    os.remove(os.path.join(work, "classic.zip"))
    subprocess.run(["zip", "-q0", "big.zip"] + parts, cwd=work, check=True)
    remove(*parts)()
    with open(os.path.join(work, "new.txt"), "wb") as f:
        f.write(b"behind 4 GiB\n")
    shutil.copyfile(os.path.join(work, "big.zip"), os.path.join(work, "big2.zip"))
    row("add behind 4.5 GB of stored data", ["add", "big.zip", "new.txt"],
        ["zip", "-q", "big2.zip", "new.txt"], without("big.zip", "new.txt"))
    row("test 4.5 GB of stored data", ["test", "big.zip"], ["unzip", "-tqq", "big2.zip"])
    shutil.rmtree(work)


main()
