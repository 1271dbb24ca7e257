#!/usr/bin/env python3
"""Every writer of ovrazip killed at each system call that changes files:
afterwards the archive is the old one or the new one as Python's zipfile and
unzip see it, keeps its permissions, at most one temporary file of the
component's lies beside it, and the next write removes that.

Usage: kill_table.py OVRAZIP      (exit 77: no strace that can inject here)
"""

import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True

CALLS = "write,pwrite64,writev,ftruncate,fallocate,fsync,rename,renameat,renameat2,unlink,unlinkat"
STAGED = re.compile(r"^a\.zip\.ovz-[0-9A-F]{32}$")

# name, ovrazip words
OPERATIONS = [
    ("add", ["add", "a.zip", "new.bin"]),
    ("replace", ["add", "a.zip", "one.txt"]),
    ("add a tree", ["add", "a.zip", "tree"]),
    ("remove first", ["remove", "a.zip", "one.txt"]),
    ("remove middle", ["remove", "a.zip", "two.bin"]),
    ("comment", ["comment", "a.zip", "--set", "a new comment"]),
]
MODES = [("FastSave", []), ("RebuildAll", ["--rebuild"]),
         ("RebuildAll, temporary files", ["--rebuild", "--temp-files"])]


# Runs keep their temporary files (a killed rebuild's image) in the test's
# folder, removed with it, not in the system's.
ENV = dict(os.environ)


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, env=ENV, capture_output=True, timeout=120).returncode


def content(path):
    """What Python's zipfile reads: every entry's bytes and the comment."""
    with zipfile.ZipFile(path) as z:
        return {i.filename: z.read(i) for i in z.infolist()}, z.comment


def staged(folder):
    return [n for n in os.listdir(folder) if STAGED.match(n)]


def make(folder, tool):
    os.makedirs(os.path.join(folder, "tree", "sub"))
    files = {"one.txt": b"one\n" * 5000, "two.bin": os.urandom(200000),
             "three.txt": b"three\n" * 300, "new.bin": os.urandom(300000),
             "tree/a.txt": b"a\n" * 4000, "tree/sub/b.bin": os.urandom(70000)}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for name in ("one.txt", "two.bin", "three.txt"):
        if run([tool, "add", "a.zip", name], folder) != 0:
            raise SystemExit("cannot make the archive")
    run([tool, "comment", "a.zip", "--set", "the old comment"], folder)
    os.chmod(os.path.join(folder, "a.zip"), 0o640)


def main():
    tool = os.path.abspath(sys.argv[1])
    if shutil.which("strace") is None or shutil.which("unzip") is None:
        print("strace or unzip missing")
        return 77
    failures = []
    work = tempfile.mkdtemp(prefix="ovrazip-kill-")
    ENV["TMPDIR"] = os.path.join(work, "tmp")
    os.mkdir(ENV["TMPDIR"])
    try:
        base = os.path.join(work, "base")
        os.mkdir(base)
        make(base, tool)
        old = content(os.path.join(base, "a.zip"))
        probe = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=write",
                                tool, "list", "a.zip"], cwd=base, env=ENV, capture_output=True)
        if probe.returncode != 0:
            print("strace cannot trace here")
            return 77
        for op_name, words in OPERATIONS:
            for mode_name, options in MODES:
                label = "%s, %s" % (op_name, mode_name)
                if words[0] == "comment" and options:
                    continue
                cmd = [tool] + words + (options if words[0] != "comment" else [])
                case = os.path.join(work, "case")

                def fresh():
                    shutil.rmtree(case, ignore_errors=True)
                    shutil.copytree(base, case)

                fresh()
                log = os.path.join(work, "calls")
                if run(["strace", "-f", "-qq", "-o", log, "-e", "trace=" + CALLS] + cmd, case) != 0:
                    failures.append("%s: fails unkilled" % label)
                    continue
                with open(log) as f:
                    lines = [line for line in f if "(" in line and "resumed>" not in line]
                calls = len(lines)
                renames = sum(1 for line in lines if "rename" in line)
                if renames != 1:
                    failures.append("%s: %d renames, not one" % (label, renames))
                new = content(os.path.join(case, "a.zip"))
                for n in range(1, calls + 1):
                    fresh()
                    run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + CALLS,
                         "-e", "inject=%s:signal=SIGKILL:when=%d" % (CALLS, n)] + cmd, case)
                    path = os.path.join(case, "a.zip")
                    where = "%s, killed at call %d of %d" % (label, n, calls)
                    try:
                        got = content(path)
                    except Exception as e:  # noqa: BLE001 - any reading failure is the finding
                        failures.append("%s: zipfile cannot read it: %s" % (where, e))
                        continue
                    if got not in (old, new):
                        failures.append("%s: neither the old nor the new archive" % where)
                    if run(["unzip", "-tqq", "a.zip"], case) != 0:
                        failures.append("%s: unzip -t fails" % where)
                    if stat.S_IMODE(os.stat(path).st_mode) != 0o640:
                        failures.append("%s: permissions changed" % where)
                    if len(staged(case)) > 1:
                        failures.append("%s: %d temporary files" % (where, len(staged(case))))
                    if run([tool, "comment", "a.zip", "--set", "next"], case) != 0:
                        failures.append("%s: the next write fails" % where)
                    elif staged(case):
                        failures.append("%s: the next write leaves %r" % (where, staged(case)))
                print("ok %s: %d kill points" % (label, calls))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
