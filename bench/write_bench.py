#!/usr/bin/env python3
"""ovrazip writing beside Info-ZIP's zip on the same trees, in one run.

Usage: write_bench.py OVRAZIP [WORK_DIR] [RUNS]

- small/: 2,500 / 10,000 / 20,000 small text files in folders of 100;
  `ovrazip add` (FastSave, maximum compression) beside `zip -r -q -9`, and how
  the add scales from 2,500 to 20,000 files (8 would be linear).
- mixed/: about 200 MB: text, random bytes and runs of zeros; the same pair.
- `ovrazip remove` of the first entry of a 200 MB archive (mixed/ stored
  without compression), in place (FastSave), beside `zip -d` on a copy of the
  same archive.
- text.txt: 200 MB of words; `ovrazip add --level maximum --threads N`
  beside `pigz -9 -p N` then `sync` of its output, N the usable cores; also
  the CPU time and the output size of each.

Paired runs: each of RUNS runs times both sides back to back; printed are the
median seconds of each side and the median of the runs' ratios ovrazip / zip
(below 1: ovrazip is faster), with the cores the run may use (run the whole
script under `taskset -c 0,1` for 2 cores), and with an earlier build (see
bench_support) its figures and new/old. With strace at hand, also the write
calls of one add to an archive of 10,000 entries.
"""
import os
import random
import shutil
import subprocess
import sys

import bench_support

ovrazip = bench_support.program(sys.argv[1])
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "bench-write-work")
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
MB = 1024 * 1024
TEXT_SIZE = 200 * MB
gone = bench_support.gone


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_small(root, count):
    if os.path.isdir(root):
        return
    rng = random.Random(count)
    words = [b"topic", b"branch", b"note", b"marker", b"link", b"image", b"callout", b"map"]
    for i in range(count):
        text = b" ".join(rng.choice(words) for _ in range(rng.randint(20, 300)))
        write(os.path.join(root + ".part", "dir%03d" % (i // 100), "file%05d.txt" % i), text)
    os.replace(root + ".part", root)


def make_mixed(root):
    if os.path.isdir(root):
        return
    rng = random.Random(200)
    words = [b"<ap:Topic>", b"</ap:Topic>", b"PlainText=", b"\"idea\"", b"note", b"\r\n"]
    part = root + ".part"
    for i in range(60):  # 60 x 1.5 MB of text
        text = b" ".join(rng.choice(words) for _ in range(int(1.5 * MB / 7)))
        write(os.path.join(part, "text", "doc%02d.xml" % i), text[:int(1.5 * MB)])
    for i in range(40):  # 40 x 2 MB of random bytes
        write(os.path.join(part, "bin", "blob%02d.bin" % i), rng.randbytes(2 * MB))
    for i in range(10):  # 10 x 3 MB, mostly zeros
        data = bytearray(3 * MB)
        for _ in range(200):
            at = rng.randrange(len(data) - 64)
            data[at:at + 64] = rng.randbytes(64)
        write(os.path.join(part, "sparse", "image%02d.raw" % i), bytes(data))
    os.replace(part, root)


def make_text(path):
    """200 MB of words, about half of it left after deflating."""
    if os.path.exists(path):
        return
    rng = random.Random(9)
    letters = "abcdefghijklmnopqrstuvwxyz"
    vocabulary = ["".join(rng.choices(letters, k=rng.randint(2, 9))) for _ in range(30000)]
    with open(path + ".part", "wb") as f:
        while f.tell() < TEXT_SIZE:
            f.write(" ".join(rng.choices(vocabulary, k=100000)).encode() + b"\n")
        f.truncate(TEXT_SIZE)
    os.replace(path + ".part", path)


def tree_size(root):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs)


def copied(source, target):
    def copy():
        shutil.copyfile(source, target)
    return copy


def add_pair(what, tree):
    """Both tools pack the tree, given by its name, from the work folder."""
    ours, theirs = os.path.join(work, "ours.zip"), os.path.join(work, "theirs.zip")
    result = bench_support.paired(runs, ([ovrazip, "add", ours, tree], gone(ours)),
                                  (["zip", "-r", "-q", "-9", theirs, tree], gone(theirs)), cwd=work)
    bench_support.row(what, "zip", result)
    return result


def pigz_pair():
    """The parallel deflate at level 9 on every usable core beside pigz, whose
    time includes syncing what it wrote (ours syncs on its own)."""
    cores = len(os.sched_getaffinity(0))
    ours, theirs = os.path.join(work, "text.zip"), os.path.join(work, "text.txt.gz")
    ours_cmd = [ovrazip, "add", ours, "text.txt", "--level", "maximum", "--threads", str(cores)]
    result = bench_support.paired(
        runs, (ours_cmd, gone(ours)),
        (["sh", "-c", 'pigz -9 -p %d -c text.txt > "$0" && sync "$0"' % cores, theirs],
         gone(theirs)),
        cwd=work)
    bench_support.row("add 200 MB text, level 9, %d threads" % cores, "pigz", result)
    if bench_support.BASELINE:  # the last add may have been the earlier build's
        gone(ours)()
        subprocess.run(ours_cmd, cwd=work, check=True, stdout=subprocess.DEVNULL)
    print("  CPU ovrazip %.3f s (%.1f cores busy), pigz %.3f s (%.1f); CPU ratio %.2f; "
          "sizes ovrazip %.2f MB, pigz %.2f MB" %
          (result.new_cpu, result.new_cpu / result.new, result.theirs_cpu,
           result.theirs_cpu / result.theirs, result.new_cpu / result.theirs_cpu,
           os.path.getsize(ours) / 1e6, os.path.getsize(theirs) / 1e6), flush=True)


def write_calls(cmd, cwd):
    out = os.path.join(work, "strace.txt")
    p = subprocess.run(["strace", "-f", "-c", "-e", "trace=write,pwrite64", "-o", out] + cmd,
                       cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if p.returncode != 0:
        return None
    calls = 0
    with open(out) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in ("write", "pwrite64"):
                calls += int(parts[3])
    return calls


def main():
    os.makedirs(work, exist_ok=True)
    counts = (2500, 10000, 20000)
    for count in counts:
        make_small(os.path.join(work, "small%d" % count), count)
    make_mixed(os.path.join(work, "mixed"))
    make_text(os.path.join(work, "text.txt"))
    print("small trees of 2,500 / 10,000 / 20,000 files; mixed: %.1f MB; %d paired runs, "
          "%d cores" % (tree_size(os.path.join(work, "mixed")) / 1e6, runs,
                        len(os.sched_getaffinity(0))))

    small = {count: add_pair("add a tree of %d small files" % count, "small%d" % count)
             for count in counts}
    add_pair("add a tree of 200 MB mixed data", "mixed")
    scale = {side: getattr(small[20000], side) / getattr(small[2500], side)
             for side in ("old", "new") if getattr(small[2500], side) is not None}
    print("add of 20,000 files / add of 2,500 files (8 is linear): " +
          ", ".join("%s %.2f" % item for item in scale.items()))

    # Removal of the first entry of a 200 MB archive, in place: the tree
    # stored without compression, so that the archive keeps its size.
    big = os.path.join(work, "big.zip")
    gone(big)()
    subprocess.run([ovrazip, "add", big, "mixed", "--level", "none"], cwd=work, check=True)
    first = subprocess.run([ovrazip, "list", big], capture_output=True, check=True)
    first = first.stdout.split(b"\n", 1)[0].split(b"\t")[-1].decode()
    victim, other = os.path.join(work, "victim.zip"), os.path.join(work, "other.zip")
    bench_support.row("remove the first entry of %.0f MB" % (os.path.getsize(big) / 1e6), "zip -d",
                      bench_support.paired(runs, ([ovrazip, "remove", victim, first],
                                                  copied(big, victim)),
                                           (["zip", "-q", "-d", other, first], copied(big, other))))
    pigz_pair()

    if shutil.which("strace"):
        # One more file into an archive of 10,000 entries: the directory
        # rewrite goes out in buffer-sized writes, not one per record.
        write(os.path.join(work, "one.txt"), b"one more\n")
        for side, cmd in bench_support.builds([ovrazip]):
            ours = os.path.join(work, "scale.zip")
            gone(ours)()
            subprocess.run(cmd + ["add", ours, "small10000"], cwd=work, check=True)
            calls = write_calls(cmd + ["add", ours, "one.txt"], work)
            if calls is not None:
                print("write calls of one add to 10,000 entries, %s: %d (archive %.1f MB)" %
                      (side, calls, os.path.getsize(ours) / 1e6))
    for name in os.listdir(work):
        if name.endswith((".zip", ".gz")):
            os.remove(os.path.join(work, name))


if __name__ == "__main__":
    main()
