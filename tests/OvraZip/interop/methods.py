#!/usr/bin/env python3
"""Entries packed by the methods beyond deflate, one row of ROWS per method,
direction and peer: archives a peer wrote, read by ovrazip (bytes and
CRC-32 as the peer put them in); archives ovrazip wrote, read by the peer;
and damaged data of each method, refused cleanly. A build without a
method's library (the Windows one) refuses its entries one by one, naming
the method, and refuses to write them.

Usage: methods.py OVRAZIP emulator=[PROGRAM] [ROW...]
"""

import os
import random
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import zipfile
import zlib

from ziptool import (EXTRA_METHODS, Failure, Sandbox, Tool, expect_clean_error,
                     expected_test_output, packed_archive, read_file, run_all, unavailable, walk,
                     write_file)

# number, name as the tool reports it, 7z's -mm word, Python's constant
METHODS = {
    "bzip2": (12, b"bzip2", "BZip2", zipfile.ZIP_BZIP2),
    "lzma": (14, b"LZMA", "LZMA", zipfile.ZIP_LZMA),
    "zstd": (93, b"Zstandard", None, None),
    "xz": (95, b"xz", "xz", None),
}
VERSION_NEEDED = {"bzip2": 46, "lzma": 63, "zstd": 63, "xz": 63}
CORPUS = {"bzip2": "libzip/testbzip2.zip", "lzma": "libzip/testfile-lzma.zip"}
SKIPPED = 77


class Row:
    """method: a key of METHODS; direction: "read" (the peer writes, ovrazip
    reads), "write" (the other way), "write-large" (a file too large to be
    held, packed as it is read) or "damaged"; password: for encrypted
    rows, the password both sides take (None: not encrypted)."""

    def __init__(self, method, direction, peer, password=None):
        self.method, self.direction, self.peer, self.password = method, direction, peer, password

    @property
    def name(self):
        return "%s-%s-%s" % (self.method, self.direction, self.peer)


ROWS = [Row(m, "read", "corpus") for m in CORPUS] + \
    [Row(m, "read", "7z") for m in ("bzip2", "lzma", "xz")] + \
    [Row(m, "read", "python") for m in ("bzip2", "lzma")] + \
    [Row("zstd", "read", "libzstd")] + \
    [Row(m, "write", "7z") for m in METHODS] + \
    [Row(m, "write", "bsdtar") for m in METHODS] + \
    [Row(m, "write", "python") for m in ("bzip2", "lzma")] + \
    [Row("bzip2", "write", "unzip")] + \
    [Row(m, "write-large", "7z") for m in ("bzip2", "zstd")] + \
    [Row(m, "damaged", "ovrazip") for m in METHODS]


def make_tree(root):
    """Text that packs well, random bytes that do not (packed data over
    several 64 KiB chunks), an empty file; returns name -> bytes."""
    rnd = random.Random(93)
    words = ["map", "topic", "branch", "note", "link", "marker"]
    text = "".join("%d %s\n" % (i, " ".join(rnd.choice(words) for _ in range(10)))
                   for i in range(5000)).encode()
    files = {"tree/text.txt": text, "tree/random.bin": rnd.randbytes(150000),
             "tree/sub/empty.txt": b""}
    for name, data in files.items():
        write_file(os.path.join(root, name), data)
    return files


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True)
    if p.returncode != 0:
        raise Failure("%s: status %d: %r" % (" ".join(cmd), p.returncode, p.stderr[-300:]))
    return p.stdout


def entries_of(archive):
    """name -> (method, crc, size) of the entries of archive in their order,
    from its directory."""
    with zipfile.ZipFile(archive) as z:
        return {i.filename.encode(): (i.compress_type, i.CRC, i.file_size) for i in z.infolist()}


def refusal(method):
    return unavailable(*METHODS[method][:2])


# --- Archives a peer wrote ---

def peer_archive(row, work, files):
    """The archive the row's peer writes of the tree (or the corpus's),
    with a deflated entry after it; name -> bytes of what it holds."""
    number, _, seven, python = METHODS[row.method]
    path = os.path.join(work, "a.zip")
    if row.peer == "corpus":
        shutil.copy(os.path.join(CORPUS_DIR, CORPUS[row.method]), path)
        with zipfile.ZipFile(path) as z:
            files = {i.filename: z.read(i) for i in z.infolist()}
    elif row.peer == "7z":
        run(["7z", "a", "-tzip", "-mm=" + seven, "-bd", "-y", path, "tree"], work)
    elif row.peer == "python":
        with zipfile.ZipFile(path, "w", python) as z:
            for name, data in files.items():
                z.writestr(name, data)
    else:  # the zstd program, through libzstd
        data = files["tree/text.txt"]
        packed = subprocess.run(["zstd", "-q", "-c", "-19"], input=data, capture_output=True,
                                check=True).stdout
        packed_archive(path, "tree/text.txt", number, packed, data)
        files = {"tree/text.txt": data}
    write_file(os.path.join(work, "plain.txt"), b"deflated beside them\n")
    run(["zip", "-q", path, "plain.txt"], work)
    files = dict(files, **{"plain.txt": b"deflated beside them\n"})
    listed = entries_of(path)
    if not any(m == number for m, _, _ in listed.values()):
        raise Failure("the peer wrote no entry of method %d" % number)
    return path, {n.encode(): d for n, d in files.items() if not n.endswith("/")}, listed


def check_read(tool, row, box, files):
    archive, files, listed = peer_archive(row, box.work, files)
    number = METHODS[row.method][0]
    refused = {} if EXTRA_METHODS else {n: refusal(row.method) for n, (m, _, size) in
                                        listed.items() if m == number}
    rc, out, err = tool.run(["test", "a.zip"], box.work)
    want = expected_test_output(list(listed), refused)
    if rc != (1 if refused else 0) or out != want:
        raise Failure("test: status %d, %r, expected %r" % (rc, out[:400], want[:400]))
    before = box.snapshot()
    rc, out, err = tool.run(["extract", "a.zip", "out"], box.work)
    box.check_nothing_outside(before, "out", "extract")
    if refused:
        expect_clean_error(rc, err, "extract")
        for name, reason in refused.items():
            if b"ovrazip: " + name + b": " + reason + b"\n" not in err:
                raise Failure("extract: %r not reported: %r" % (name, err[-400:]))
    elif rc != 0:
        raise Failure("extract: status %d: %r" % (rc, err[-300:]))
    # The others are written whole, each as the peer gave its bytes and CRC-32.
    got = {n: read_file(p) for n, p in walk(box.out())[0].items()}
    for name, (method, crc, size) in listed.items():
        data = got.get(os.path.normpath(name))
        if name.endswith(b"/"):
            continue
        if name in refused:
            if data:
                raise Failure("refused %r was written" % name)
        elif data != files[name] or zlib.crc32(data) != crc:
            raise Failure("%r: %r bytes, expected %d with CRC %08x" %
                          (name, None if data is None else len(data), size, crc))


# --- Archives ovrazip wrote ---

def peer_reading(peer, work):
    """name -> bytes the peer takes out of a.zip."""
    if peer == "python":
        with zipfile.ZipFile(os.path.join(work, "a.zip")) as z:
            return {i.filename.encode(): z.read(i) for i in z.infolist() if not i.is_dir()}
    out = os.path.join(work, peer)
    os.makedirs(out)
    if peer == "7z":
        run(["7z", "x", "-bd", "-y", "-o" + out, "a.zip"], work)
    elif peer == "bsdtar":
        run(["bsdtar", "-x", "-f", "../a.zip"], out)
    else:
        run(["unzip", "-q", "a.zip", "-d", out], work)
    return {n: read_file(p) for n, p in walk(out)[0].items()}


def check_headers(archive, method):
    """Method, version needed and, for LZMA, the end-marker flag and the
    4-byte header with the 5-byte properties that 7-Zip reads."""
    number = METHODS[method][0]
    raw = read_file(archive)
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            if info.is_dir() or info.file_size == 0:
                continue
            if (info.compress_type, info.extract_version) != (number, VERSION_NEEDED[method]):
                raise Failure("%s: method %d, version needed %d" %
                              (info.filename, info.compress_type, info.extract_version))
            if method == "lzma":
                at = info.header_offset + 30 + sum(struct.unpack_from("<HH", raw,
                                                                      info.header_offset + 26))
                if not info.flag_bits & 2 or raw[at + 2:at + 4] != b"\x05\x00":
                    raise Failure("%s: flags %#x, header %r" % (info.filename, info.flag_bits,
                                                                raw[at:at + 9]))


def check_write(tool, row, box, files):
    rc, out, err = tool.run(["add", "a.zip", "tree", "--method", row.method], box.work)
    if not EXTRA_METHODS:
        if rc != 2 or refusal(row.method) not in err or os.path.exists(
                os.path.join(box.work, "a.zip")):
            raise Failure("add: status %d, %r, expected the method refused" % (rc, err[-300:]))
        return
    if rc != 0:
        raise Failure("add: status %d: %r" % (rc, err[-300:]))
    check_headers(os.path.join(box.work, "a.zip"), row.method)
    got = peer_reading(row.peer, box.work)
    want = {os.path.normpath(n.encode()): d for n, d in files.items()}
    got = {os.path.normpath(n): d for n, d in got.items()}
    if got != want:
        raise Failure("%s reads %r" % (row.peer, {n: len(d) for n, d in got.items()}))


def check_write_large(tool, row, box, files):
    """A file over the 64 MiB that adds hold whole: packed a piece at a time."""
    rnd = random.Random(12)
    piece = files["tree/text.txt"] + rnd.randbytes(1 << 20)
    big = piece * ((65 << 20) // len(piece) + 1)
    write_file(os.path.join(box.work, "large", "big.bin"), big)
    shutil.rmtree(os.path.join(box.work, "tree"))
    os.rename(os.path.join(box.work, "large"), os.path.join(box.work, "tree"))
    check_write(tool, row, box, {"tree/big.bin": big})


# --- Damaged data ---

def data_span(raw, info):
    at = info.header_offset + 30 + sum(struct.unpack_from("<HH", raw, info.header_offset + 26))
    return at, at + info.compress_size


def damages(method):
    """name -> how it changes one entry's packed bytes in place, and whether
    the entry must still read (the damage is to nothing the data needs)."""
    def flipped(d, a, b):
        for i in range((a + b) // 2, (a + b) // 2 + 16):
            d[i] ^= 0x55

    def zeroed_tail(d, a, b):
        d[(a + b) // 2:b] = bytes(b - (a + b) // 2)

    def garbage(d, a, b):
        d[a:b] = random.Random(1).randbytes(b - a)

    cases = {"flipped": (flipped, False), "zeroed tail": (zeroed_tail, False),
             "garbage": (garbage, False)}
    if method == "lzma":
        # Properties claiming a 4 GiB dictionary: no more memory than the
        # entry needs is taken, and it reads.
        cases["4 GiB dictionary"] = (lambda d, a, b: struct.pack_into("<I", d, a + 5,
                                                                      0xFFFFFFFF), True)
        # Without the end-marker flag the sizes bound the data.
        cases["no end-marker flag"] = (None, True)
    return cases


def memory_limit(tool):
    """Address space enough for the tool, too little for a 4 GiB buffer; none
    under AddressSanitizer, whose shadow takes more."""
    if tool.under_wine or b"__asan_init" in read_file(tool.binary):
        return None
    return 1 << 30


def check_damaged(tool, row, box, files):
    if not EXTRA_METHODS:
        return  # such entries are refused unread, as the read rows show
    rc, out, err = tool.run(["add", "good.zip", "tree/random.bin", "tree/text.txt",
                             "--no-folders", "--method", row.method], box.work)
    if rc != 0:
        raise Failure("add: status %d: %r" % (rc, err[-300:]))
    good = read_file(os.path.join(box.work, "good.zip"))
    with zipfile.ZipFile(os.path.join(box.work, "good.zip")) as z:
        info = z.getinfo("tree/random.bin")
    for what, (damage, reads) in damages(row.method).items():
        raw = bytearray(good)
        if damage:
            damage(raw, *data_span(raw, info))
        else:  # the first entry's flags, in both its headers
            for sig, flags_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
                at = raw.find(sig)
                struct.pack_into("<H", raw, at + flags_at,
                                 struct.unpack_from("<H", raw, at + flags_at)[0] & ~2)
        write_file(os.path.join(box.work, "a.zip"), bytes(raw))
        rc, out, err = tool.run(["test", "a.zip"], box.work, memory_limit=memory_limit(tool))
        damaged_line = out.split(b"\n")[0]
        if reads:
            if rc != 0:
                raise Failure("%s: test: status %d, %r" % (what, rc, out))
        elif rc != 1 or damaged_line not in (b"FAILED\ttree/random.bin\tdamaged data",
                                             b"FAILED\ttree/random.bin\tCRC mismatch"):
            raise Failure("%s: test: status %d, %r" % (what, rc, out))
        out_dir = box.fresh_out()
        before = box.snapshot()
        rc, out, err = tool.run(["extract", "a.zip", "out"], box.work)
        box.check_nothing_outside(before, "out", what)
        extracted = {n: read_file(p) for n, p in walk(out_dir)[0].items()}
        if reads:
            if rc != 0 or extracted.get(b"tree/random.bin") != files["tree/random.bin"]:
                raise Failure("%s: extract: status %d, %r" % (what, rc, err[-300:]))
            continue
        expect_clean_error(rc, err, what + ": extract")
        # Nothing of the damaged entry stays; the other one is written.
        if set(extracted) != {b"tree/text.txt"}:
            raise Failure("%s: extract left %r" % (what, sorted(extracted)))


CHECKS = {"read": check_read, "write": check_write, "write-large": check_write_large,
          "damaged": check_damaged}


def check(tool, row):
    if row.peer == "corpus" and not os.path.isdir(CORPUS_DIR):
        print("skip %s: no corpus at %s (set TESSALY_CORPUS_DIR)" % (row.name, CORPUS_DIR))
        return
    box = Sandbox("ovrazip-methods-")
    try:
        files = make_tree(box.work)
        CHECKS[row.direction](tool, row, box, files)
    finally:
        box.close()


def main():
    global CORPUS_DIR
    tool = Tool(sys.argv[1], sys.argv[2])
    CORPUS_DIR = os.path.abspath(sys.argv[3])
    chosen = sys.argv[4:]
    rows = [r for r in ROWS if not chosen or r.name in chosen]
    return run_all([r.name for r in rows], lambda name: check(tool, next(
        r for r in rows if r.name == name)))


if __name__ == "__main__":
    sys.exit(main())
