#!/usr/bin/env python3
"""ovrazip salvage on damaged copies of corpus maps: every entry the damage
did not touch comes back byte for byte and nothing else, the new archive
passes unzip -t, 7z t, Python's zipfile and bsdtar, and the damaged file is
left as it was. Under an emulator (the Windows build) one damage kind only.

Usage: salvage.py OVRAZIP emulator=[PROGRAM] CORPUS_DIR WORK_DIR
Exits 77 (skipped) when the corpus or a reader is missing.
"""

import hashlib
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from damaged_maps import corpus_maps_or_skip, damages, python_entries, readers_accept  # noqa: E402
from ziptool import Failure, Tool, run_all  # noqa: E402

MAPS = ("mm15_win_large.mmap", "mm10_win_images.mmap", "mm09_mac_test.mmap")

tool_path, emulator, corpus, work = sys.argv[1:5]
tool = Tool(tool_path, emulator)
maps = corpus_maps_or_skip(corpus, MAPS, work)


def salvage(damaged, new):
    cmd = [tool.emulator] if tool.emulator else []
    p = subprocess.run(cmd + [tool.binary, "salvage", damaged, new], cwd=work,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    out = p.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    err = p.stderr.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    return p.returncode, out, err


def check_damage(pristine, damage, case):
    damaged, new = case + ".mmap", case + ".salvaged.mmap"
    with open(os.path.join(work, damaged), "wb") as f:
        f.write(damage.data)
    before = hashlib.sha256(damage.data).digest()
    rc, out, err = salvage(damaged, new)
    intact = [(e.name, e.data) for e in damage.intact]
    if rc != 0:
        raise Failure("exit status %d: %r %r" % (rc, out, err[-400:]))
    fields = out.rstrip("\n").split("\t")
    if fields[:3] != ["salvaged", damaged, new] or len(fields) != 4:
        raise Failure("row %r" % out)
    k, of, n, word = fields[3].split(" ")
    if int(k) != len(intact) or of != "of" or word != "entries" or int(n) < int(k):
        raise Failure("count %r, %d entries intact" % (fields[3], len(intact)))
    if damage.directory_survives and int(n) != len(layout_names(pristine)):
        raise Failure("count %r: the end record gives %d" % (fields[3], len(layout_names(pristine))))
    lost = [l for l in err.split("\n") if l]
    intact_names = {name for name, _ in intact}
    for line in lost:
        prefix = "ovrazip: %s: lost " % damaged
        if not line.startswith(prefix) or line[len(prefix):].split(": ")[0] in intact_names:
            raise Failure("stderr line %r" % line)
    path = os.path.join(work, new)
    got = python_entries(path)
    if got != intact:
        raise Failure("entries %r, expected %r" % ([g[0] for g in got or []],
                                                   [i[0] for i in intact]))
    refused = [r for r, ok in readers_accept(path).items() if not ok]
    if refused:
        raise Failure("refused by %s" % ", ".join(refused))
    if hashlib.sha256(open(os.path.join(work, damaged), "rb").read()).digest() != before:
        raise Failure("the damaged file was changed")


def layout_names(pristine):
    return [name for name, _ in python_entries(pristine)]


def check_not_damaged(pristine):
    shutil.copy(pristine, os.path.join(work, "whole.mmap"))
    rc, out, err = salvage("whole.mmap", "whole.new.mmap")
    if (rc, out, err) != (0, "skipped\twhole.mmap\tnot damaged\n", ""):
        raise Failure("%d %r %r" % (rc, out, err))
    if os.path.exists(os.path.join(work, "whole.new.mmap")):
        raise Failure("a new archive was written")


def check_existing_target(pristine):
    damage = damages(pristine)[0]
    for name in ("taken.mmap", "taken.new.mmap"):
        with open(os.path.join(work, name), "wb") as f:
            f.write(damage.data if name == "taken.mmap" else b"mine")
    rc, out, _ = salvage("taken.mmap", "taken.new.mmap")
    if rc != 1 or not out.startswith("failed\ttaken.mmap\t"):
        raise Failure("%d %r" % (rc, out))
    if open(os.path.join(work, "taken.new.mmap"), "rb").read() != b"mine":
        raise Failure("the existing file was changed")


cases = {}
for m in ([maps[0], maps[2]] if tool.under_wine else maps):
    kinds = damages(m)[:1] if tool.under_wine else damages(m)
    for i, d in enumerate(kinds):
        label = "%s: %s" % (os.path.basename(m), d.label)
        cases[label] = (lambda m=m, d=d, i=i: check_damage(m, d, "%s-%d" % (os.path.basename(m)[:4], i)))
cases["not damaged"] = lambda: check_not_damaged(maps[0])
cases["not damaged, made on a Mac"] = lambda: check_not_damaged(maps[2])
cases["an existing new archive"] = lambda: check_existing_target(maps[1])
sys.exit(run_all(list(cases), lambda label: cases[label]()))
