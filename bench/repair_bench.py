#!/usr/bin/env python3
"""tessaly-fix beside the routes a user could take instead, in one run.

Usage: repair_bench.py TESSALY_FIX BENCH_REPAIR_FLOOR [WORK_DIR] [RUNS] [CORPUS_DIR]

Inputs:
- a generated map of about 46 MB: a 5 MB Document.xml, xsd/ and 200 binary
  entries in bin/, images (400 KiB, incompressible) stored, other data
  (100 KiB, partly compressible) deflated;
- the corpus batch: every map in CORPUS_DIR/mmap that has a Document.xml,
  all repaired by one tessaly-fix command (each route takes them one after
  another); skipped with a reason when the corpus is absent.

Routes: tessaly-fix (the default rebuilding repair and --keep-entries);
Info-ZIP's update of the one entry (unzip Document.xml, sed, copy the map to
.bak, `zip -9 map Document.xml`); a Python zipfile rewrite of every entry;
the manual route (unzip, sed, zip -r -9).

At 1, 2, 4 and all cores (taskset; CORES=2,8 picks others), each of RUNS
paired runs times every route back to back on fresh copies (on disk);
printed are the median seconds of each route and the median of the runs'
ratios tessaly-fix / route (below 1: tessaly-fix is faster), with the
targets for 8 or more cores and for 2. With an earlier build (see
bench_support) its tessaly-fix runs too: its times, new/old and its ratios.
"""
import glob
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

import bench_support

tessaly_fix, floor = bench_support.program(sys.argv[1]), os.path.abspath(sys.argv[2])
work = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else "bench-repair-work")
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
corpus = sys.argv[5] if len(sys.argv) > 5 else ""

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), XDG_DATA_HOME=os.path.join(work, "xdg"))
os.makedirs(env["TMPDIR"])
master = os.path.join(work, "master", "big.mmap")
os.makedirs(os.path.dirname(master))


def document(size):
    rng = random.Random(1)
    words = ["topic", "Projekt", "\u8bb0\u5f55", "meeting", "Ziel", "note", "idea", "review"]
    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="no"?>\r\n<ap:Map>']
    n = 0
    while n < size:
        text = " ".join(rng.choice(words) for _ in range(rng.randint(2, 12)))
        oid = "%016x" % rng.getrandbits(64)
        part = '<ap:Topic OId="%s"><ap:Text PlainText="%s"/></ap:Topic>\r\n' % (oid, text)
        parts.append(part)
        n += len(part)
    parts.append('<ap:DocumentPath Dirty="0000000000000001" '
                 'DocumentPath="\\\\HOST\\E\\Maps\\~$big.mmap.~$save"/></ap:Map>')
    return "".join(parts).encode()


def make_map():
    rng = random.Random(2)
    with zipfile.ZipFile(master, "w") as z:
        z.comment = b"23.2.209"
        z.writestr(zipfile.ZipInfo("xsd/"), b"")
        z.writestr("xsd/MindManagerApplication.xsd", b"<xs:element/>" * 20000, zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("bin/"), b"")
        z.writestr("Document.xml", document(5 * 1024 * 1024), zipfile.ZIP_DEFLATED)
        for i in range(100):  # images: incompressible, stored as MindManager does for PNG
            z.writestr("bin/image%03d.png" % i, rng.randbytes(400 * 1024), zipfile.ZIP_STORED)
        for i in range(100):  # other binary data: partly compressible, deflated
            data = b"".join(rng.randbytes(1024) if rng.random() < 0.7 else bytes(1024)
                            for _ in range(100))
            z.writestr("bin/data%03d.bin" % i, data, zipfile.ZIP_DEFLATED)


SED_FIRST = r'0,/DocumentPath="[^"]*"/s//DocumentPath=""/'

PY_REWRITE = r'''
import re, shutil, sys, zipfile
for m in sys.argv[1:]:
    shutil.copyfile(m, m + ".bak")
    with zipfile.ZipFile(m + ".bak") as src, zipfile.ZipFile(m + ".new", "w") as dst:
        dst.comment = src.comment
        for info in src.infolist():
            data = src.read(info)
            if info.filename == "Document.xml":
                data = re.sub(rb'DocumentPath="[^"]*"', b'DocumentPath=""', data, count=1)
            dst.writestr(info, data, compress_type=info.compress_type, compresslevel=9)
    shutil.move(m + ".new", m)
'''


class Routes:
    """Each route on a list of maps, its commands pinned to the cores."""

    def __init__(self, pin):
        self.pin = pin

    def run(self, argv, cwd=None):
        subprocess.run(self.pin + argv, env=env, cwd=cwd, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tessaly(self, program, maps, *options):
        self.run([program, *options, *maps])

    def update_one(self, maps):
        for m in maps:
            d = m + ".d"
            os.makedirs(d)
            self.run(["unzip", "-q", m, "Document.xml", "-d", d])
            self.run(["sed", "-i", SED_FIRST, os.path.join(d, "Document.xml")])
            self.run(["cp", m, m + ".bak"])
            self.run(["zip", "-q", "-9", m, "Document.xml"], cwd=d)
            shutil.rmtree(d)

    def python(self, maps):
        self.run([sys.executable, "-c", PY_REWRITE, *maps])

    def manual(self, maps):
        for m in maps:
            d = m + ".d"
            os.makedirs(d)
            self.run(["unzip", "-q", m, "-d", d])
            self.run(["sed", "-i", SED_FIRST, os.path.join(d, "Document.xml")])
            self.run(["cp", m, m + ".bak"])
            os.remove(m)
            self.run(["zip", "-q", "-r", "-9", m, "."], cwd=d)
            shutil.rmtree(d)


OURS = [("tessaly-fix", ()), ("tessaly-fix --keep-entries", ("--keep-entries",))]
PEERS = [
    ("update: unzip, sed, zip -9 map Document.xml", lambda r, maps: r.update_one(maps)),
    ("python zipfile, every entry rewritten", lambda r, maps: r.python(maps)),
    ("manual: unzip, sed, zip -r -9", lambda r, maps: r.manual(maps)),
]


def ours_route(program, options):
    return lambda r, maps: r.tessaly(program, maps, *options)


# Ours of each build measured (the earlier first), then the peers.
ROUTES = [("%s%s" % (name, " (old)" if side == "old" else ""), ours_route(cmd[0], options))
          for side, cmd in bench_support.builds([tessaly_fix]) for name, options in OURS] + PEERS
NEW = len(ROUTES) - len(PEERS) - len(OURS)
UPDATE = len(ROUTES) - len(PEERS)

# (which of OURS, input) -> against the update route (target on 8 or more cores, on 2)
TARGETS = {
    (0, "map"): (0.6, 1.5),
    (1, "map"): (0.3, 0.6),
    (0, "corpus"): (0.9, 1.2),
}


def timed_on_copies(route, routes, sources):
    folder = os.path.join(work, "run")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    maps = []
    for source in sources:
        maps.append(os.path.join(folder, os.path.basename(source)))
        shutil.copyfile(source, maps[-1])
        with open(maps[-1], "rb") as f:  # on disk, as a user's map is
            os.fsync(f.fileno())
    start = time.perf_counter()
    route(routes, maps)
    return time.perf_counter() - start


def ratios(times, route, kind):
    """The median ratios of ours (this build, then the earlier one) to the
    route, with the targets where it is the update route."""
    found = []
    for ours in list(range(NEW, UPDATE)) + list(range(NEW)):
        which = ours % len(OURS)
        target = TARGETS.get((which, kind)) if route == UPDATE and ours >= NEW else None
        found.append("%s%s %.2f%s" % (
            "" if ours >= NEW else "old ", "keep" if which else "default",
            statistics.median(t[ours] / t[route] for t in times),
            " (target %.1f at 8+ cores, %.1f at 2)" % target if target else ""))
    return found


def measure(what, sources, cores):
    routes = Routes(bench_support.pin(cores))
    times = [[timed_on_copies(route, routes, sources) for _, route in ROUTES] for _ in range(runs)]
    medians = [statistics.median(t[i] for t in times) for i in range(len(ROUTES))]
    kind = "corpus" if len(sources) > 1 else "map"
    print("\n%s, %d core%s (%d paired runs)" % (what, cores, "" if cores == 1 else "s", runs))
    print("  %-46s %8s   %s" % ("route", "seconds", "ratios"))
    for i, (name, _) in enumerate(ROUTES):
        found = []
        if i < NEW:  # the earlier build's, beside this one's
            found = ["new/old %.2f" % statistics.median(t[i + NEW] / t[i] for t in times)]
        elif i >= UPDATE:
            found = ratios(times, i, kind)
        print("  %-46s %8.3f   %s" % (name, medians[i], "; ".join(found)), flush=True)


make_map()
size = os.path.getsize(master)
with zipfile.ZipFile(master) as z:
    raw = sum(i.file_size for i in z.infolist())
    count = len(z.infolist())
print("map: %.1f MB (%.1f MiB) on disk, %.1f MB unpacked, %d entries" %
      (size / 1e6, size / 2**20, raw / 1e6, count))
inflate_s, deflate_s, floor_s, _ = (float(x) for x in subprocess.run(
    [floor, master, str(runs)], capture_output=True, text=True, check=True).stdout.split())
print("floor of a rebuilding repair on one core: zlib inflate %.3f s + deflate -9 %.3f s = %.3f s"
      % (inflate_s, deflate_s, floor_s))

batch = []
if corpus and os.path.isdir(os.path.join(corpus, "mmap")):
    for path in sorted(glob.glob(os.path.join(corpus, "mmap", "*.mmap"))):
        with zipfile.ZipFile(path) as z:
            if "Document.xml" in z.namelist():
                batch.append(path)
    print("corpus batch: %d maps with a Document.xml, %.1f MB" %
          (len(batch), sum(os.path.getsize(p) for p in batch) / 1e6))
else:
    print("corpus batch: skipped, no corpus at %r (give CORPUS_DIR)" % corpus)

for cores in bench_support.core_counts(1, 2, 4):
    measure("46 MB map", [master], cores)
    if batch:
        measure("corpus batch", batch, cores)
shutil.rmtree(work, ignore_errors=True)
