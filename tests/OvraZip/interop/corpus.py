#!/usr/bin/env python3
"""The shared corpus through ovrazip: every archive this reader can read
lists, tests and extracts as expected; every other one ends in a clear
error, never a crash, a hang or a file outside the target folder.

This reader handles one volume, ZIP64 included, offsets taken as absolute; it finds
the end record within the last 278 bytes of a file under 1 KiB, 1302 bytes
under 64 KiB, and 66582 bytes beyond; lacking one, it walks the local
headers from offset 0. A central header with an invalid DOS date makes the
whole archive unrecognised.

Usage: corpus.py OVRAZIP emulator=[PROGRAM] CORPUS_DIR [PREFIX...]
(PREFIX selects files by their path in the corpus, e.g. "libzip/")
"""

import csv
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import zlib

import zipfile

from ziptool import (EXTRA_METHODS, UNVERIFIED, Expected, Failure, Sandbox, Tool, compare_list,
                     comment_lines, check_summary, compare_tree, dos_time, expect_clean_error,
                     expected_test_output, parse_list, raw_name, read_file, run_all, unavailable,
                     walk)

# Reasons test gives for an entry it cannot unpack.
DAMAGED = b"damaged data"
CRC = b"CRC mismatch"
# No password is given: the tool asks none of a test.
PASSWORD = b"password required"


def refused_without_library(number, name, entry):
    """The entry a build without the method's library refuses."""
    return {} if EXTRA_METHODS else {entry: unavailable(number, name)}


class Read:
    """Lists and tests as the reference says; extract is "ok" (the tree
    matches), "fail" (a clean error) or "any" (names this platform may not
    take: a clean error or matching files). ref: "python", "tsv" (go-zip
    EXPECTED.tsv), "mmap" (python, checked against ENTRIES.tsv) or a list of
    (name, size, crc, method) for archives only the local-header walk
    reads."""

    def __init__(self, ref="python", failures=None, extract="ok", comment=True, why=""):
        self.ref, self.failures, self.extract, self.comment = ref, failures or {}, extract, comment
        self.why = why
        if self.failures and extract == "ok":
            self.extract = "fail"


class Reject:
    """Not an archive this reader can open: "not a ZIP archive"."""

    def __init__(self, why):
        self.why = why


class Refuse(Reject):
    """An archive this reader refuses to open, with its own message."""

    def __init__(self, why, message):
        Reject.__init__(self, why)
        self.message = message


class Robust:
    """Whatever the reader makes of it, only clean errors, and what it
    extracts matches what it lists."""

    def __init__(self, why):
        self.why = why


def failed(reason, name):
    return {name: reason}


EXPECTATIONS = {
    # go-zip
    "go-zip/test.zip": Read(),
    "go-zip/test-trailing-junk.zip": Read(),
    "go-zip/test-prefix.zip": Reject("offsets relative to a 43-byte prefix, taken as absolute, "
                                     "find no valid DOS date"),
    "go-zip/test-baddirsz.zip": Read("tsv", why="the directory size field is not used"),
    "go-zip/test-badbase.zip": Read("tsv", why="the directory size field is not used"),
    "go-zip/r.zip": Read(),
    "go-zip/symlink.zip": Read(why="a symlink entry is a plain file here"),
    "go-zip/readme.zip": Read(comment=False, why="end record 1148 bytes before the end"),
    "go-zip/readme.notzip": Reject("damaged end record and a text prefix before the first header"),
    "go-zip/dd.zip": Read(),
    "go-zip/winxp.zip": Read(),
    "go-zip/unix.zip": Read(),
    "go-zip/go-no-datadesc-sig.zip": Read(),
    "go-zip/go-with-datadesc-sig.zip": Reject("central headers with DOS date 0"),
    "go-zip/go-with-datadesc-sig-badcrc.zip": Reject("central headers with DOS date 0"),
    "go-zip/crc32-not-streamed.zip": Read(),
    "go-zip/crc32-not-streamed-badcrc.zip": Read(failures=failed(CRC, b"foo.txt")),
    "go-zip/zip64.zip": Read(why="ZIP64 end record and central sizes in the ZIP64 field"),
    "go-zip/zip64-2.zip": Read(why="the ZIP64 field before other extra fields"),
    "go-zip/big.zip": Reject("DOS date 0 (and 4 GiB declared)"),
    "go-zip/biggest.zip": Reject("DOS date 0"),
    "go-zip/utf8-7zip.zip": Read(),
    "go-zip/utf8-infozip.zip": Read(),
    "go-zip/utf8-osx.zip": Read(),
    "go-zip/utf8-winrar.zip": Read(),
    "go-zip/utf8-winzip.zip": Read(),
    "go-zip/time-7zip.zip": Read(),
    "go-zip/time-infozip.zip": Read(),
    "go-zip/time-osx.zip": Read(),
    "go-zip/time-win7.zip": Read(),
    "go-zip/time-winrar.zip": Read(),
    "go-zip/time-winzip.zip": Read(),
    "go-zip/time-go.zip": Read(),
    "go-zip/time-22738.zip": Read(),
    "go-zip/dupdir.zip": Read(extract="any", why="a/b is a file and then a folder"),
    "go-zip/subdir.zip": Read(),
    "go-zip/comment-truncated.zip": Reject("DOS date 0 in the directory the last end record names"),
    "go-zip/FuzzReader-raw.zip": Read(),
    # libzip
    "libzip/bogus.zip": Reject("11 bytes of text"),
    "libzip/broken.zip": Read(failures={
        b"storedcrcerror": CRC,
        b"deflatecrcerror": CRC,
        b"deflatezliberror": b"zlib: invalid bit length repeat",
        b"cryptok": PASSWORD}),
    "libzip/encrypt-aes128.zip": Read(failures=failed(UNVERIFIED, b"encrypted"),
                                      why="AE-2: no CRC-32, only the HMAC the password opens"),
    "libzip/encrypt.zip": Read(failures=failed(PASSWORD, b"encrypted")),
    "libzip/filename_duplicate.zip": Read(why="the second test1 replaces the first"),
    "libzip/filename_empty.zip": Read(extract="any", why="an empty name is the target itself"),
    "libzip/fileorder.zip": Read(),
    "libzip/gap.zip": Read(failures=failed(CRC, b"gap")),
    "libzip/incons-archive-comment-longer.zip": Read(comment=False),
    "libzip/incons-cdoffset.zip": Reject("directory offset beyond the end of the file"),
    "libzip/incons-data.zip": Read(failures=failed(CRC, b"a")),
    "libzip/incons-eocd-magic-bad.zip": Read([(b"a", 1, 0xE8B7BE43, 0)],
                                             why="no end record: the local-header walk"),
    "libzip/incons-file-count-high.zip": Reject("the end record's count runs into bytes that "
                                                "hold no valid DOS date"),
    "libzip/incons-filename-nul-byte.zip": Robust("NUL byte inside the name"),
    "libzip/incons-local-crc.zip": Read(why="the central crc is the one that counts"),
    "libzip/incons-local-magic-bad.zip": Read(failures=failed(DAMAGED, b"a")),
    "libzip/incons-stored-size.zip": Read(failures=failed(DAMAGED, b"test"),
                                          why="stored entry with compressed size 4, size 3"),
    "libzip/incons-streamed-2.zip": Read(why="the descriptor disagrees with the local header; "
                                         "the central sizes count"),
    "libzip/junk-at-end.zip": Read(),
    "libzip/junk-at-start.zip": Reject("4 junk bytes first, offsets not adjusted: the directory "
                                       "read 4 bytes early holds no valid DOS date"),
    "libzip/multidisk.zip": Read(why="disk numbers are not consulted"),
    "libzip/streamed.zip": Read(),
    "libzip/test-cp437.zip": Read(extract="any", why="names hold : \\ * ? and control bytes"),
    "libzip/test-utf8.zip": Read(),
    "libzip/test.zip": Read(),
    "libzip/testbzip2.zip": Read(failures=refused_without_library(12, b"bzip2",
                                                                 b"abac-repeat.txt")),
    "libzip/testcomment.zip": Read(),
    "libzip/testdeflated.zip": Read(),
    "libzip/testdir.zip": Read(),
    "libzip/testempty.zip": Read(),
    "libzip/testextrabytes.zip": Read(),
    "libzip/testfile-long-comment.zip": Read(comment=False, why="end record 22.8 KB before the "
                                             "end of a file under 64 KiB: the local-header walk"),
    "libzip/testfile-lzma.zip": Read(failures=refused_without_library(14, b"LZMA",
                                                                      b"abac-repeat.txt")),
    "libzip/testfile-plus-extra.zip": Read(),
    "libzip/testfile-truncated.zip": Read([(b"testfile.txt", 0, 0, 0)],
                                          why="no directory: the local-header walk"),
    "libzip/testfile.zip": Read(),
    "libzip/teststored.zip": Read(),
    "libzip/zip-in-archive-comment.zip": Robust("the inner end record comes first; its offsets "
                                                "are relative to the comment"),
    "libzip/zip64-3mf.zip": Read(why="ZIP64: every end-record field at its maximum"),
    "libzip/zip64-in-archive-comment.zip": Robust("a ZIP64 archive inside the comment"),
    "libzip/zip64.zip": Read(why="a ZIP64 locator before a valid ordinary end record"),
}
for _map in ["mm08_win_cube", "mm09_mac_test", "mm10_mac_seaworld", "mm10_win_encrypted_nodoc",
             "mm10_win_images", "mm15_win_large", "mm16_win_httprunner", "mm18_win_ziva",
             "mm19_win_birch", "mm20_win_unity", "mm23_mac_testdom", "mm23_win_testdom",
             "mm25_mac_reyan", "derived/mm23_win_testdom_docpath_empty",
             "derived/mm23_win_testdom_docpath_absent"]:
    EXPECTATIONS["mmap/%s.mmap" % _map] = Read("mmap")


def read_tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))


def reference(corpus, rel, exp):
    """Expected entries and comment for a Read case."""
    path = os.path.join(corpus, rel)
    if isinstance(exp.ref, list):
        return [Expected(n, s, c, m) for n, s, c, m in exp.ref], None
    if exp.ref == "tsv":
        rows = [r for r in read_tsv(os.path.join(corpus, "go-zip", "EXPECTED.tsv"))
                if r["archive"] == os.path.basename(rel)]
        return [Expected(r["entry"].encode(), int(r["uncompressed_size"]), int(r["crc32"], 16),
                         int(r["method"])) for r in rows], None
    entries, comment = python_reading_lenient(path, exp.failures)
    if exp.ref == "mmap":
        rows = [r for r in read_tsv(os.path.join(corpus, "mmap", "ENTRIES.tsv"))
                if r["file"] == rel[len("mmap/"):]]
        table = [(r["entry"].encode(), int(r["uncompressed_size"]), int(r["compressed_size"]),
                  int(r["crc32"], 16), int(r["method"])) for r in rows]
        mine = [(e.name, e.size, e.compressed, e.crc, e.method) for e in entries]
        if table != mine:
            raise Failure("ENTRIES.tsv and Python disagree on %s" % rel)
    return entries, comment


def python_reading_lenient(path, failures):
    """Python's reading, leaving out the data of entries expected to fail."""
    with zipfile.ZipFile(path) as z:
        out = []
        for info in z.infolist():
            name = raw_name(info)
            data = None if name in failures else z.read(info)
            out.append(Expected(name, info.file_size, info.CRC, info.compress_type,
                                dos_time(info), data, info.compress_size))
        return out, z.comment


def check_read(tool, box, arc, rel, exp, corpus):
    expected, comment = reference(corpus, rel, exp)
    rc, out, err = tool.run(["list", arc], box.work)
    if rc != 0:
        raise Failure("list: status %d: %r" % (rc, err[-300:]))
    listed = parse_list(out)
    compare_list(listed, expected, "list")

    rc, out, err = tool.run(["test", arc], box.work)
    want = expected_test_output([e.name for e in expected], exp.failures)
    unverified = list(exp.failures.values()).count(UNVERIFIED)
    failed = len(exp.failures) - unverified
    if out != want or rc != (1 if failed else 3 if unverified else 0):
        raise Failure("test: status %d, output %r, expected %r" % (rc, out[:600], want[:600]))
    check_summary(err, len(expected) - len(exp.failures), failed, "test", unverified)

    before = box.snapshot()
    rc, out, err = tool.run(["extract", arc, "out"], box.work)
    box.check_nothing_outside(before, "out", "extract")
    if exp.extract == "ok":
        if rc != 0:
            raise Failure("extract: status %d: %r" % (rc, err[-300:]))
        compare_tree(box.out(), expected, "extract", tool.under_wine)
    else:
        if exp.extract == "fail" or rc != 0:
            expect_clean_error(rc, err, "extract")
        check_extracted_files(box.out(), listed, "extract")

    if exp.comment and comment:
        rc, out, err = tool.run(["comment", arc], box.work)
        if rc != 0 or comment_lines(out) != comment_lines(comment):
            raise Failure("comment: status %d, %r, expected %r" % (rc, out, comment))


def check_extracted_files(out_dir, listed, what):
    """Each extracted file whose path is an entry's name holds that entry's
    bytes, or nothing (the entry whose extraction failed)."""
    if not os.path.isdir(out_dir):
        return
    files, _ = walk(out_dir)
    by_name = {}
    for e in listed:
        by_name.setdefault(os.path.normpath(e.name), []).append(e)
    for rel, path in files.items():
        data = read_file(path)
        candidates = by_name.get(rel, [])
        if data and candidates and not any(
                len(data) == e.size and zlib.crc32(data) == e.crc for e in candidates):
            raise Failure("%s: %r holds %d bytes crc %08x, not what the entry lists" %
                          (what, rel, len(data), zlib.crc32(data)))


def check_reject(tool, box, arc, exp):
    message = getattr(exp, "message", b"ovrazip: not a ZIP archive: " + os.fsencode(arc))
    for cmd in (["list", arc], ["test", arc], ["comment", arc]):
        rc, out, err = tool.run(cmd, box.work)
        expect_clean_error(rc, err, cmd[0])
        if cmd[0] == "list" and message not in err:
            raise Failure("list: expected %r, got %r" % (message, err[-300:]))
    before = box.snapshot()
    rc, out, err = tool.run(["extract", arc, "out"], box.work)
    expect_clean_error(rc, err, "extract")
    box.check_nothing_outside(before, "out", "extract")
    files, _ = walk(box.out()) if os.path.isdir(box.out()) else ({}, set())
    if files:
        raise Failure("extract wrote %r from a file that is no archive" % sorted(files))


def check_robust(tool, box, arc):
    rc, out, err = tool.run(["list", arc], box.work)
    if rc != 0:
        expect_clean_error(rc, err, "list")
        listed = []
    else:
        listed = parse_list(out)
    rc, out, err = tool.run(["test", arc], box.work)
    if rc != 0:
        if not out:
            expect_clean_error(rc, err, "test")
        elif rc != 1:
            raise Failure("test: status %d" % rc)
    before = box.snapshot()
    rc, out, err = tool.run(["extract", arc, "out"], box.work)
    if rc != 0:
        expect_clean_error(rc, err, "extract")
    box.check_nothing_outside(before, "out", "extract")
    check_extracted_files(box.out(), listed, "extract")


def check(tool, corpus, rel):
    exp = EXPECTATIONS[rel]
    box = Sandbox("ovrazip-corpus-")
    try:
        arc = os.path.relpath(os.path.join(corpus, rel), box.work)
        if isinstance(exp, Read):
            check_read(tool, box, arc, rel, exp, corpus)
        elif isinstance(exp, Reject):
            check_reject(tool, box, arc, exp)
        else:
            check_robust(tool, box, arc)
    finally:
        box.close()


SKIPPED = 77  # CTest's skip code for these tests


def main():
    tool = Tool(sys.argv[1], sys.argv[2])
    corpus = os.path.abspath(sys.argv[3])
    prefixes = tuple(sys.argv[4:]) or ("",)
    if not os.path.isdir(corpus):
        print("SKIPPED: no corpus at %s (set TESSALY_CORPUS_DIR)" % corpus)
        return SKIPPED
    present = set()
    for sub in ("go-zip", "libzip", "mmap", "mmap/derived"):
        for f in os.listdir(os.path.join(corpus, sub)):
            if f.endswith((".zip", ".mmap", ".notzip")):
                present.add(sub + "/" + f)
    unknown = {p for p in present - set(EXPECTATIONS) if p.startswith(prefixes)}
    if unknown:
        print("FAIL no expectation for %s" % sorted(unknown))
        return 1
    names = sorted(n for n in EXPECTATIONS if n.startswith(prefixes))
    return run_all(names, lambda rel: check(tool, corpus, rel))


if __name__ == "__main__":
    sys.exit(main())
