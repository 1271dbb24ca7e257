#!/usr/bin/env python3
"""ovrazip salvage beside Info-ZIP's zip -FF on damaged copies of corpus maps.

Usage: salvage_bench.py OVRAZIP CORPUS_DIR [WORK_DIR]

Each damage kind of tests/support/damaged_maps.py on each map. zip -FF asks
questions on the terminal; it is answered through a pipe ("yes"), stopped
after 20 seconds and its output capped. Printed per case: the entries the
damage left intact, and for each tool the entries its new archive gives back
byte for byte ("good"), the entries it presents that are not the original's
("bad"; read with Python's zipfile, or with 7z where zipfile refuses the
whole archive), which readers accept the archive whole (u unzip -t, 7 7z t, p
Python zipfile, b bsdtar; "-" refused), and its time, with the ratio ours /
theirs (below 1: ours is faster).
"""
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from damaged_maps import READERS, damages, readers_accept  # noqa: E402

MAPS = ("mm15_win_large.mmap", "mm18_win_ziva.mmap", "mm10_win_images.mmap")
ZIP_FF_SECONDS = 20

ovrazip, corpus = sys.argv[1], sys.argv[2]
work = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else "bench-salvage-work")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def ours(damaged, new):
    subprocess.run([ovrazip, "salvage", damaged, new], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def zip_ff(damaged, new):
    # tail reads all zip writes, so zip never meets a closed pipe, and keeps
    # only the last of it.
    script = 'yes | timeout %d zip -FF "$1" --out "$2" 2>&1 | tail -c 2000 >/dev/null' % \
        ZIP_FF_SECONDS
    subprocess.run(["sh", "-c", script, "sh", damaged, new], stdin=subprocess.DEVNULL,
                   timeout=ZIP_FF_SECONDS + 30)


def given_back(path, originals):
    """(good, bad): entries read byte for byte as the original's, and
    entries presented that are not. Read with Python's zipfile, or where it
    refuses the whole archive, with what 7z extracts from it."""
    try:
        with zipfile.ZipFile(path) as z:
            listed = []
            for info in z.infolist():
                try:
                    listed.append((info.filename, z.read(info)))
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
                           open(full, "rb").read()))
    shutil.rmtree(folder, ignore_errors=True)
    return listed


def run(tool, damaged, new, originals):
    if os.path.exists(new):
        os.remove(new)
    start = time.perf_counter()
    tool(damaged, new)
    seconds = time.perf_counter() - start
    good, bad = given_back(new, originals)
    accepted = readers_accept(new)
    marks = "".join(r[0] if accepted[r] else "-" for r in READERS)
    return good, bad, marks, seconds


if shutil.which("zip") is None:
    sys.exit("zip (Info-ZIP) is not installed")
header = "%-22s %-34s %6s | %-22s | %-22s | %s" % (
    "map", "damage", "intact", "ovrazip salvage", "zip -FF", "time ratio")
print("%s\n%s%s" % (header, " " * 66, "good bad readers   s      good bad readers   s"))
totals = {"ours": [0, 0, 0], "zip": [0, 0, 0], "intact": 0}
for name in MAPS:
    pristine = os.path.join(corpus, "mmap", name)
    if not os.path.isfile(pristine):
        print("%s: not in the corpus, left out" % name)
        continue
    with zipfile.ZipFile(pristine) as z:
        originals = {i.filename: z.read(i) for i in z.infolist()}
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
        print("%-22s %-34s %6d | %4d %3d %-7s %6.2f | %4d %3d %-7s %6.2f | %.2f" %
              (name, damage.label, len(damage.intact), a[0], a[1], a[2], a[3], b[0], b[1], b[2],
               b[3], a[3] / b[3] if b[3] > 0 else float("nan")))
print("\nall cases: %d entries intact; ovrazip salvage gave back %d (%d bad), accepted by all "
      "four readers in %d cases; zip -FF gave back %d (%d bad), accepted in %d cases" %
      (totals["intact"], totals["ours"][0], totals["ours"][1], totals["ours"][2],
       totals["zip"][0], totals["zip"][1], totals["zip"][2]))
