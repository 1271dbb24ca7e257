#!/usr/bin/env python3
"""Large archives both ways between ovrazip and Info-ZIP, 7z, bsdtar and
Python's zipfile: 70,000 entries, one entry past 4 GiB (zeros from a sparse
file, deflated), an archive past 4 GiB of stored entries, a classic
archive of 2.8 GB, and the salvage of an archive past 4 GiB. The big files are sparse or made here and removed again;
a case is skipped (status 77) when the disk has too little room for it.

What the peers make from the big sparse files is made once and kept, its
zeros as holes, under OVRAZIP_LARGE_SOURCES (else large-sources in the
working folder), shared by the builds and by runs at once. The cases that
write gigabytes take turns: two at once would hold every other program's
sync for minutes.

Usage: large.py OVRAZIP emulator=[PROGRAM] CASE
CASE: entries, big-entry, past-4gib, classic, salvage
"""

import concurrent.futures
import contextlib
import fcntl
import os
import shutil
import subprocess
import struct
import sys
import tempfile
import zipfile
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean

import ziptool
from ziptool import Failure, Tool, remove_tree

ziptool.TIMEOUT = 1800  # a run over gigabytes, under Wine too

SKIP = 77
MIB = 1 << 20
ZIP64_END = b"PK\x06\x06"
PEER_TIMEOUT = 1800


def peer(cmd, cwd, what, keep_output=True):
    p = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE if keep_output else subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=PEER_TIMEOUT)
    if p.returncode != 0:
        raise Failure("%s: %s exited %d: %r" % (what, cmd[0], p.returncode, p.stderr[-300:]))
    return p.stdout


def ovrazip(tool, work, *args):
    rc, out, err = tool.run(list(args), work)
    if rc != 0:
        raise Failure("ovrazip %s: exit %d: %r" % (" ".join(args), rc, err[-300:]))
    return out


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def listed(tool, work, archive):
    """name -> uncompressed size, as ovrazip lists them."""
    sizes = {}
    for line in ovrazip(tool, work, "list", archive).splitlines():
        fields = line.split(b"\t")
        sizes[fields[6]] = int(fields[2])
    return sizes


def python_sizes(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename.encode(): i.file_size for i in z.infolist()}


def ovrazip_reads(tool, work, archive, what):
    """ovrazip lists what Python's zipfile lists and tests every entry."""
    if listed(tool, work, archive) != python_sizes(os.path.join(work, archive)):
        raise Failure("%s: ovrazip lists other entries or sizes than zipfile" % what)
    ovrazip(tool, work, "test", archive)


def zeros_check(z, name, size):
    """Reads the entry through zipfile, which checks its CRC-32 at the end."""
    got = 0
    with z.open(name) as f:
        while True:
            piece = f.read(16 * MIB)
            if not piece:
                break
            if piece.count(0) != len(piece):
                raise Failure("%s: not zeros at %d" % (name, got))
            got += len(piece)
    if got != size:
        raise Failure("%s: %d bytes read, %d expected" % (name, got, size))


def at_once(*calls):
    """Runs the calls side by side (each mostly waits on a program or on
    zlib); their results in order, or the first call's failure in order."""
    with concurrent.futures.ThreadPoolExecutor(len(calls)) as pool:
        futures = [pool.submit(call) for call in calls]
    return [f.result() for f in futures]


def peers_read(work, archive, what, python_check=None):
    """Every peer reads and checks the archive ovrazip wrote."""
    path = os.path.join(work, archive)

    def python_reads():
        with zipfile.ZipFile(path) as z:
            if python_check:
                python_check(z)
            elif z.testzip() is not None:
                raise Failure("%s: zipfile finds a bad entry" % what)

    at_once(python_reads,
            lambda: peer(["unzip", "-tqq", archive], work, what),
            lambda: peer(["7z", "t", "-bd", archive], work, what),
            lambda: peer(["bsdtar", "-xOf", archive], work, what, keep_output=False))
    return path


SOURCES = os.environ.get("OVRAZIP_LARGE_SOURCES") or os.path.join(os.getcwd(), "large-sources")


@contextlib.contextmanager
def flocked(path, how):
    with open(path, "a") as f:
        fcntl.flock(f, how)
        yield


def source(key, make):
    """The folder of the source key, which make(folder) fills: made by the
    first run that asks, while the others wait for it, and kept."""
    os.makedirs(SOURCES, exist_ok=True)
    path = os.path.join(SOURCES, key)
    with flocked(path + ".lock", fcntl.LOCK_EX):
        if not os.path.isdir(path):
            for name in os.listdir(SOURCES):  # what a killed run was making
                if name.startswith(key + ".part-"):
                    remove_tree(os.path.join(SOURCES, name))
            part = tempfile.mkdtemp(prefix=key + ".part-", dir=SOURCES)
            make(part)
            os.rename(part, path)
    return path


def copy_in(folder, names, work):
    """Copies of the source's files in work, holes kept."""
    for name in names:
        peer(["cp", "--sparse=always", os.path.join(folder, name), work], work, "copy " + name)


def dig_holes(path):
    """Zeros of a made archive become holes again, where the file system can."""
    subprocess.run(["fallocate", "--dig-holes", path], stderr=subprocess.DEVNULL)


def need_room(work, gib):
    free = shutil.disk_usage(work).free
    if free < gib << 30:
        print("skipped: %.1f GiB free below %s, %d GiB needed" % (free / (1 << 30), work, gib))
        sys.exit(SKIP)


@contextlib.contextmanager
def writing_alone(work, gib):
    """A case that writes gigabytes, gib GiB of the disk: once no other such
    case runs, in any build."""
    os.makedirs(SOURCES, exist_ok=True)
    with flocked(os.path.join(SOURCES, "disk.lock"), fcntl.LOCK_EX):
        need_room(work, gib)
        yield


MAKERS = ("python", "zip", "7z", "bsdtar")


def entries_made(folder):
    """src with 70,000 small files, and each maker's archive of it."""
    src = os.path.join(folder, "src")
    for d in range(70):
        os.makedirs(os.path.join(src, "d%02d" % d))
        for f in range(1000):
            with open(os.path.join(src, "d%02d" % d, "f%03d.txt" % f), "wb") as out:
                out.write(b"%d\n" % f)

    def python_makes():
        with zipfile.ZipFile(os.path.join(folder, "python.zip"), "w") as z:
            for d in range(70):
                for f in range(1000):
                    z.writestr("src/d%02d/f%03d.txt" % (d, f), b"%d\n" % f)

    at_once(python_makes,
            lambda: peer(["zip", "-rq", "zip.zip", "src"], folder, "zip"),
            lambda: peer(["7z", "a", "-tzip", "-bd", "7z.zip", "src"], folder, "7z"),
            lambda: peer(["bsdtar", "--format", "zip", "-cf", "bsdtar.zip", "src"], folder,
                         "bsdtar"))


def case_entries(tool, work):
    """70,000 entries: the ZIP64 end record, written by each tool."""
    made = source("entries-70x1000", entries_made)
    copy_in(made, [m + ".zip" for m in MAKERS], work)
    at_once(*[lambda m=m: ovrazip_reads(tool, work, m + ".zip", "read %s's archive" % m)
              for m in MAKERS])

    # From the kept src, which ovrazip only reads: it runs there.
    ovrazip(tool, made, "add", os.path.relpath(os.path.join(work, "ours.zip"), made), "src")
    path = peers_read(work, "ours.zip", "peers read ovrazip's archive")
    files = [n for n in python_sizes(path) if not n.endswith(b"/")]
    if len(files) != 70000:
        raise Failure("ovrazip's archive holds %d files, 70000 expected" % len(files))
    with open(path, "rb") as f:
        f.seek(-200, os.SEEK_END)
        if ZIP64_END not in f.read():
            raise Failure("no ZIP64 end record in ovrazip's archive")


BIG = 4600 * MIB  # past 4 GiB


ZERO_MAKERS = ("zip", "python", "bsdtar")


def zeros_made(folder):
    """Each maker's archive of zero.bin, BIG zeros deflated."""
    zero = os.path.join(folder, "zero.bin")
    sparse(zero, BIG)

    def python_makes():
        with zipfile.ZipFile(os.path.join(folder, "python.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.write(zero, "zero.bin")

    # 7z takes minutes to deflate it; it reads ovrazip's below.
    at_once(python_makes,
            lambda: peer(["zip", "-q", "zip.zip", "zero.bin"], folder, "zip"),
            lambda: peer(["bsdtar", "--format", "zip", "-cf", "bsdtar.zip", "zero.bin"], folder,
                         "bsdtar"))
    os.remove(zero)


def case_big_entry(tool, work):
    """One entry of 4.6 GB zeros, deflated: sizes in the ZIP64 field."""
    copy_in(source("zeros-%dMiB" % (BIG // MIB), zeros_made),
            [m + ".zip" for m in ZERO_MAKERS], work)

    def ovrazip_reads_zeros(maker):
        if listed(tool, work, maker + ".zip") != {b"zero.bin": BIG}:
            raise Failure("%s's archive: ovrazip lists another size" % maker)
        if b"zero.bin  (ZIP64)\n" not in ovrazip(tool, work, "list", "--long", maker + ".zip"):
            raise Failure("%s's archive: list --long does not mark the ZIP64 entry" % maker)
        ovrazip(tool, work, "test", maker + ".zip")

    at_once(*[lambda m=m: ovrazip_reads_zeros(m) for m in ZERO_MAKERS])

    sparse(os.path.join(work, "zero.bin"), BIG)
    ovrazip(tool, work, "add", "ours.zip", "zero.bin")
    if os.path.getsize(os.path.join(work, "ours.zip")) > 64 * MIB:
        raise Failure("4.6 GB of zeros took more than 64 MiB")
    peers_read(work, "ours.zip", "peers read ovrazip's archive",
               lambda z: zeros_check(z, "zero.bin", BIG))


PART = 900 * MIB


def stored_by_zip(key, archive, files, work):
    """zip -q0's archive of files, (name, data or size of zeros) each, kept
    as a source; its copy in work."""
    def made(folder):
        for name, data in files:
            if isinstance(data, int):
                sparse(os.path.join(folder, name), data)
            else:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        peer(["zip", "-q0", archive] + [name for name, _ in files], folder, "zip")
        for name, _ in files:
            os.remove(os.path.join(folder, name))
        dig_holes(os.path.join(folder, archive))

    copy_in(source(key, made), [archive], work)


def case_past_4gib(tool, work):
    """Stored entries past 4 GiB: ZIP64 offsets, read and written."""
    names = ["p%d.bin" % i for i in range(5)]
    with writing_alone(work, 10):
        stored_by_zip("past-4gib-5x%dMiB" % (PART // MIB), "big.zip",
                      [(n, PART) for n in names], work)
        past_4gib(tool, work, names)


def past_4gib(tool, work, names):
    ovrazip_reads(tool, work, "big.zip", "read zip's archive")

    # An entry behind 4.5 GB: its offset in the ZIP64 field; then removed
    # again in place.
    with open(os.path.join(work, "new.txt"), "wb") as f:
        f.write(b"behind 4 GiB\n")
    ovrazip(tool, work, "add", "big.zip", "new.txt")
    path = peers_read(work, "big.zip", "peers read the archive ovrazip extended")
    with zipfile.ZipFile(path) as z:
        if z.getinfo("new.txt").header_offset < 1 << 32:
            raise Failure("new.txt does not lie past 4 GiB")
    ovrazip(tool, work, "remove", "big.zip", "p0.bin")
    peers_read(work, "big.zip", "peers read the archive after an in-place removal")
    if sorted(python_sizes(path)) != [b"new.txt"] + [n.encode() for n in names[1:]]:
        raise Failure("not the entries left after the removal")


def case_classic(tool, work):
    """2.8 GB without ZIP64: local headers past 2 GiB, every writer."""
    with writing_alone(work, 7):
        stored_by_zip("classic-3x%dMiB" % (PART // MIB), "classic.zip",
                      [("big%d.bin" % i, PART) for i in range(3)] +
                      [("last.txt", b"the last entry\n")], work)
        classic(tool, work)


def classic(tool, work):
    ovrazip_reads(tool, work, "classic.zip", "read zip's archive")
    ovrazip(tool, work, "extract", "classic.zip", "out", "last.txt")
    with open(os.path.join(work, "out", "last.txt"), "rb") as f:
        if f.read() != b"the last entry\n":
            raise Failure("last.txt extracted wrong")

    with open(os.path.join(work, "new.txt"), "wb") as f:
        f.write(b"added\n")
    steps = [("add", "new.txt"), ("remove", "big0.bin"), ("add", "new.txt", "--rebuild")]
    for step in steps:
        ovrazip(tool, work, step[0], "classic.zip", *step[1:])
        path = peers_read(work, "classic.zip", "peers read it after %s" % " ".join(step))
        with open(path, "rb") as f:
            f.seek(-200, os.SEEK_END)
            if ZIP64_END in f.read():
                raise Failure("%s gave a classic archive ZIP64 records" % " ".join(step))


def zeros_crc(size):
    crc, piece = 0, bytes(16 * MIB)
    for _ in range(size // len(piece)):
        crc = zlib.crc32(piece, crc)
    return zlib.crc32(bytes(size % len(piece)), crc)


def stored_zip64(path, entries):
    """A ZIP64 archive of stored entries, (name, data or size of zeros)
    each; zeros are left as holes, so it takes no room on the disk.
    Returns each entry's data offset."""
    central, offsets = b"", []
    with open(path, "wb") as f:
        for name, data in entries:
            size = data if isinstance(data, int) else len(data)
            crc = zeros_crc(size) if isinstance(data, int) else zlib.crc32(data)
            at = f.tell()
            wide = struct.pack("<HHQQ", 1, 16, size, size)
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x21, crc,
                                0xFFFFFFFF, 0xFFFFFFFF, len(name), len(wide)) + name + wide)
            offsets.append(f.tell())
            if isinstance(data, int):
                f.seek(size, os.SEEK_CUR)
            else:
                f.write(data)
            wide = struct.pack("<HHQQQ", 1, 24, size, size, at)
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0x21, crc,
                                   0xFFFFFFFF, 0xFFFFFFFF, len(name), len(wide), 0, 0, 0, 0,
                                   0xFFFFFFFF) + name + wide
        directory_at = f.tell()
        f.write(central)
        end64_at = f.tell()
        n = len(entries)
        f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(central),
                            directory_at))
        f.write(struct.pack("<IIQI", 0x07064B50, 0, end64_at, 1))
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                            0xFFFFFFFF, 0))
    return offsets


def case_salvage(tool, work):
    """Salvage of an archive past 4 GiB, damaged inside its big entry: the
    entries on both sides come back whole, the one behind 4 GiB too, and
    the damaged one is lost for its CRC-32; the new archive stays small."""
    small = [(b"first.txt", b"before the big one\n"), (b"last.txt", b"behind 4 GiB\n")]
    path = os.path.join(work, "big.zip")
    offsets = stored_zip64(path, [small[0], (b"zero.bin", BIG), small[1]])
    with open(path, "r+b") as f:
        f.seek(offsets[1] + BIG // 2)
        f.write(b"damage")
    # Lost entries are told on stderr with exit status 0.
    p = subprocess.run(([tool.emulator] if tool.emulator else []) +
                       [tool.binary, "salvage", "big.zip", "new.zip"], cwd=work,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=PEER_TIMEOUT)
    rc, out, err = p.returncode, p.stdout, p.stderr
    if rc != 0:
        raise Failure("salvage: exit %d: %r" % (rc, err[-300:]))
    if out != b"salvaged\tbig.zip\tnew.zip\t2 of 3 entries\n":
        raise Failure("salvage printed %r" % out)
    if b"ovrazip: big.zip: lost zero.bin: data fails its CRC-32\n" not in err:
        raise Failure("zero.bin not reported lost for its CRC-32: %r" % err[-300:])
    new = os.path.join(work, "new.zip")
    if os.path.getsize(new) > MIB:
        raise Failure("the new archive takes %d bytes" % os.path.getsize(new))
    with zipfile.ZipFile(new) as z:
        got = [(i.filename.encode(), z.read(i), i.file_size) for i in z.infolist()]
    if got != [(n, d, len(d)) for n, d in small]:
        raise Failure("the new archive holds %r" % got)


CASES = {"entries": case_entries, "big-entry": case_big_entry, "past-4gib": case_past_4gib,
         "classic": case_classic, "salvage": case_salvage}


def main():
    tool = Tool(sys.argv[1], sys.argv[2])
    case = CASES[sys.argv[3]]
    # In the build tree: a temporary folder may be a small RAM disk.
    root = tempfile.mkdtemp(prefix="ovrazip-large-", dir=os.getcwd())
    try:
        case(tool, root)
    except Failure as e:
        print("FAIL %s: %s" % (sys.argv[3], e))
        return 1
    finally:
        remove_tree(root)
    print("ok   %s" % sys.argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main())
