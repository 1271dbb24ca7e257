#!/usr/bin/env python3
"""Peak memory of ovrazip beside Info-ZIP's unzip on 1 GiB entries, in one run.

Usage: memory_bench.py OVRAZIP [WORK_DIR] [EMULATOR...]

- stored.zip: one stored entry of 1 GiB;
- deflated.zip: one deflated entry of 1 GiB (text, about 1:7);
- several.zip: 16 deflated entries of 64 MiB, which ovrazip unpacks on all
  cores at once;
- bzip2.zip, zstd.zip: the 1 GiB entry packed by bzip2 (Python's) and by
  Zstandard (ovrazip add --method zstd; unzip reads no Zstandard).
`ovrazip test` beside `unzip -tqq`, `ovrazip extract` beside `unzip -qo`.
Printed: the maximum resident set size of each side (GNU time's %M) and the
ratio ovrazip / unzip. With an emulator (wine) the figure is the emulator's
whole process and unzip is left out.

With TESSALY_FIX naming tessaly-fix, the repair too: maps of one 1 GiB entry
and of two 600 MiB entries (zeros, so the maps are small; the repair unpacks
them into the temporary folder), each peak beside the piece a thread may
hold (data up to 64 MiB is packed whole) times the threads.
With an earlier build (see bench_support) its peaks too, and new/old.
"""
import os
import shutil
import subprocess
import sys
import zipfile

import bench_support

ovrazip = bench_support.program(sys.argv[1])
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-memory-work")
emulator = sys.argv[3:]
GIB = 1 << 30
os.makedirs(work, exist_ok=True)


def make(name, method, entries=1):
    path = os.path.join(work, name)
    if os.path.exists(path):
        return path
    line = b"".join(b"%07d some text of a map topic, repeated\n" % i for i in range(4096))
    size = (GIB - 1) // entries
    if method == "zstd":
        plain = os.path.join(work, "big00.bin")
        with zipfile.ZipFile(make("stored.zip", zipfile.ZIP_STORED)) as z:
            z.extract("big00.bin", work)
        subprocess.run(emulator + [ovrazip, "add", path + ".part", "big00.bin", "--method", "zstd"],
                       cwd=work, check=True)
        os.remove(plain)
        os.replace(path + ".part", path)
        return path
    with zipfile.ZipFile(path + ".part", "w", method, compresslevel=1) as z:
        for entry in range(entries):
            with z.open("big%02d.bin" % entry, "w", force_zip64=False) as f:
                written = 0
                while written < size:
                    piece = line[: size - written]
                    f.write(piece)
                    written += len(piece)
    os.replace(path + ".part", path)
    return path


def peak_kib(cmd, cwd, required=True):
    """The peak resident size of cmd; None when it fails and need not pass
    (an earlier build that lacks a method)."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd,
                         capture_output=True, text=True)
    if out.returncode != 0 and not required:
        return None
    if out.returncode != 0:
        raise SystemExit("%s failed: %s" % (" ".join(cmd), out.stderr[-300:]))
    return int(out.stderr.strip().splitlines()[-1])


PIECE_MIB = 64


def make_map(name, entries, size):
    path = os.path.join(work, name)
    if os.path.exists(path):
        return path
    zero = bytes(1 << 20)
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("Document.xml", '<ap:Map><ap:DocumentPath DocumentPath="C:\\x.mmap"/></ap:Map>')
        for entry in range(entries):
            with z.open("bin/big%d.bin" % entry, "w", force_zip64=True) as f:
                for _ in range(size >> 20):
                    f.write(zero)
    os.replace(path + ".part", path)
    return path


def repairs(fix):
    cores = len(os.sched_getaffinity(0))
    for name, entries, size, options, threads in (
            ("one-gib.mmap", 1, GIB, [], 1),
            ("one-gib.mmap", 1, GIB, [], cores),
            ("two-600mib.mmap", 2, 600 << 20, [], 2),
            ("one-gib.mmap", 1, GIB, ["--keep-entries"], cores)):
        source = make_map(name, entries, size)
        target = os.path.join(work, "repaired.mmap")
        peaks = []
        for side, cmd in bench_support.builds(
                emulator + [fix, "--force", "--threads", str(threads)] + options + [target]):
            shutil.copyfile(source, target)
            peaks.append("%s %8.1f MiB" % (side, peak_kib(cmd, work) / 1024))
            for leftover in (target, target + ".bak"):
                os.remove(leftover)
        print("%-15s repair %-14s peak %s   %d MiB x %2d threads = %6d MiB" %
              (name, " ".join(options) or "(default)", ", ".join(peaks), PIECE_MIB, threads,
               PIECE_MIB * threads), flush=True)


def main():
    for name, method, entries in (("stored.zip", zipfile.ZIP_STORED, 1),
                                  ("deflated.zip", zipfile.ZIP_DEFLATED, 1),
                                  ("several.zip", zipfile.ZIP_DEFLATED, 16),
                                  ("bzip2.zip", zipfile.ZIP_BZIP2, 1), ("zstd.zip", "zstd", 1)):
        archive = make(name, method, entries)
        out = os.path.join(work, "out")
        for what, ours, theirs in (
                ("test", ["test", archive], ["unzip", "-tqq", archive]),
                ("extract", ["extract", archive, out], ["unzip", "-qo", archive, "-d", out])):
            peaks = {}
            for side, cmd in bench_support.builds(emulator + [ovrazip] + ours):
                shutil.rmtree(out, ignore_errors=True)
                peaks[side] = peak_kib(cmd, work, required=side == "new")
            mine = peaks["new"]
            line = "%-13s %-8s ovrazip %8.1f MiB (%d cores)" % (name, what, mine / 1024,
                                                               len(os.sched_getaffinity(0)))
            if "old" in peaks and peaks["old"] is None:
                line += "   old cannot read it"
            elif "old" in peaks:
                line += "   old %8.1f MiB, new/old %.2f" % (peaks["old"] / 1024,
                                                              mine / peaks["old"])
            if not emulator and method != "zstd":
                shutil.rmtree(out, ignore_errors=True)
                other = peak_kib(theirs, work)
                line += "   unzip %8.1f MiB   ratio %.2f" % (other / 1024, mine / other)
            print(line, flush=True)
        shutil.rmtree(out, ignore_errors=True)
    if os.environ.get("TESSALY_FIX"):
        repairs(bench_support.program(os.environ["TESSALY_FIX"]))


main()
