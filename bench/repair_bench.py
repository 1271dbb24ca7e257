#!/usr/bin/env python3
"""tessaly-fix beside the routes a user could take instead, on one generated map.

Usage: repair_bench.py TESSALY_FIX BENCH_REPAIR_FLOOR [WORK_DIR] [RUNS]

The map (about 50 MB): a 5 MB Document.xml and 200 binary entries, images
(400 KiB, incompressible) stored, other data (100 KiB, partly compressible)
deflated. Every route starts from a fresh copy of it; the
best of RUNS wall-clock times counts. Printed: seconds per route and the ratio
tessaly-fix time / route time (below 1: tessaly-fix is faster).
"""
import os
import random
import shutil
import subprocess
import sys
import time
import zipfile

tessaly_fix, floor = sys.argv[1], sys.argv[2]
work = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else "bench-repair-work")
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3

shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), XDG_DATA_HOME=os.path.join(work, "xdg"))
os.makedirs(env["TMPDIR"])
master = os.path.join(work, "master.mmap")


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
        z.writestr(zipfile.ZipInfo("bin/"), b"")
        z.writestr("Document.xml", document(5 * 1024 * 1024), zipfile.ZIP_DEFLATED)
        for i in range(100):  # images: incompressible, stored as MindManager does for PNG
            z.writestr("bin/image%03d.png" % i, rng.randbytes(400 * 1024), zipfile.ZIP_STORED)
        for i in range(100):  # other binary data: partly compressible, deflated
            data = b"".join(rng.randbytes(1024) if rng.random() < 0.7 else bytes(1024)
                            for _ in range(100))
            z.writestr("bin/data%03d.bin" % i, data, zipfile.ZIP_DEFLATED)


SED_FIRST = r'0,/DocumentPath="[^"]*"/s//DocumentPath=""/'


def route_tessaly(m):
    subprocess.run([tessaly_fix, m], env=env, check=True, stdout=subprocess.DEVNULL)


def route_manual(m):
    d = m + ".d"
    os.makedirs(d)
    subprocess.run(["unzip", "-q", m, "-d", d], check=True)
    subprocess.run(["sed", "-i", SED_FIRST, os.path.join(d, "Document.xml")], check=True)
    shutil.copyfile(m, m + ".bak")
    os.remove(m)
    subprocess.run(["zip", "-q", "-r", "-9", m, "."], cwd=d, check=True)
    shutil.rmtree(d)


PY_REWRITE = r'''
import re, shutil, sys, zipfile
m = sys.argv[1]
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


def route_python(m):
    subprocess.run([sys.executable, "-c", PY_REWRITE, m], check=True)


def route_update_one(m):
    d = m + ".d"
    os.makedirs(d)
    subprocess.run(["unzip", "-q", m, "Document.xml", "-d", d], check=True)
    subprocess.run(["sed", "-i", SED_FIRST, os.path.join(d, "Document.xml")], check=True)
    shutil.copyfile(m, m + ".bak")
    subprocess.run(["zip", "-q", "-9", m, "Document.xml"], cwd=d, check=True)
    shutil.rmtree(d)


def best_of(route):
    best = None
    for i in range(runs):
        m = os.path.join(work, "run.mmap")
        for leftover in (m, m + ".bak"):
            if os.path.exists(leftover):
                os.remove(leftover)
        shutil.copyfile(master, m)
        t0 = time.perf_counter()
        route(m)
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    return best


make_map()
size = os.path.getsize(master)
with zipfile.ZipFile(master) as z:
    raw = sum(i.file_size for i in z.infolist())
    count = len(z.infolist())
print("map: %.1f MB on disk, %.1f MB unpacked, %d entries; best of %d runs" %
      (size / 1e6, raw / 1e6, count, runs))

inflate_s, deflate_s, floor_s, _ = (float(x) for x in subprocess.run(
    [floor, master, str(runs)], capture_output=True, text=True, check=True).stdout.split())

results = [
    ("tessaly-fix", best_of(route_tessaly)),
    ("manual: unzip, sed, zip -r -9", best_of(route_manual)),
    ("python zipfile, every entry rewritten", best_of(route_python)),
    ("Info-ZIP update of Document.xml alone", best_of(route_update_one)),
    ("floor: zlib inflate + deflate -9 of every entry", floor_s),
]
ours = results[0][1]
print("%-50s %9s %18s" % ("route", "seconds", "tessaly-fix / it"))
for name, seconds in results:
    print("%-50s %9.3f %18.2f" % (name, seconds, ours / seconds))
print("floor split: inflate %.3f s, deflate -9 %.3f s" % (inflate_s, deflate_s))
shutil.rmtree(work, ignore_errors=True)
