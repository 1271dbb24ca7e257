#!/usr/bin/env python3
"""tessaly-fix --salvage on damaged copies of corpus maps: every entry the
damage did not touch comes back byte for byte (Document.xml with the
repair's edit) and nothing else, the new map passes unzip -t, 7z t, Python's
zipfile and bsdtar, and the damaged map stays as it was; the rows, the lost
entries, the summary and the exit codes; refused damaged maps point to
--salvage. Under an emulator (the Windows build) one damage kind only.

Usage: salvage_cli.py WORK_DIR CORPUS_DIR COMMAND...
Exits 77 (skipped) when the corpus or a reader is missing.
"""
import hashlib
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from damaged_maps import corpus_maps_or_skip, damages, layout, python_entries, readers_accept  # noqa

MAPS = ("mm15_win_large.mmap", "mm10_win_images.mmap")
MARKER = b'DocumentPath="'
HINT = "; tessaly-fix --salvage recovers its intact entries"

work, corpus, command = sys.argv[1], sys.argv[2], sys.argv[3:]
under_wine = len(command) > 1
maps = corpus_maps_or_skip(corpus, MAPS, work)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(*args, cwd=work):
    p = subprocess.run(command + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
    text = lambda b: b.replace(b"\r\n", b"\n").decode("utf-8", "replace")
    return p.returncode, text(p.stdout), text(p.stderr)


def edited(document):
    at = document.find(MARKER) + len(MARKER)
    return document[:at] + document[document.find(b'"', at):]


def put(name, data, folder=work):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    return hashlib.sha256(data).digest()


def unchanged(name, digest, folder=work):
    return hashlib.sha256(open(os.path.join(folder, name), "rb").read()).digest() == digest


def new_name(name):
    return name[:-len(".mmap")] + ".salvaged.mmap"


def check_damage(label, damage, name):
    folder = os.path.join(work, name[:-len(".mmap")])
    os.makedirs(folder)
    digest = put(name, damage.data, folder)
    rc, out, err = run("--salvage", name, cwd=folder)
    intact = [(e.name, edited(e.data) if e.name == "Document.xml" else e.data)
              for e in damage.intact]
    new = os.path.join(folder, new_name(name))
    if "Document.xml" not in [n for n, _ in intact]:
        check((rc, out) == (1, "failed\t%s\tDocument.xml cannot be recovered\n" % name),
              "%s: %d %r" % (label, rc, out))
        check(not os.path.exists(new), "%s: nothing written" % label)
    else:
        rows = out.rstrip("\n").split("\t")
        check(rc == 0 and rows[:3] == ["salvaged", name, new_name(name)] and
              rows[3].startswith("%d of " % len(intact)), "%s: %d %r" % (label, rc, out))
        got = python_entries(new)
        check(got == intact, "%s: entries %r" % (label, [g[0] for g in got or []]))
        refused = [r for r, ok in readers_accept(new).items() if not ok]
        check(not refused, "%s: refused by %s" % (label, refused))
    names = {n for n, _ in intact}
    for line in err.splitlines():
        lost = line.split(": lost ", 1)
        check(line.startswith("tessaly-fix: %s: lost " % name) and
              lost[1].split(": ")[0] not in names, "%s: stderr %r" % (label, line))
    check(unchanged(name, digest, folder), "%s: the damaged map was changed" % label)
    leftovers = set(os.listdir(folder)) - {name, new_name(name)}
    check(not leftovers, "%s: left %r" % (label, leftovers))


# The damage table.
for m in (maps[:1] if under_wine else maps):
    for i, damage in enumerate(damages(m)[:1] if under_wine else damages(m)):
        check_damage("%s: %s" % (os.path.basename(m), damage.label), damage,
                     "%s-%d.mmap" % (os.path.basename(m)[:4], i))

# Rows, summary and exit codes of one command over several maps.
raw, entries, _ = layout(maps[1])
document = [e for e in entries if e.name == "Document.xml"][0]
no_document = raw[:document.start] + bytes(30) + raw[document.start + 30:]
cut = damages(maps[1])[0].data
put("whole.mmap", raw)
put("cut.mmap", cut)
put("nodoc.mmap", no_document)
rc, out, err = run("--salvage", "whole.mmap", "cut.mmap")
check(rc == 0 and out.startswith("skipped\twhole.mmap\tnot damaged\nsalvaged\tcut.mmap\t"),
      "two maps: %d %r" % (rc, out))
check(err.endswith("tessaly-fix: 1 salvaged, 1 skipped, 0 failed\n"), "summary: %r" % err)
check(not os.path.exists(os.path.join(work, "whole.salvaged.mmap")), "skipped map: no new map")
rc, out, err = run("--salvage", "nodoc.mmap", "cut.mmap")
check(rc == 1 and out == "failed\tnodoc.mmap\tDocument.xml cannot be recovered\n"
      "failed\tcut.mmap\tcut.salvaged.mmap already exists\n",
      "failures: %d %r" % (rc, out))
check("tessaly-fix: nodoc.mmap: lost Document.xml: local header not found\n" in err,
      "lost Document.xml: %r" % err)
put("cut.salvaged.mmap", b"older")
rc, out, _ = run("--force", "--salvage", "cut.mmap")
check(rc == 0 and out.startswith("salvaged\tcut.mmap\t"), "--force: %d %r" % (rc, out))
check(python_entries(os.path.join(work, "cut.salvaged.mmap")) is not None, "--force: replaced")
if not under_wine:  # the damaged map's permissions, a private map staying private
    put("private.mmap", cut)
    os.chmod(os.path.join(work, "private.mmap"), 0o640)
    rc, _, _ = run("--salvage", "private.mmap")
    mode = os.stat(os.path.join(work, "private.salvaged.mmap")).st_mode & 0o777
    check(rc == 0 and mode == 0o640, "permissions: %d %o" % (rc, mode))
for args in (["--salvage"], ["--salvage", "--bogus", "cut.mmap"]):
    rc, out, err = run(*args)
    check(rc == 2 and out == "" and "tessaly-fix: " in err, "usage %r: %d %r" % (args, rc, err))

# A map the repair and the check refuse points to --salvage, and stays as it is.
_, _, (cd_at, cd_size, _) = layout(maps[1])
digest = put("nodir.mmap", raw[:cd_at] + bytes(cd_size) + raw[cd_at + cd_size:])
rc, out, _ = run("--check", "nodir.mmap")
check(rc == 3 and out.startswith("error\tnodir.mmap\t") and out.rstrip("\n").endswith(HINT),
      "--check: %d %r" % (rc, out))
rc, out, err = run("nodir.mmap")
check(rc == 1 and HINT in out + err, "repair: %d %r %r" % (rc, out, err))
check(unchanged("nodir.mmap", digest), "refused map unchanged")

print("%d failures" % len(failures) if failures else "all salvage checks passed")
sys.exit(1 if failures else 0)
