#!/usr/bin/env python3
"""The ovrazip command line as a table: each row is the words given, what
standard input holds, and the exit status, standard output and standard
error expected (patterns that must match whole), with a check of the files
where the words change some. Rows run in order in one folder, so a row may
read what an earlier one wrote.

Usage: cli.py OVRAZIP emulator=[PROGRAM] GROUP
"""

import os
import pty
import re
import select
import shutil
import stat
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import zipfile

sys.dont_write_bytecode = True  # keep the source tree clean

from ziptool import (SCANNED, TIMEOUT, Failure, Tool, read_file, run_all,  # noqa: E402
                     write_file)

A_TXT = b"alpha line\r\n" * 40  # CR LF shows a text-mode stdout


def patch(data, name, local_at, central_at, value):
    """value written at a field offset of the named entry's local and
    central headers."""
    out = bytearray(data)
    # Signature, where the name's length lies, where the name begins.
    for sig, length_at, name_at, field_at in [(b"PK\x03\x04", 26, 30, local_at),
                                              (b"PK\x01\x02", 28, 46, central_at)]:
        pos = data.find(sig)
        while pos >= 0:
            n = int.from_bytes(data[pos + length_at:pos + length_at + 2], "little")
            if data[pos + name_at:pos + name_at + n] == name:
                out[pos + field_at:pos + field_at + len(value)] = value
            pos = data.find(sig, pos + 4)
    return bytes(out)


def make_fixtures(work):
    with zipfile.ZipFile(os.path.join(work, "good.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", A_TXT)
        z.writestr("d/", b"")
        z.writestr(zipfile.ZipInfo("d/b.xml"), b"<b/>")
        z.writestr("-odd.txt", b"odd\n")
    with zipfile.ZipFile(os.path.join(work, "names.zip"), "w") as z:
        z.writestr("tab\there.txt", b"t")
        z.writestr("line\nbreak.txt", b"n")
        z.writestr("esc\x1b[2J.txt", b"e")
        z.writestr("del\x7f.txt", b"d")

    # A damaged entry of each kind amid good ones.
    path = os.path.join(work, "bad.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("1.txt", b"one\n")
        z.writestr("2.txt", b"two two two\n")
        z.writestr(zipfile.ZipInfo("3.txt"), b"three " * 100, zipfile.ZIP_DEFLATED)
        z.writestr("4.txt", b"four\n")
        z.writestr("5.bin", b"five\n")
        z.writestr("6.txt", b"six, room for a 12-byte encryption header\n")
    data = read_file(path)
    data = data.replace(b"two two two", b"two TWO two")  # CRC mismatch
    with zipfile.ZipFile(path) as z:
        at = z.getinfo("3.txt").header_offset
    at += 30 + len("3.txt")
    data = data[:at] + bytes([0x07]) + data[at + 1:]  # reserved block type: zlib refuses
    data = patch(data, b"5.bin", 8, 10, (98).to_bytes(2, "little"))  # PPMd, which no build reads
    data = patch(data, b"6.txt", 6, 8, (1).to_bytes(2, "little"))  # encrypted, no password given
    write_file(path, data)

    # Without its central directory: found by scanning local headers.
    good = read_file(os.path.join(work, "good.zip"))
    write_file(os.path.join(work, "cut.zip"), good[:good.find(b"PK\x01\x02")])

    # A hostile end record that claims disks 8 and 25,600.
    with zipfile.ZipFile(os.path.join(work, "disks.zip"), "w") as z:
        z.writestr("a.txt", b"a\n")
    data = bytearray(read_file(os.path.join(work, "disks.zip")))
    at = data.rfind(b"PK\x05\x06")
    data[at + 4:at + 8] = struct.pack("<HH", 8, 25600)
    write_file(os.path.join(work, "disks.zip"), bytes(data))
    # 100,000 entries without ZIP64 records: the end record counts 34,464.
    path = os.path.join(work, "many.zip")
    with zipfile.ZipFile(path, "w") as z:
        for i in range(100000):
            z.writestr(str(i), b"")
    data = read_file(path)
    end = data.rfind(b"PK\x05\x06")
    zip64_at = struct.unpack("<Q", data[end - 12:end - 4])[0]
    count = struct.pack("<HH", 100000 % 65536, 100000 % 65536)
    write_file(path, data[:zip64_at] + data[end:end + 8] + count + data[end + 12:])
    # One entry under a 967-byte comment.
    with zipfile.ZipFile(os.path.join(work, "lastone.zip"), "w") as z:
        z.writestr("a.txt", b"a\n")
        z.comment = b"c" * 967

    for name, data in [("src/a.txt", b"a\n"), ("src/b1.txt", b"b1\n"), ("src/sub/b2.txt", b"b2\n"),
                       ("src/sub/c.txt", b"c\n"), ("d1/x.txt", b"x1\n"), ("d2/x.txt", b"x2\n"),
                       ("self/one.txt", b"1\n"), ("other/keep.txt", b"k\n"),
                       ("levels.txt", level_text()), ("v/alpha.txt", A_TXT)]:
        write_file(os.path.join(work, name), data)


def level_text():
    """Words in an order no level packs alike: -1, -6 and -9 give three sizes."""
    words, seed = [], 7
    for _ in range(20000):
        seed = (seed * 1103515245 + 12345) % 2**31
        words.append(b"w%d" % (seed % 3000))
    return b" ".join(words)


def names_in(work, archive):
    with zipfile.ZipFile(os.path.join(work, archive)) as z:
        return [i.filename for i in z.infolist()]


def files_below(work, folder):
    root = os.path.join(work, folder)
    found = {}
    for dirpath, _, filenames in os.walk(root):
        for f in filenames:
            rel = os.path.relpath(os.path.join(dirpath, f), root).replace(os.sep, "/")
            found[rel] = read_file(os.path.join(dirpath, f))
    return found


def expect_files(folder, want, failed=()):
    """folder holds exactly the files of want; an empty file may stand where
    a failed entry would go."""
    def check(work):
        got = {n: d for n, d in files_below(work, folder).items() if n not in failed or d}
        if got != want:
            raise Failure("%s holds %r, expected %r" % (folder, sorted(got), sorted(want)))
    return check


def expect_entries(archive, want):
    def check(work):
        got = names_in(work, archive)
        if sorted(got) != sorted(want):
            raise Failure("%s holds %r, expected %r" % (archive, got, want))
    return check


def expect_archive(archive, names, comment):
    """zipfile reads the names and the comment, and the end record says disk 0."""
    def check(work):
        expect_entries(archive, names)(work)
        path = os.path.join(work, archive)
        with zipfile.ZipFile(path) as z:
            if z.comment != comment:
                raise Failure("%s has a comment of %d bytes" % (archive, len(z.comment)))
        data = read_file(path)
        disks = struct.unpack("<HH", data[data.rfind(b"PK\x05\x06") + 4:][:4])
        if disks != (0, 0):
            raise Failure("%s says disks %r" % (archive, disks))
    return check


def expect_same(first, second):
    def check(work):
        if read_file(os.path.join(work, first)) != read_file(os.path.join(work, second)):
            raise Failure("%s and %s differ" % (first, second))
    return check


def expect_distinct(paths):
    """No two of the files alike: the levels they were packed at differ."""
    def check(work):
        if len({read_file(os.path.join(work, p)) for p in paths}) != len(paths):
            raise Failure("two of %r are alike" % paths)
    return check


def expect_at_top(want):
    """The files of want in the folder the program ran in."""
    def check(work):
        for name, data in want.items():
            if read_file(os.path.join(work, name)) != data:
                raise Failure("%s does not hold %r" % (name, data[:40]))
    return check


def expect_absent(*paths):
    def check(work):
        for p in paths:
            if os.path.lexists(os.path.join(work, p)):
                raise Failure("%s was created" % p)
    return check


def expect_utf8_name(archive, name):
    """Python's zipfile and unzip read the name back as it was given."""
    def check(work):
        with zipfile.ZipFile(os.path.join(work, archive)) as z:
            info = z.infolist()[0]
        if not info.flag_bits & 0x800 or info.filename != name:
            raise Failure("zipfile reads %r with flags %#x" % (info.filename, info.flag_bits))
        out = os.path.join(work, "unzipped")
        p = subprocess.run(["unzip", "-q", "-o", archive, "-d", out], cwd=work,
                           capture_output=True)
        if p.returncode != 0 or not os.path.isfile(os.path.join(out, name)):
            raise Failure("unzip: %d %r, found %r" % (p.returncode, p.stderr, os.listdir(out)))
    return check


USAGE_TAIL = rb"usage: ovrazip \w+ .*\nTry 'ovrazip help \w+' for more\.\n"
TEST_BAD = (b"OK\t1.txt\nFAILED\t2.txt\tCRC mismatch\nFAILED\t3.txt\tzlib: invalid block type\n"
            b"OK\t4.txt\nFAILED\t5.bin\tunsupported compression method 98\n"
            b"FAILED\t6.txt\tpassword required\n")
# Once, after the entries, when one needed a password no terminal could give.
HINT = b"ovrazip: give the password with --password-file FILE or --password-stdin\n"
BAD_REPORTS = (b"ovrazip: 2.txt: CRC mismatch\novrazip: 3.txt: zlib: invalid block type\n"
               b"ovrazip: 5.bin: unsupported compression method 98\novrazip: 6.txt: password required\n"
               + HINT)
GOOD_FILES = {"a.txt": A_TXT, "d/b.xml": b"<b/>", "-odd.txt": b"odd\n"}


def lit(b):
    return re.escape(b)


class Row:
    """typed: lines typed at the prompts of a terminal the program runs on,
    which shows out, all it writes; detached: run without a terminal."""

    def __init__(self, args, status, out=b"", err=b"", stdin=None, check=None, raw=False,
                 typed=None, detached=False):
        self.args, self.status, self.out, self.err = args, status, out, err
        self.stdin, self.check, self.raw = stdin, check, raw
        self.typed, self.detached = typed, detached


# out and err are regular expressions over the whole output.
GROUPS = {
    "parsing": [
        Row(["--version"], 0, rb"ovrazip \d+\.\d+\S*\n"),
        Row(["--help"], 0, rb"usage: ovrazip COMMAND .*Masks:.*Exit status:.*11 .*"),
        Row(["help", "extract"], 0, rb"usage: ovrazip extract .*--to-stdout.*--skip-existing.*"),
        Row(["extract", "--help"], 0, rb"usage: ovrazip extract .*-d, --dir DIR.*"),
        # Help wins wherever it stands, and nothing is extracted.
        Row(["extract", "good.zip", "--help"], 0, rb"usage: ovrazip extract .*",
            check=expect_absent("--help")),
        Row(["list", "good.zip", "--bogus"], 2, b"",
            lit(b"ovrazip: list: unknown option --bogus\n") + USAGE_TAIL),
        Row(["extract", "good.zip", "out", "-q", "--overwrite"], 2, b"",
            lit(b"ovrazip: extract: unknown option --overwrite\n") + USAGE_TAIL,
            check=expect_absent("out")),
        Row(["extract", "good.zip", "-x"], 2, b"",
            lit(b"ovrazip: extract: unknown option -x\n") + USAGE_TAIL),
        # Without a folder, into the current one, as unzip, bsdtar and 7z.
        Row(["extract", "good.zip"], 0, check=expect_at_top(GOOD_FILES)),
        # 7z's letters name the commands.
        *[Row([letter, "--help"], 0, b"usage: ovrazip %s .*" % command.encode())
          for letter, command in [("a", "add"), ("d", "remove"), ("l", "list"), ("t", "test"),
                                  ("x", "extract")]],
        Row(["list"], 2, b"", lit(b"ovrazip: list: no archive given\n") + USAGE_TAIL),
        Row(["test", "good.zip", "--threads", "0"], 2, b"",
            lit(b"ovrazip: test: --threads needs a number from 1 to 256\n") + USAGE_TAIL),
        # 256, the most threads a user may ask for.
        Row(["test", "good.zip", "--threads", "256"], 0, rb"(OK\t.*\n){4}",
            lit(b"ovrazip: 4 entries OK, 0 failed\n")),
        Row(["test", "good.zip", "--threads", "257"], 2, b"",
            lit(b"ovrazip: test: --threads needs a number from 1 to 256\n") + USAGE_TAIL),
        Row(["test", "good.zip", "more.zip"], 2, b"",
            lit(b"ovrazip: test: unexpected operand more.zip\n") + USAGE_TAIL),
        Row(["add", "new.zip"], 2, b"",
            lit(b"ovrazip: add: no file or folder given\n") + USAGE_TAIL,
            check=expect_absent("new.zip")),
        Row(["comment", "good.zip", "--set"], 2, b"",
            lit(b"ovrazip: comment: --set needs TEXT\n") + USAGE_TAIL),
        Row(["extract", "good.zip", "o", "[a"], 2, b"",
            rb"ovrazip: extract: '\[a' is an invalid mask at \(\d+\)\n" + USAGE_TAIL),
        Row(["extract", "good.zip", "-p", "-d", "o"], 2, b"",
            rb"ovrazip: extract: --dir writes no files to stdout\n" + USAGE_TAIL),
        Row(["frob"], 2, b"", rb"ovrazip: unknown command frob\nusage: .*"),
        Row(["help", "frob"], 2, b"", rb"ovrazip: no help for frob\nusage: .*"),
        # Options before, between and after operands; "=" and clusters.
        Row(["extract", "--skip-existing", "good.zip", "o1"], 0,
            check=expect_files("o1", GOOD_FILES)),
        Row(["extract", "-d", "o2", "good.zip", "*.XML"], 0,
            check=expect_files("o2", {"d/b.xml": b"<b/>"})),
        Row(["extract", "good.zip", "--dir=o3", "a.txt"], 0,
            check=expect_files("o3", {"a.txt": A_TXT})),
        Row(["extract", "good.zip", "-qvdo4", "d/*"], 0, b"d/\nd/b.xml\n",
            check=expect_files("o4", {"d/b.xml": b"<b/>"})),
        # After --, words that look like options are operands.
        Row(["extract", "good.zip", "o5", "--", "-odd.txt"], 0,
            check=expect_files("o5", {"-odd.txt": b"odd\n"})),
    ],
    "extract": [
        Row(["extract", "good.zip", "o1", "-v"], 0, b"a.txt\nd/\nd/b.xml\n-odd.txt\n",
            check=expect_files("o1", GOOD_FILES)),
        Row(["extract", "good.zip", "o2", "nomatch", "*.txt"], 11, b"",
            lit(b"ovrazip: no entry matches nomatch\n"),
            check=expect_files("o2", {"a.txt": A_TXT, "-odd.txt": b"odd\n"})),
        Row(["extract", "good.zip", "-p", "a.txt", "d/*"], 0, lit(A_TXT + b"<b/>"), raw=True),
        Row(["extract", "good.zip", "-p", "none"], 11, b"", lit(b"ovrazip: no entry matches none\n")),
        # Every good entry is written, each bad one named with its reason.
        Row(["extract", "bad.zip", "o3"], 1, b"", lit(BAD_REPORTS), detached=True,
            check=expect_files("o3", {"1.txt": b"one\n", "4.txt": b"four\n"},
                               ["2.txt", "3.txt", "5.bin", "6.txt"])),
        # The same files and messages on any number of threads.
        *[Row(["extract", "bad.zip", "o3-%s" % n, "--threads", n], 1, b"", lit(BAD_REPORTS),
              detached=True,
              check=expect_files("o3-%s" % n, {"1.txt": b"one\n", "4.txt": b"four\n"},
                                 ["2.txt", "3.txt", "5.bin", "6.txt"])) for n in ("1", "4")],
        Row(["extract", "bad.zip", "-p", "[14].txt"], 0, b"one\nfour\n"),
        Row(["extract", "bad.zip", "-p", "*.txt"], 1, b"one\nfour\n",
            lit(b"ovrazip: 2.txt: CRC mismatch\novrazip: 3.txt: zlib: invalid block type\n"
                b"ovrazip: 6.txt: password required\n" + HINT), detached=True),
        Row(["extract", "cut.zip", "o4"], 0, b"", SCANNED.pattern,
            check=expect_files("o4", GOOD_FILES)),
        Row(["extract", "cut.zip", "o5", "-q"], 0, check=expect_files("o5", GOOD_FILES)),
    ],
    "reading": [
        *[Row(["test", "bad.zip"] + threads, 1, lit(TEST_BAD),
              lit(HINT + b"ovrazip: 2 entries OK, 4 failed\n"), detached=True)
          for threads in ([], ["--threads", "1"], ["--threads", "3"], ["--threads", "256"])],
        Row(["test", "good.zip"], 0, b"OK\ta.txt\nOK\td/\nOK\td/b.xml\nOK\t-odd.txt\n",
            lit(b"ovrazip: 4 entries OK, 0 failed\n")),
        Row(["test", "names.zip"], 0,
            lit(b"OK\ttab\\there.txt\nOK\tline\\nbreak.txt\nOK\tesc\\x1b[2J.txt\nOK\tdel\\x7f.txt\n"),
            lit(b"ovrazip: 4 entries OK, 0 failed\n")),
        Row(["list", "names.zip"], 0,
            rb"(0\t1\t1\t[0-9a-f]{8}\t[-0-9: ]{19}\t[0-9a-f]{8}\t"
            rb"(tab\\there|line\\nbreak|esc\\x1b\[2J|del\\x7f)\.txt\n){4}"),
        Row(["list", "--long", "good.zip"], 0,
            rb"Archive: good\.zip\n *Size +Packed +Saved +Method +Modified +CRC-32 +Mode +Name\n.*"
            rb"480 B .* deflate .* a\.txt\n.*\n *4 B +4 B +0% +stored .* d/b\.xml\n.*"
            rb" 4 entries\n"),
        Row(["list", "cut.zip"], 0, rb"(.*\n){4}", SCANNED.pattern),
        Row(["test", "many.zip"], 0, rb"(OK\t\d+\n){100000}",
            lit(b"ovrazip: warning: many.zip holds 100000 entries, more than the 34464 its end "
                b"record counts; all were read, as its directory's size says\n"
                b"ovrazip: 100000 entries OK, 0 failed\n")),
        # Every failure in one form: the program's name, then the reason in the
        # component's words.
        *[Row([command, "nosuch.zip"] + more, 1, b"",
              lit(b'ovrazip: File "nosuch.zip" not found!\n'), check=expect_absent("o-none"))
          for command, more in [("list", []), ("test", []), ("extract", ["o-none"]),
                                ("remove", ["a.txt"]), ("comment", [])]],
        Row(["add", "new.zip", "nosuch"], 1, b"", lit(b'ovrazip: File "nosuch" not found!\n'),
            check=expect_absent("new.zip")),
    ],
    "writing": [
        Row(["comment", "c.zip", "--set", "-"], 1, b"", rb"ovrazip: .*c\.zip.*\n"),
        Row(["add", "c.zip", "src/a.txt"], 0),
        Row(["comment", "c.zip", "--set", "-"], 0, stdin=b"first line\r\nsecond line\n"),
        Row(["comment", "c.zip"], 0, b"first line\nsecond line\n"),
        # A comment longer than 1 KiB on a small archive reads back.
        Row(["add", "long.zip", "src/a.txt"], 0),
        Row(["comment", "long.zip", "--set", "-"], 0, stdin=b"x" * 5000),
        Row(["comment", "long.zip"], 0, lit(b"x" * 5000 + b"\n")),
        Row(["add", "long.zip", "src/b1.txt"], 0,
            check=expect_archive("long.zip", ["src/", "src/a.txt", "src/b1.txt"],
                                 b"x" * 5000 + b"\r\n")),
        Row(["remove", "lastone.zip", "a.txt"], 0,
            check=expect_archive("lastone.zip", [], b"c" * 967)),
        Row(["add", "disks.zip", "src/a.txt", "--rebuild", "--temp-files"], 0,
            check=expect_archive("disks.zip", ["a.txt", "src/", "src/a.txt"], b"")),
        # --mask takes a file by its own name.
        Row(["add", "m.zip", "src", "--mask", "b*"], 0,
            check=expect_entries("m.zip", ["src/", "src/b1.txt", "src/sub/", "src/sub/b2.txt"])),
        # The archive being written is never added to itself.
        Row(["add", "self/s.zip", "self"], 0,
            check=expect_entries("self/s.zip", ["self/", "self/one.txt"])),
        Row(["add", "self/s.zip", "self"], 0,
            check=expect_entries("self/s.zip", ["self/", "self/one.txt"])),
        Row(["add", "self/s.zip", "self/s.zip"], 2, b"",
            lit(b"ovrazip: add: cannot add the archive self/s.zip to itself\n") + USAGE_TAIL),
        # Two files of one name: refused before anything is written.
        Row(["add", "dup.zip", "d1/x.txt", "d2/x.txt", "--no-paths"], 1, b"",
            lit(b"ovrazip: d1/x.txt and d2/x.txt would both be stored as x.txt\n"),
            check=expect_absent("dup.zip")),
        Row(["add", "dup.zip", "--no-paths", "d1", "d2"], 1, b"",
            lit(b"ovrazip: d1/x.txt and d2/x.txt would both be stored as x.txt\n"),
            check=expect_absent("dup.zip")),
        Row(["add", "c.zip", "d1/x.txt", "d2/x.txt", "--no-paths"], 1, b"",
            lit(b"ovrazip: d1/x.txt and d2/x.txt would both be stored as x.txt\n"),
            check=expect_entries("c.zip", ["src/", "src/a.txt"])),
        Row(["add", "once.zip", "d1/x.txt", "d1/./x.txt"], 0,
            check=expect_entries("once.zip", ["d1/", "d1/x.txt"])),
        Row(["add", "r.zip", "src", "--root", "other"], 2, b"",
            lit(b"ovrazip: add: --root other does not contain src\n") + USAGE_TAIL,
            check=expect_absent("r.zip")),
        Row(["add", "r.zip", "src/sub", "--root", "src"], 0,
            check=expect_entries("r.zip", ["sub/", "sub/b2.txt", "sub/c.txt"])),
        Row(["remove", "good-copy.zip", "--", "-odd.txt"], 0,
            check=expect_entries("good-copy.zip", ["a.txt", "d/", "d/b.xml"])),
        # A name without mask characters is one entry exactly; masks match as
        # extract's do, and one that matches nothing is reported as there.
        Row(["remove", "good-copy.zip", "a.tx", "d/*"], 1, b"",
            lit(b"ovrazip: no entry named a.tx\n"),
            check=expect_entries("good-copy.zip", ["a.txt", "d/", "d/b.xml"])),
        Row(["remove", "good-copy.zip", "nomatch*", "*.XML"], 11, b"",
            lit(b"ovrazip: no entry matches nomatch*\n"),
            check=expect_entries("good-copy.zip", ["a.txt", "d/"])),
        Row(["d", "good-copy.zip", "?.txt", "d/"], 0, check=expect_entries("good-copy.zip", [])),
        # -N packs as the --level that stands for the zlib level nearest N.
        *[row for digit, name in [("0", "none"), ("1", "fast"), ("3", "fast"), ("4", "normal"),
                                  ("6", "normal"), ("7", "maximum"), ("9", "maximum")]
          for row in (Row(["add", "l%s.zip" % digit, "levels.txt", "-" + digit], 0),
                      Row(["add", "n%s.zip" % digit, "levels.txt", "--level", name], 0,
                          check=expect_same("l%s.zip" % digit, "n%s.zip" % digit)))],
        # ...and the levels differ, or the rows above would prove nothing.
        Row(["test", "l9.zip"], 0, rb"OK\tlevels\.txt\n", rb".*",
            check=expect_distinct(["l0.zip", "l1.zip", "l4.zip", "l9.zip"])),
        Row(["add", "v.zip", "v", "-v"], 0,
            b"adding: v/ \\(stored 0%\\)\nadding: v/alpha\\.txt \\(deflated 96%\\)\n"),
    ],
}


def expect_no_false_flag(archive, name):
    """Where names reach the program in a code page, the flag is set only on
    a name that reads back right."""
    def check(work):
        with zipfile.ZipFile(os.path.join(work, archive)) as z:
            info = z.infolist()[0]
        if info.flag_bits & 0x800 and info.filename != name:
            raise Failure("%r flagged as UTF-8 reads back as %r" % (name, info.filename))
    return check


def help_rows(tool):
    """A first word /? asks for help on Windows alone; elsewhere it is a word."""
    if tool.under_wine:
        return [Row(["/?"], 0, rb"usage: ovrazip COMMAND .*Exit status:.*")]
    return [Row(["/?"], 2, b"", rb"ovrazip: unknown command /\?\nusage: .*")]


def utf8_rows(tool):
    """A name that is not ASCII: stored as UTF-8 with the flag where the
    program's names are UTF-8, which the native program's always are."""
    name = "\u00fc c.txt"
    check = expect_no_false_flag if tool.under_wine else expect_utf8_name
    return name, [Row(["add", "u.zip", name], 0, check=check("u.zip", name))]


# What files carry, both ways: (path, mode, modification time). Files get an
# odd second, which the 2-second DOS time cannot hold; ro is a read-only
# folder with a file in it.
WHEN = 1588672800  # 2020-05-05 10:00:00 UTC
TREE = [("tree/run.sh", 0o755, WHEN + 1), ("tree/private", 0o600, WHEN + 3),
        ("tree/plain.txt", 0o644, WHEN + 5), ("tree/ro/inner.txt", 0o644, WHEN + 7),
        ("tree/ro", 0o555, WHEN), ("tree", 0o755, WHEN)]
NTFS_NS = 1609556645123456700  # 2021-01-02 03:04:05.1234567 UTC


def umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def make_tree(root):
    for path, mode, when in TREE:
        full = os.path.join(root, path)
        if path.endswith((".sh", ".txt")) or path.endswith("private"):
            write_file(full, path.encode() + b"\n")
    for path, mode, when in TREE:  # folders last: their contents are made
        os.chmod(os.path.join(root, path), mode)
        os.utime(os.path.join(root, path), (when, when))


def expect_tree(folder, modes=True, times=True):
    """The tree below folder has TREE's modes (less the umask) or those of
    new files, and TREE's times or recent ones."""
    def check(work):
        now = time.time()
        for path, mode, when in TREE:
            st = os.stat(os.path.join(work, folder, path))
            made = 0o777 if stat.S_ISDIR(st.st_mode) else 0o666
            want = (mode if modes else made) & ~umask()
            if stat.S_IMODE(st.st_mode) != want:
                raise Failure("%s/%s has mode %o, expected %o" % (folder, path,
                                                                   stat.S_IMODE(st.st_mode), want))
            if times and st.st_mtime != when:
                raise Failure("%s/%s dated %s, expected %s" % (folder, path, st.st_mtime, when))
            if not times and abs(st.st_mtime - now) > 3600:
                raise Failure("%s/%s dated %s, not at extraction" % (folder, path, st.st_mtime))
    return check


def expect_stored_modes(archive, modes):
    """Python's zipfile reads each file's mode (external_attr >> 16) and the
    host Unix, or no mode and host MS-DOS."""
    def check(work):
        want = {p + ("/" if m == 0o555 or p == "tree" else ""): m for p, m, _ in TREE}
        with zipfile.ZipFile(os.path.join(work, archive)) as z:
            for info in z.infolist():
                got = (info.create_system, stat.S_IMODE(info.external_attr >> 16))
                exp = (3, want[info.filename]) if modes else (0, 0)
                if got != exp:
                    raise Failure("%s: %s has host %d mode %o, expected %d %o" %
                                  ((archive, info.filename) + got + exp))
    return check


def expect_peer_extracts(archive, native):
    """unzip and bsdtar give back the modes and times; under Wine, where
    the add stores none, the files."""
    def check(work):
        for peer, cmd in [("unzip", ["unzip", "-q", archive, "-d", "by-unzip"]),
                          ("bsdtar", ["bsdtar", "-xf", archive, "-C", "by-bsdtar"])]:
            os.makedirs(os.path.join(work, "by-" + peer))
            p = subprocess.run(cmd, cwd=work, capture_output=True)
            if p.returncode != 0:
                raise Failure("%s: %d %r" % (peer, p.returncode, p.stderr))
            if native:
                expect_tree("by-" + peer)(work)
            elif not os.path.isfile(os.path.join(work, "by-" + peer, "tree", "run.sh")):
                raise Failure("%s did not extract tree/run.sh" % peer)
    return check


def expect_zeros_entry(path, name, size):
    """Python's zipfile reads the entry as size zero bytes."""
    def check(work):
        with zipfile.ZipFile(os.path.join(work, path)) as z, z.open(name) as f:
            got = 0
            while True:
                piece = f.read(1 << 24)
                if not piece:
                    break
                if piece.count(0) != len(piece):
                    raise Failure("%s: not zeros at %d" % (name, got))
                got += len(piece)
            if got != size:
                raise Failure("%s: %d bytes, expected %d" % (name, got, size))
    return check


def expect_unchanged(path, before):
    def check(work):
        if read_file(os.path.join(work, path)) != before():
            raise Failure("%s changed" % path)
        left = [n for n in os.listdir(os.path.dirname(os.path.join(work, path)) or work)
                if ".ovz-" in n]
        if left:
            raise Failure("temporary files left: %r" % left)
    return check


def expect_file(path, data, mode=None, mtime_ns=None):
    def check(work):
        full = os.path.join(work, path)
        st = os.lstat(full)
        if not stat.S_ISREG(st.st_mode) or read_file(full) != data:
            raise Failure("%s is not a plain file holding %r" % (path, data))
        if mode is not None and stat.S_IMODE(st.st_mode) != mode & ~umask():
            raise Failure("%s has mode %o, expected %o" % (path, stat.S_IMODE(st.st_mode),
                                                          mode & ~umask()))
        if mtime_ns is not None and st.st_mtime_ns != mtime_ns:
            raise Failure("%s dated %d ns, expected %d" % (path, st.st_mtime_ns, mtime_ns))
    return check


def make_metadata_fixtures(work):
    make_tree(work)
    subprocess.run(["zip", "-qr", "unix.zip", "tree"], cwd=work, check=True)
    with zipfile.ZipFile(os.path.join(work, "special.zip"), "w") as z:
        # The DOS time alone, read as local time.
        z.writestr(zipfile.ZipInfo("dos.txt", (2020, 5, 5, 10, 0, 2)), b"dos\n")
        # An NTFS field: 100 ns ticks since 1601.
        info = zipfile.ZipInfo("ntfs.txt", (2021, 1, 2, 3, 4, 4))
        ticks = NTFS_NS // 100 + 116444736000000000
        info.extra = (struct.pack("<HHI", 0x000A, 32, 0) + struct.pack("<HH", 1, 24) +
                      struct.pack("<QQQ", ticks, ticks, ticks))
        z.writestr(info, b"ntfs\n")
        for name, mode, data in [("suid", 0o104755, b"suid\n"), ("link", 0o120777, b"run.sh")]:
            info = zipfile.ZipInfo(name)
            info.create_system, info.external_attr = 3, mode << 16
            z.writestr(info, data)
    # A walk that meets a dangling link, and a file of 2 GiB.
    os.makedirs(os.path.join(work, "dangling"))
    write_file(os.path.join(work, "dangling", "a.txt"), b"a\n")
    os.symlink("nowhere", os.path.join(work, "dangling", "zz-dangling"))
    with open(os.path.join(work, "huge.bin"), "wb") as f:
        f.truncate(2 << 30)  # sparse


def metadata_rows(tool, work):
    make_metadata_fixtures(work)
    native = not tool.under_wine
    mine = lambda: read_file(os.path.join(work, "mine.zip"))
    dos_local = int(time.mktime((2020, 5, 5, 10, 0, 2, 0, 0, -1))) * 10**9
    rows = [
        Row(["extract", "unix.zip", "o1"], 0, check=expect_tree("o1", modes=native)),
        Row(["extract", "unix.zip", "o2", "--no-times", "--no-modes"], 0,
            check=expect_tree("o2", modes=False, times=False)),
        Row(["extract", "unix.zip", "o3", "--no-modes"], 0,
            check=expect_tree("o3", modes=False)),
        Row(["extract", "special.zip", "o4", "dos.txt"], 0,
            check=expect_file("o4/dos.txt", b"dos\n", mtime_ns=dos_local)),
        Row(["extract", "special.zip", "o4", "ntfs.txt"], 0,
            check=expect_file("o4/ntfs.txt", b"ntfs\n", mtime_ns=NTFS_NS)),
        # No setuid bit is applied; a link comes out as a file of its text.
        Row(["extract", "special.zip", "o4", "suid", "link"], 0,
            check=lambda w: (expect_file("o4/suid", b"suid\n", 0o755 if native else 0o666)(w),
                             expect_file("o4/link", b"run.sh", 0o666)(w))),
        Row(["add", "mine.zip", "tree"], 0, check=lambda w: (
            expect_stored_modes("mine.zip", native)(w), expect_peer_extracts("mine.zip", native)(w))),
        Row(["add", "plain.zip", "tree", "--no-modes"], 0,
            check=expect_stored_modes("plain.zip", False)),
        Row(["list", "--long", "mine.zip"], 0,
            rb".* +Mode +Name\n.* -rwxr-xr-x +tree/run\.sh\n.*" if native else rb".*"),
        # 2 GiB in one entry, packed as it is read.
        Row(["add", "big.zip", "huge.bin"], 0, check=expect_zeros_entry("big.zip", "huge.bin",
                                                                        2 << 30)),
        Row(["remove", "mine.zip", "tree/run.sh", "nosuch"], 1, b"",
            lit(b"ovrazip: no entry named nosuch\n"), check=expect_unchanged("mine.zip", mine)),
    ]
    if native:
        rows += [
            Row(["add", "new.zip", "dangling"], 1, b"",
                lit(b'ovrazip: Cannot open file "%s/dangling/zz-dangling". No such file or '
                    b'directory\n' % os.fsencode(work)), check=expect_absent("new.zip")),
            Row(["add", "mine.zip", "dangling"], 1, b"", rb"ovrazip: Cannot open file .*\n",
                check=expect_unchanged("mine.zip", mine)),
        ]
    return rows


def expect_no_spool(folder):
    def check(work):
        left = os.listdir(os.path.join(work, folder))
        if left:
            raise Failure("left in the temporary folder: %r" % left)
    return check


def stdin_rows(tool, work):
    """- as ARCHIVE: a pipe is copied to a temporary file, removed after; a
    redirected file is read where it is. The temporary folder is the work
    folder's spool/ natively; Wine has its own."""
    good = read_file(os.path.join(work, "good.zip"))
    os.makedirs(os.path.join(work, "spool"))
    unspooled = (lambda w: None) if tool.under_wine else expect_no_spool("spool")
    ok = lit(b"ovrazip: 4 entries OK, 0 failed\n")
    rows = [
        Row(["test", "-"], 0, rb"(OK\t.*\n){4}", ok, stdin=good, check=unspooled),
        Row(["test", "-"], 0, rb"(OK\t.*\n){4}", ok, stdin="good.zip"),
        Row(["extract", "-", "o-pipe"], 0, stdin=good, check=lambda w: (
            expect_files("o-pipe", GOOD_FILES)(w), unspooled(w))),
        Row(["list", "-"], 1, b"", lit(b"ovrazip: not a ZIP archive: standard input\n"),
            stdin=b"no archive", check=unspooled),
    ]
    if not tool.under_wine:
        rows.append(Row(["list", "/dev/stdin"], 0, rb"(.*\n){4}", stdin=good, check=unspooled))
    return rows


PASSWORD = b"Tr0ub4dor&3 ovra"  # in no output and no file but pw.txt
SOME_FILES = {"a.txt": b"a\n", "b1.txt": b"b1\n", "sub/b2.txt": b"b2\n", "sub/c.txt": b"c\n"}
SRC_FILES = {"src/" + name: data for name, data in SOME_FILES.items()}
HUGE = 65 * 2**20 + 1  # past the size that is packed as it streams into the archive


def make_password_fixtures(work):
    write_file(os.path.join(work, "pw.txt"), PASSWORD + b"\r\nsecond line\n")
    write_file(os.path.join(work, "empty.txt"), b"\n")
    with open(os.path.join(work, "huge.bin"), "wb") as f:
        f.truncate(HUGE)


def run_peer(cmd, work):
    p = subprocess.run(cmd, cwd=work, capture_output=True)
    return p.returncode, p.stdout + p.stderr


def expect_peers_decrypt(archive, want, folder="src"):
    """7z tests and extracts, bsdtar extracts the files of want below folder
    with the password, and both refuse a wrong one."""
    password = PASSWORD.decode()

    def check(work):
        for peer, cmd in [("7z", ["7z", "x", "-y", "-p" + password, "-opeer-7z", archive]),
                          ("bsdtar", ["bsdtar", "-x", "--passphrase", password, "-C",
                                      "peer-bsdtar", "-f", archive])]:
            out = os.path.join(work, "peer-" + peer)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            rc, said = run_peer(cmd, work)
            if rc != 0:
                raise Failure("%s cannot extract %s: %r" % (peer, archive, said[-300:]))
            expect_files(os.path.join("peer-" + peer, folder), want)(work)
            shutil.rmtree(out)
        rc, said = run_peer(["7z", "t", "-p" + password, archive], work)
        if rc != 0 or b"Everything is Ok" not in said:
            raise Failure("7z t %s: %r" % (archive, said[-300:]))
        for peer, cmd in [("7z", ["7z", "t", "-pwrong", archive]),
                          ("bsdtar", ["bsdtar", "-x", "-O", "--passphrase", "wrong", "-f",
                                      archive])]:
            rc, said = run_peer(cmd, work)
            if rc == 0:
                raise Failure("%s took a wrong password for %s" % (peer, archive))
    return check


def expect_huge_decrypts(archive):
    def check(work):
        rc, said = run_peer(["7z", "t", "-p" + PASSWORD.decode(), archive, "huge.bin"], work)
        if rc != 0 or b"Everything is Ok" not in said:
            raise Failure("7z t %s huge.bin: %r" % (archive, said[-300:]))
        p = subprocess.run(["bsdtar", "-x", "-O", "--passphrase", PASSWORD.decode(), "-f",
                            archive, "huge.bin"], cwd=work, capture_output=True)
        if p.returncode != 0 or p.stdout != bytes(HUGE):
            raise Failure("bsdtar reads %d bytes of huge.bin: %r" % (len(p.stdout), p.stderr))
    return check


def expect_secret_nowhere(work):
    for dirpath, _, filenames in os.walk(work):
        for f in filenames:
            path = os.path.join(dirpath, f)
            if f != "pw.txt" and PASSWORD in read_file(path):
                raise Failure("%s holds the password" % path)


def both(*checks):
    return lambda work: [c(work) for c in checks]


NO_TERMINAL = lit(b"ovrazip: no terminal to ask for the password on: give it with "
                  b"--password-file FILE or --password-stdin\n")


def password_rows(tool):
    """Encrypting adds read back by peers, the password options, and the
    prompt on a terminal (Linux: a pseudo-terminal)."""
    at_pw = ["--password-file", "pw.txt"]
    rows = [
        Row(["add", "e1.zip", "src", "--encrypt"] + at_pw, 0,
            check=expect_peers_decrypt("e1.zip", SOME_FILES)),
        Row(["add", "--password-stdin", "e2.zip", "src", "--encrypt"], 0, stdin=PASSWORD + b"\n",
            check=both(expect_peers_decrypt("e2.zip", SOME_FILES),
                       expect_distinct(["e1.zip", "e2.zip"]))),
        # Into an encrypted archive, rebuilt; a file that streams in.
        Row(["add", "e1.zip", "huge.bin", "--encrypt", "--rebuild", "--temp-files"] + at_pw, 0,
            check=expect_huge_decrypts("e1.zip")),
        Row(["list", "e1.zip"] + at_pw, 0, rb"((0\t0\t0\t|99\t)[^\n]*\n){7}"),
        Row(["add", "x.zip", "src"] + at_pw, 2, b"",
            lit(b"ovrazip: add: a password is for --encrypt\n") + USAGE_TAIL,
            check=expect_absent("x.zip")),
        Row(["test", "e1.zip", "--password-stdin"] + at_pw, 2, b"",
            lit(b"ovrazip: test: --password-file and --password-stdin both give the password\n")
            + USAGE_TAIL),
        Row(["extract", "-", "--password-stdin"], 2, b"",
            lit(b"ovrazip: extract: --password-stdin and an ARCHIVE of - both read standard "
                b"input\n") + USAGE_TAIL),
        # Never on the command line.
        Row(["add", "x.zip", "src", "--encrypt", "-P", PASSWORD.decode()], 2, b"",
            lit(b"ovrazip: add: unknown option -P\n") + USAGE_TAIL),
        Row(["extract", "e1.zip", "--password=" + PASSWORD.decode()], 2, b"",
            lit(b"ovrazip: extract: unknown option --password\n") + USAGE_TAIL),
        Row(["add", "x.zip", "src", "--encrypt", "--password-file", "empty.txt"], 1, b"",
            lit(b"ovrazip: the first line of empty.txt is empty\n"), check=expect_absent("x.zip")),
        Row(["add", "x.zip", "src", "--encrypt", "--password-stdin"], 1, b"",
            lit(b"ovrazip: the first line of standard input is empty\n"), stdin=b"",
            check=expect_absent("x.zip")),
        Row(["add", "x.zip", "src", "--encrypt", "--password-file", "nosuch"], 1, b"",
            rb"ovrazip: cannot read the password: .*nosuch.*\n", check=expect_absent("x.zip")),
        Row(["add", "x.zip", "src", "--encrypt"], 1, b"", NO_TERMINAL, detached=True,
            check=expect_absent("x.zip")),
        # Read back by ovrazip itself: the HMAC checked, the bytes as added.
        Row(["test", "e2.zip"] + at_pw, 0, rb"OK\tsrc/\n(OK\tsrc/[^\n]*\n){5}",
            lit(b"ovrazip: 6 entries OK, 0 failed\n")),
        Row(["extract", "e2.zip", "o-e2"] + at_pw, 0, check=expect_files("o-e2", SRC_FILES)),
        # A wrong password writes no file at all.
        *[Row(args + ["--password-stdin"], 1, out, err, stdin=b"not it\n",
              check=expect_files("o-wrong", {}))
          for args, out, err in [
              (["extract", "e2.zip", "o-wrong"], b"",
               rb"(ovrazip: src/[^\n]*: wrong password\n){4}"),
              (["test", "e2.zip"], rb"OK\tsrc/\n(.*\twrong password\n){4}",
               lit(b"ovrazip: 2 entries OK, 4 failed\n"))]],
        # No terminal and no option: each entry's own reason, then the hint once.
        Row(["extract", "e2.zip", "o-none"], 1, b"",
            rb"(ovrazip: src/[^\n]*: password required\n){4}" + lit(HINT), detached=True,
            check=expect_files("o-none", {})),
        Row(["test", "e2.zip"], 3,
            rb"OK\tsrc/\n(.*\tnot verifiable without a password\n){4}",
            lit(HINT + b"ovrazip: 2 entries OK, 0 failed, 4 not verifiable\n"), detached=True),
    ]
    if not tool.under_wine:
        rows += [
            # The progress line follows on the terminal.
            Row(["add", "t.zip", "src", "--encrypt"], 0,
                rb"Password: \r?\nVerify password: \r?\n[^\n]*", typed=[PASSWORD, PASSWORD],
                check=expect_peers_decrypt("t.zip", SOME_FILES)),
            Row(["add", "x.zip", "src", "--encrypt"], 1,
                rb"Password: \r?\nVerify password: \r?\n"
                rb"ovrazip: the passwords do not match\r?\n",
                typed=[PASSWORD, b"not it"], check=expect_absent("x.zip")),
            Row(["add", "x.zip", "src", "--encrypt"], 1,
                rb"Password: \r?\novrazip: the password is empty\r?\n", typed=[b""],
                check=expect_absent("x.zip")),
            # Asked once for the archive, on any number of threads.
            *[Row(["extract", "e2.zip", "o-tty-" + n, "--threads", n], 0,
                  rb"((?!assword).)*Password for src/[^\n]*: \r?\n((?!assword).)*",
                  typed=[PASSWORD],
                  check=expect_files("o-tty-" + n, SRC_FILES)) for n in ("1", "4")],
            # Ctrl-C at the prompt: ended by the signal, echo back on.
            Row(["add", "x.zip", "src", "--encrypt"], -signal.SIGINT, rb"Password: .*",
                typed=[b"\x03"], check=expect_absent("x.zip")),
        ]
    return rows + [Row(["list", "e2.zip"], 0, rb"(.*\n){6}", check=expect_secret_nowhere)]


# "Password: ", "Verify password: ", "Password for NAME: ".
PROMPT = re.compile(rb"assword(?: for [^\r\n]*)?: ")


def run_on_terminal(tool, args, cwd, typed):
    """Exit status and all the terminal shows of the program run on a new
    pseudo-terminal, its controlling one, each line of typed entered after
    a prompt."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execv(tool.binary, [tool.binary] + list(args))
    shown, pending = b"", list(typed)
    deadline = time.monotonic() + TIMEOUT
    try:
        while time.monotonic() < deadline:
            if pending and len(PROMPT.findall(shown)) > len(typed) - len(pending):
                os.write(fd, pending.pop(0) + b"\n")
            if not select.select([fd], [], [], 0.2)[0]:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # EIO: the program has ended
                break
            if not chunk:
                break
            shown += chunk
        else:
            os.kill(pid, signal.SIGKILL)
            raise Failure("hang: %s on a terminal, which shows %r" % (" ".join(args), shown))
        if not termios.tcgetattr(fd)[3] & termios.ECHO:
            raise Failure("%s left the terminal without echo" % " ".join(args))
    finally:
        os.close(fd)
    return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), shown


def run_group(tool, group):
    work = tempfile.mkdtemp(prefix="ovrazip-cli-")
    temp = os.environ.get("TMPDIR")
    try:
        make_fixtures(work)
        shutil.copy(os.path.join(work, "good.zip"), os.path.join(work, "good-copy.zip"))
        rows = list(GROUPS.get(group, []))
        if group == "parsing":
            rows += help_rows(tool)
        if group == "writing":
            name, extra = utf8_rows(tool)
            write_file(os.path.join(work, name), b"u\n")
            rows += extra
        if group == "metadata":
            rows = metadata_rows(tool, work)
        if group == "passwords":
            make_password_fixtures(work)
            rows = password_rows(tool)
        if group == "reading":
            rows += stdin_rows(tool, work)
            os.environ["TMPDIR"] = os.path.join(work, "spool")
        for row in rows:
            if row.typed is not None:
                rc, out = run_on_terminal(tool, row.args, work, row.typed)
                err = b""
            elif isinstance(row.stdin, str):
                with open(os.path.join(work, row.stdin), "rb") as given:
                    rc, out, err = tool.run(row.args, work, stdin=given, raw=row.raw)
            else:
                rc, out, err = tool.run(row.args, work, stdin=row.stdin, raw=row.raw,
                                        detached=row.detached)
            what = "ovrazip %s" % " ".join(row.args)
            if PASSWORD in out + err:
                raise Failure("%s: the password is in its output" % what)
            if rc != row.status:
                raise Failure("%s: exit %d, expected %d; stderr %r" % (what, rc, row.status,
                                                                       err[-300:]))
            for stream, got, want in (("stdout", out, row.out), ("stderr", err, row.err)):
                if re.fullmatch(want, got, re.DOTALL) is None:
                    raise Failure("%s: %s %r does not match %r" % (what, stream, got[:600], want))
            if row.check:
                try:
                    row.check(work)
                except Failure as e:
                    raise Failure("%s: %s" % (what, e))
    finally:
        os.environ.pop("TMPDIR", None)
        if temp is not None:
            os.environ["TMPDIR"] = temp
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool = Tool(sys.argv[1], sys.argv[2])
    return run_all(sys.argv[3:] or sorted(GROUPS) + ["metadata", "passwords"],
                   lambda g: run_group(tool, g))


if __name__ == "__main__":
    sys.exit(main())
