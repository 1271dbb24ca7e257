#!/usr/bin/env python3
"""Archives made now by other ZIP tools must read back through ovrazip as
Python's zipfile reads them: names, sizes, crc-32s, times and bytes.

Usage: interop.py OVRAZIP emulator=[PROGRAM] [CASE...]
"""

import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import zipfile
import zlib

from ziptool import (SCANNED, Expected, Failure, Sandbox, Tool, check_summary, compare_list,
                     compare_tree, comment_lines, expect_clean_error, expected_test_output,
                     parse_list, python_reading, run_all, write_file, zip_writer)


def make_tree(src):
    """A small tree: compressible text over several inflate chunks, random
    bytes, an empty file, a name without a dot, nested and empty folders."""
    rnd = random.Random(20260101)
    words = ["map", "topic", "branch", "note", "link", "marker", "callout", "boundary"]
    text = "".join("%d %s\r\n" % (i, " ".join(rnd.choice(words) for _ in range(12)))
                   for i in range(4000))
    files = {
        "tree/readme.txt": b"Tessaly interoperability sample\n",
        "tree/big.txt": text.encode(),
        "tree/data.bin": bytes(rnd.getrandbits(8) for _ in range(70000)),
        "tree/empty.txt": b"",
        "tree/sub/NODOT": b"no dot in this name\n",
        "tree/sub/deeper/notes.md": b"# notes\n" * 300,
    }
    for name, data in files.items():
        write_file(os.path.join(src, name), data)
    os.makedirs(os.path.join(src, "tree", "emptydir"))
    return files


def run(cmd, cwd, stdin=None):
    p = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True)
    if p.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(cmd), p.stderr.decode(errors="replace")))


def python_archive(src, archive, method, comment=b"", streamed=False):
    with zip_writer(os.path.join(src, archive), method, streamed) as z:
        for dirpath, dirnames, filenames in sorted(os.walk(os.path.join(src, "tree"))):
            rel = os.path.relpath(dirpath, src).replace(os.sep, "/")
            if not filenames and not dirnames:
                z.writestr(rel + "/", b"")
            for name in sorted(filenames):
                z.write(os.path.join(dirpath, name), rel + "/" + name)
        z.comment = comment


# Each case makes ../a.zip from the tree in src, with cwd=src.
CASES = {
    "zip-default": lambda s: run(["zip", "-r", "-q", "-X", "../a.zip", "tree"], s),
    "zip-stored": lambda s: run(["zip", "-r", "-q", "-X", "-D", "-0", "../a.zip", "tree"], s),
    "zip-best": lambda s: run(["zip", "-r", "-q", "-X", "-9", "../a.zip", "tree"], s),
    "zip-comment": lambda s: (run(["zip", "-r", "-q", "-X", "../a.zip", "tree"], s),
                              run(["zip", "-q", "-z", "../a.zip"], s,
                                  b"Made by Info-ZIP\nfor the interoperability test\n")),
    "zip-descriptors": lambda s: run(["zip", "-r", "-q", "-X", "-fd", "../a.zip", "tree"], s),
    "zip-to-pipe": lambda s: run(["sh", "-c", "zip -r -q -X - tree | cat > ../a.zip"], s),
    "7z-deflate": lambda s: run(["7z", "a", "-tzip", "-mm=Deflate", "-bd", "-y", "../a.zip",
                                 "tree"], s),
    "7z-stored": lambda s: run(["7z", "a", "-tzip", "-mx0", "-bd", "-y", "../a.zip", "tree"], s),
    "7z-deflate64": lambda s: run(["7z", "a", "-tzip", "-mm=Deflate64", "-bd", "-y", "../a.zip",
                                   "tree"], s),
    "bsdtar": lambda s: run(["bsdtar", "--format", "zip", "-cf", "../a.zip", "tree"], s),
    "bsdtar-stored": lambda s: run(["bsdtar", "--format", "zip", "--options",
                                    "zip:compression=store", "-cf", "../a.zip", "tree"], s),
    "bsdtar-to-pipe": lambda s: run(["sh", "-c", "bsdtar --format zip -cf - tree | cat > ../a.zip"],
                                    s),
    "python-stored": lambda s: python_archive(s, "../a.zip", zipfile.ZIP_STORED),
    "python-deflated": lambda s: python_archive(s, "../a.zip", zipfile.ZIP_DEFLATED),
    "python-comment": lambda s: python_archive(s, "../a.zip", zipfile.ZIP_DEFLATED,
                                               comment=b"A comment\nover two lines"),
    "python-stream": lambda s: python_archive(s, "../a.zip", zipfile.ZIP_DEFLATED,
                                              streamed=True),
    "jar": lambda s: run(["jar", "cf", "../a.zip", "tree"], s),
}

# What the archive must hold for the case to test what it claims.
NEEDS = {
    "zip-default": lambda es: any(e.is_folder for e in es) and any(e.method == 8 for e in es),
    "zip-stored": lambda es: all(e.method == 0 for e in es) and not any(e.is_folder for e in es),
    "zip-best": lambda es: any(e.method == 8 for e in es),
    "7z-deflate": lambda es: any(e.method == 8 for e in es),
    "7z-stored": lambda es: all(e.method == 0 for e in es),
    "7z-deflate64": lambda es: any(e.method == 9 for e in es),
    "python-stored": lambda es: all(e.method == 0 for e in es),
}
NEEDS_DESCRIPTOR = {"python-stream", "jar", "zip-descriptors", "zip-to-pipe", "bsdtar-to-pipe"}


def local_flag_bits(archive):
    """General purpose flags of the local headers, which pipe writers set."""
    with open(archive, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(archive) as z:
        return [int.from_bytes(data[i.header_offset + 6:i.header_offset + 8], "little")
                for i in z.infolist()]


def check(tool, case):
    box = Sandbox("ovrazip-interop-")
    try:
        src = os.path.join(box.work, "src")
        os.makedirs(src)
        make_tree(src)
        CASES[case](src)
        archive = os.path.join(box.work, "a.zip")
        expected, comment = python_reading(archive)
        if case in NEEDS and not NEEDS[case](expected):
            raise Failure("%s: the archive does not hold what the case needs" % case)
        if case in NEEDS_DESCRIPTOR and not any(b & 8 for b in local_flag_bits(archive)):
            raise Failure("%s: no entry has a data descriptor" % case)

        rc, out, err = tool.run(["list", "a.zip"], box.work)
        if rc != 0:
            raise Failure("list: status %d: %r" % (rc, err))
        compare_list(parse_list(out), expected, case + " list")

        # Methods other than stored and deflate are refused, entry by entry.
        failures = {e.name: b"unsupported compression method %d" % e.method
                    for e in expected if e.method not in (0, 8)}
        rc, out, err = tool.run(["test", "a.zip"], box.work)
        want = expected_test_output([e.name for e in expected], failures)
        if rc != (1 if failures else 0) or out != want:
            raise Failure("test: status %d, output %r, expected %r" % (rc, out[:500], want[:500]))
        check_summary(err, len(expected) - len(failures), len(failures), case + " test")

        before = box.snapshot()
        rc, out, err = tool.run(["extract", "a.zip", "out"], box.work)
        box.check_nothing_outside(before, "out", case + " extract")
        if failures:
            # Each refused entry is named, and every other one is written.
            expect_clean_error(rc, err, case + " extract")
            for name, reason in failures.items():
                if b"ovrazip: " + name + b": " + reason + b"\n" not in err:
                    raise Failure("extract: %r not reported: %r" % (name, err[-500:]))
                # An empty file may stand where a refused entry would go.
                path = os.path.join(box.out(), os.fsdecode(name))
                if os.path.isfile(path) and os.path.getsize(path) == 0:
                    os.remove(path)
            expected = [e for e in expected if e.name not in failures]
        elif rc != 0:
            raise Failure("extract: status %d: %r" % (rc, err))
        compare_tree(box.out(), expected, case + " extract", tool.under_wine)
        if failures:
            return

        if comment:
            rc, out, err = tool.run(["comment", "a.zip"], box.work)
            if rc != 0 or comment_lines(out) != comment_lines(comment):
                raise Failure("comment: status %d, %r, expected %r" % (rc, out, comment))

        check_without_directory(tool, box, archive, expected, case)
        if case == "zip-default":
            check_masks_and_skipping(tool, box, expected)
    finally:
        box.close()


def check_without_directory(tool, box, archive, expected, case):
    """The archive cut before its central directory, as a writer that died
    leaves it: the walk over local headers finds every entry, also behind
    data descriptors."""
    with open(archive, "rb") as f:
        data = f.read()
    with open(os.path.join(box.work, "cut.zip"), "wb") as f:
        f.write(data[:data.find(b"PK\x01\x02")])
    what = case + " without directory"
    rc, out, err = tool.run(["list", "cut.zip"], box.work)
    if rc != 0:
        raise Failure("%s: list: status %d: %r" % (what, rc, err))
    if not SCANNED.fullmatch(err):
        raise Failure("%s: list gives no warning of the missing directory: %r" % (what, err))
    compare_list(parse_list(out), expected, what + " list")
    before = box.snapshot()
    rc, out, err = tool.run(["extract", "cut.zip", "cut"], box.work)
    if rc != 0:
        raise Failure("%s: extract: status %d: %r" % (what, rc, err))
    box.check_nothing_outside(before, "cut", what + " extract")
    compare_tree(box.out("cut"), expected, what + " extract", tool.under_wine)


def check_masks_and_skipping(tool, box, expected):
    """Masks select by the local name, letters in any case; --skip-existing
    keeps files that are there and still writes the others."""
    txt = [e for e in expected if e.name.lower().endswith(b".txt")]
    rc, out, err = tool.run(["extract", "a.zip", "masked", "*.TXT"], box.work)
    if rc != 0:
        raise Failure("extract *.TXT: status %d: %r" % (rc, err))
    compare_tree(box.out("masked"), txt, "extract *.TXT", tool.under_wine)

    kept = os.path.join(box.out("masked"), "tree", "readme.txt")
    with open(kept, "wb") as f:
        f.write(b"changed by hand")
    os.remove(os.path.join(box.out("masked"), "tree", "big.txt"))
    rc, out, err = tool.run(["extract", "a.zip", "masked", "--skip-existing", "*.txt"], box.work)
    if rc != 0:
        raise Failure("extract --skip-existing: status %d: %r" % (rc, err))
    with open(kept, "rb") as f:
        if f.read() != b"changed by hand":
            raise Failure("extract --skip-existing replaced an existing file")
    after = [e for e in txt if e.name != b"tree/readme.txt"]
    after.append(Expected(b"tree/readme.txt", 15, zlib.crc32(b"changed by hand")))
    compare_tree(box.out("masked"), after, "extract --skip-existing", tool.under_wine)


def main():
    tool = Tool(sys.argv[1], sys.argv[2])
    return run_all(sys.argv[3:] or list(CASES), lambda case: check(tool, case))


if __name__ == "__main__":
    sys.exit(main())
