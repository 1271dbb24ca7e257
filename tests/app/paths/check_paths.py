#!/usr/bin/env python3
"""tessaly-fix on maps whose names lie outside the Windows code page and on
maps at paths past 260 characters; on Windows (under Wine, code page 1252)
also wildcards expanded by the program itself, and entry names read in the
code page when stored without the UTF-8 flag.

Usage: check_paths.py WORK_DIR OVRAZIP COMMAND...
(OVRAZIP and COMMAND with the emulator in front for the Windows build)
"""
import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import termios
import zipfile

work, ovrazip, command = sys.argv[1], sys.argv[2], sys.argv[3:]
windows = command[-1].lower().endswith(".exe")
ovrazip = command[:-1] + [ovrazip]
EOL = b"\r\n" if windows else b"\n"
UTF8_FLAG = 0x800

shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "tmp"))
env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"), XDG_DATA_HOME=os.path.join(work, "xdg"))
# UTF-8 arguments, and under Wine the code page of a US Windows, 1252.
env["LC_ALL"] = "C.UTF-8"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def write_map(path):
    """A map with one UTF-8 flagged entry name and one in code page 1252."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    entries = [(b"Document.xml", b'<a DocumentPath="C:\\m.mmap"/>', 0),
               ("\u56fe\u5f62/\u8bf4\u660e.txt".encode("utf-8"), b"notes", UTF8_FLAG),
               (b"caf\xe9.txt", b"menu", 0)]
    with open(path, "wb") as f:
        directory = b""
        for name, data, flags in entries:
            offset = f.tell()
            crc = zipfile.crc32(data) & 0xFFFFFFFF
            fixed = (20, flags, 0, 0, 0x21, crc, len(data), len(data), len(name), 0)
            f.write(b"PK\x03\x04" + b"".join(
                v.to_bytes(n, "little") for v, n in zip(fixed, (2, 2, 2, 2, 2, 4, 4, 4, 2, 2))))
            f.write(name + data)
            central = (20, 20, flags, 0, 0, 0x21, crc, len(data), len(data), len(name), 0, 0, 0,
                       0, 0x20, offset)
            directory += b"PK\x01\x02" + b"".join(
                v.to_bytes(n, "little") for v, n in
                zip(central, (2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4))) + name
        start = f.tell()
        f.write(directory)
        f.write(b"PK\x05\x06" + bytes(4) + len(entries).to_bytes(2, "little") * 2 +
                len(directory).to_bytes(4, "little") + start.to_bytes(4, "little") + bytes(2))


def stored_names(path):
    """(name bytes, UTF-8 flag) of each entry that is not a folder."""
    with zipfile.ZipFile(path) as z:
        out = set()
        for i in z.infolist():
            if i.is_dir():
                continue
            flagged = bool(i.flag_bits & UTF8_FLAG)
            raw = i.filename.encode("utf-8" if flagged else "cp437")
            out.add((raw, flagged))
        return out


def run(args, program=None):
    p = subprocess.run((program or command) + args, env=env, capture_output=True, timeout=300,
                       cwd=work)
    return p.returncode, p.stdout, p.stderr


# Every name comes back as it was stored, flag and all.
WANTED_NAMES = {(b"Document.xml", False), ("\u56fe\u5f62/\u8bf4\u660e.txt".encode("utf-8"), True),
                (b"caf\xe9.txt", False)}
# Unpacked, the name stored without the flag means what it does in code
# page 1252 on Windows; on Linux its bytes are taken as they are.
CAFE_ON_DISK = "caf\u00e9.txt".encode("utf-8") if windows else b"caf\xe9.txt"

deep = os.path.join(work, *["level%02d-%s" % (i, "d" * 50) for i in range(5)])
CASES = [
    # label, map path
    ("name outside the code page", os.path.join(work, "maps", "Unity\u56fe\u5f62\u6e32\u67d3.mmap")),
    ("300-character path", os.path.join(deep, "map.mmap")),
    ("both", os.path.join(deep, "\u5730\u56fe.mmap")),
]
check(len(os.path.abspath(CASES[1][1])) >= 300, "the deep path is long enough")
for label, path in CASES:
    write_map(path)
    original = open(path, "rb").read()
    rc, out, err = run([path])
    check(rc == 0, "%s: exit 0, got %d %r" % (label, rc, err))
    # The path goes to the pipe as the same UTF-8 bytes.
    wanted = b"repaired\t" + path.encode() + b"\t" + path.encode() + b".bak" + EOL
    check(out == wanted, "%s: output %r" % (label, out))
    with zipfile.ZipFile(path) as z:
        check(z.read("Document.xml") == b'<a DocumentPath=""/>', label + ": document repaired")
        check(z.read("\u56fe\u5f62/\u8bf4\u660e.txt") == b"notes", label + ": CJK entry kept")
    check(stored_names(path) == WANTED_NAMES, "%s: entry names %r" % (label, stored_names(path)))
    check(open(path + ".bak", "rb").read() == original, label + ": backup is the original")
    unpacked = os.path.join(work, "unpacked")
    shutil.rmtree(unpacked, ignore_errors=True)
    os.makedirs(unpacked)
    rc, out, err = run(["extract", path, unpacked], ovrazip)
    check(rc == 0 and CAFE_ON_DISK in os.listdir(os.fsencode(unpacked)),
          "%s: unpacked names %r %r" % (label, os.listdir(os.fsencode(unpacked)), err))

def run_on_terminal(args):
    """Exit code and what a terminal shows (escape sequences and CRs left out)."""
    master, slave = pty.openpty()
    # Wide enough that no line wraps.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
    p = subprocess.Popen(command + args, env=env, cwd=work, stdin=slave, stdout=slave,
                         stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal is gone with the program
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return p.wait(timeout=300), re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", shown)


# On a terminal (under Wine: a console) the UTF-8 text shows as such.
label, path = CASES[0]
write_map(path)
rc, shown = run_on_terminal([path])
# (A console may show the tab before it as spaces or a cursor move.)
check(rc == 0 and path.encode() + b".bak\n" in shown,
      "terminal: the name shows as written, got %d %r" % (rc, shown))

if windows:
    # The program expands wildcards itself: no shell does it on Windows.
    folder = os.path.join(work, "batch")
    maps = [os.path.join(folder, n) for n in ("a.mmap", "\u56fe.mmap")]
    for m in maps:
        write_map(m)
    rc, out, err = run([os.path.join(folder, "*.mmap")])
    check(rc == 0, "wildcard: exit 0, got %d %r" % (rc, err))
    check(out.count(b"repaired\t") == 2, "wildcard: both maps, got %r" % out)
    for m in maps:
        check(os.path.exists(m + ".bak"), "wildcard: backup of " + m)
    rc, out, err = run([os.path.join(folder, "none*.mmap")])
    check(rc == 1, "wildcard matching nothing: taken as a name, exit 1, got %d" % rc)
    # ovrazip expands the paths it adds, and only those: its masks are its own.
    rc, out, err = run(["add", "batch.zip", os.path.join(folder, "*.mmap"), "--no-paths",
                        "--mask", "*.mmap"], ovrazip)
    with zipfile.ZipFile(os.path.join(work, "batch.zip")) as z:
        added = sorted(z.namelist())
    check(rc == 0 and added == ["a.mmap", "\u56fe.mmap"], "ovrazip add *.mmap: %r %r" % (added, err))

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
