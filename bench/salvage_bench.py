#!/usr/bin/env python3
"""ovrazip salvage beside Info-ZIP's zip -FF on damaged copies of corpus maps.

Usage: salvage_bench.py OVRAZIP CORPUS_DIR [WORK_DIR] [RUNS]

Each damage kind of tests/support/damaged_maps.py on each map. zip -FF asks
questions on the terminal; it is answered through a pipe ("yes"), stopped
after 20 seconds and its output capped. Printed per case: the entries the
damage left intact, and for each tool the entries its new archive gives back
byte for byte ("good"), the entries it presents that are not the original's
("bad"; read with Python's zipfile, or with 7z where zipfile refuses the
whole archive), which readers accept the archive whole (u unzip -t, 7 7z t, p
Python zipfile, b bsdtar; "-" refused), and its time (the median of RUNS
runs; the big archive's of one), with the ratio ours / theirs (below 1: ours is faster), and its peak resident memory. With an
earlier build (see bench_support) a line of its own salvage below, and
new/old of the times.

Last, a damaged archive of 2.8 GB (three stored entries of 900 MiB made
from sparse files and a small one, a 4 KiB sector of the second big entry
overwritten), made in WORK_DIR and removed again; skipped where the disk
has too little room.
"""
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from damaged_maps import READERS, damages, readers_accept  # noqa: E402

import bench_support  # noqa: E402

MAPS = ("mm15_win_large.mmap", "mm18_win_ziva.mmap", "mm10_win_images.mmap")
ZIP_FF_SECONDS = 20
BIG_SECONDS = 300
MIB = 1 << 20

ovrazip, corpus = bench_support.program(sys.argv[1]), sys.argv[2]
work = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else "bench-salvage-work")
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def peak_mib(cmd, seconds):
    """Runs cmd; the peak resident memory of it and the processes it
    waited for, in MiB, as GNU time measures it (a small process of its
    own, so none of ours is counted)."""
    report = os.path.join(work, "peak")
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + cmd,
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        p.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return float("nan")
    with open(report) as f:
        return int(f.read().split()[-1]) / 1024


def salvage(program):
    def run_it(damaged, new, seconds=300):
        return peak_mib([program, "salvage", damaged, new], seconds)
    return run_it


# Ours of each build measured, the earlier first.
OURS = [(side, salvage(cmd[0])) for side, cmd in bench_support.builds([ovrazip])]
ours = OURS[-1][1]


def zip_ff(damaged, new, seconds=ZIP_FF_SECONDS):
    # tail reads all zip writes, so zip never meets a closed pipe, and keeps
    # only the last of it.
    script = 'yes | timeout %d zip -FF "$1" --out "$2" 2>&1 | tail -c 2000 >/dev/null' % seconds
    return peak_mib(["sh", "-c", script, "sh", damaged, new], seconds + 30)


def digest(f):
    h = hashlib.sha256()
    for piece in iter(lambda: f.read(16 * MIB), b""):
        h.update(piece)
    return h.digest()


def digests(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: digest(z.open(i)) for i in z.infolist()}


def given_back(path, originals):
    """(good, bad): entries read byte for byte as the original's, and
    entries presented that are not. Read with Python's zipfile, or where it
    refuses the whole archive, with what 7z extracts from it."""
    try:
        with zipfile.ZipFile(path) as z:
            listed = []
            for info in z.infolist():
                try:
                    listed.append((info.filename, digest(z.open(info))))
                except Exception:
                    listed.append((info.filename, None))  # listed, but its data does not read
    except Exception:
        listed = extracted_by_7z(path)
    good = sum(1 for name, data in listed if data is not None and originals.get(name) == data)
    return good, len(listed) - good


def extracted_by_7z(path):
    folder = path + ".7z-out"
    shutil.rmtree(folder, ignore_errors=True)
    subprocess.run(["7z", "x", "-y", "-o" + folder, path], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    listed = []
    for root, _, files in os.walk(folder):
        for f in files:
            full = os.path.join(root, f)
            listed.append((os.path.relpath(full, folder).replace(os.sep, "/"),
                           digest(open(full, "rb"))))
    shutil.rmtree(folder, ignore_errors=True)
    return listed


def run(tool, damaged, new, originals, *limit):
    took = []
    for _ in range(1 if limit else runs):
        if os.path.exists(new):
            os.remove(new)
        start = time.perf_counter()
        peak = tool(damaged, new, *limit)
        took.append(time.perf_counter() - start)
    seconds = statistics.median(took)
    good, bad = given_back(new, originals)
    accepted = readers_accept(new)
    marks = "".join(r[0] if accepted[r] else "-" for r in READERS)
    return good, bad, marks, seconds, peak


def row(name, label, intact, a, b):
    print("%-22s %-34s %6d | %4d %3d %-7s %6.2f %6.0f | %4d %3d %-7s %6.2f %6.0f | %.2f" %
          (name, label, intact, *a, *b, a[3] / b[3] if b[3] > 0 else float("nan")), flush=True)


def old_row(damaged, new, originals, a, *limit):
    """The earlier build's salvage of the same case, below ours, with new/old."""
    if len(OURS) > 1:
        old = run(OURS[0][1], damaged, new, originals, *limit)
        print("%-22s %-34s %6s | %4d %3d %-7s %6.2f %6.0f | new/old %.2f time" %
              ("", "  (old build)", "", *old, a[3] / old[3] if old[3] > 0 else float("nan")))


def damaged_big_archive():
    """The 2.8 GB archive, its original entries' digests and those intact;
    None where the disk has too little room."""
    if shutil.disk_usage(work).free < 7 << 30:
        return None
    names = ["big%d.bin" % i for i in range(3)]
    for n in names:
        with open(os.path.join(work, n), "wb") as f:
            f.truncate(900 * MIB)
    with open(os.path.join(work, "last.txt"), "wb") as f:
        f.write(b"the last entry\n")
    subprocess.run(["zip", "-q0", "big.zip"] + names + ["last.txt"], cwd=work, check=True)
    for n in names + ["last.txt"]:
        os.remove(os.path.join(work, n))
    path = os.path.join(work, "big.zip")
    originals = digests(path)
    with zipfile.ZipFile(path) as z:
        sector = z.getinfo("big1.bin").header_offset + 450 * MIB
    with open(path, "r+b") as f:
        f.seek(sector)
        f.write(os.urandom(4096))
    return path, originals, len(originals) - 1


if shutil.which("zip") is None:
    sys.exit("zip (Info-ZIP) is not installed")
if not os.path.exists("/usr/bin/time"):
    sys.exit("GNU time (/usr/bin/time) is not installed")
header = "%-22s %-34s %6s | %-22s | %-22s | %s" % (
    "map", "damage", "intact", "ovrazip salvage", "zip -FF", "time ratio")
print("%s\n%s%s" % (header, " " * 66,
                    "good bad readers   s    MiB   good bad readers   s    MiB"))
totals = {"ours": [0, 0, 0], "zip": [0, 0, 0], "intact": 0}
for name in MAPS:
    pristine = os.path.join(corpus, "mmap", name)
    if not os.path.isfile(pristine):
        print("%s: not in the corpus, left out" % name)
        continue
    originals = digests(pristine)
    for i, damage in enumerate(damages(pristine)):
        damaged = os.path.join(work, "%s-%d.mmap" % (name[:4], i))
        with open(damaged, "wb") as f:
            f.write(damage.data)
        a = run(ours, damaged, damaged + ".ovrazip.zip", originals)
        b = run(zip_ff, damaged, damaged + ".zipff.zip", originals)
        for key, r in (("ours", a), ("zip", b)):
            totals[key][0] += r[0]
            totals[key][1] += r[1]
            totals[key][2] += r[2] == "u7pb"
        totals["intact"] += len(damage.intact)
        row(name, damage.label, len(damage.intact), a, b)
        old_row(damaged, damaged + ".old.zip", originals, a)
big = damaged_big_archive()
if big is None:
    print("2.8 GB archive: too little room in %s, left out" % work)
else:
    path, originals, intact = big
    a = run(ours, path, path + ".ovrazip.zip", originals, BIG_SECONDS)
    b = run(zip_ff, path, path + ".zipff.zip", originals, BIG_SECONDS)
    row("big.zip (2.8 GB)", "a 4 KiB sector in an entry", intact, a, b)
    old_row(path, path + ".old.zip", originals, a, BIG_SECONDS)
shutil.rmtree(work, ignore_errors=True)
print("\nall cases: %d entries intact; ovrazip salvage gave back %d (%d bad), accepted by all "
      "four readers in %d cases; zip -FF gave back %d (%d bad), accepted in %d cases" %
      (totals["intact"], totals["ours"][0], totals["ours"][1], totals["ours"][2],
       totals["zip"][0], totals["zip"][1], totals["zip"][2]))
