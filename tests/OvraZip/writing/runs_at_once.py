#!/usr/bin/env python3
"""Runs of ovrazip that meet: two adds of different files to one archive at
once keep both files, round after round, and a user's file that only looks
like a staged name survives; a run ended by SIGINT while it stages leaves
nothing of its own behind (POSIX). Each run's temporary folder is one of
the test's own, which is checked to be left empty too.

Usage: runs_at_once.py OVRAZIP emulator=[PROGRAM] GROUP
  GROUP: two-adds | interrupted
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.dont_write_bytecode = True

OURS = re.compile(r"\.ovz-([0-9A-F]{32}|lock)$")
LOOKALIKE = "a.zip.ovz-" + "x" * 32  # the user's: 32 characters, not hex
ROUNDS = 20
EMULATED = False


class Failure(Exception):
    pass


def ours(folder):
    return sorted(n for n in os.listdir(folder) if OURS.search(n))


def environment(work):
    env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    return env


def temporary_folder_empty(env):
    # Under Wine the program's temporary folder is the prefix's, and Wine
    # keeps files of its own in TMPDIR.
    if not EMULATED and os.listdir(env["TMPDIR"]):
        raise Failure("left in the temporary folder: %r" % os.listdir(env["TMPDIR"]))


def start(cmd, folder, env):
    return subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def two_adds(tool, work):
    env = environment(work)
    folder = os.path.join(work, "case")
    for n in range(ROUNDS):
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
        for name in ("first.bin", "second.bin", "old.txt"):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(os.urandom(1 << 20) if name.endswith(".bin") else b"old\n")
        with open(os.path.join(folder, LOOKALIKE), "wb") as f:
            f.write(b"the user's own\n")
        if subprocess.run(tool + ["add", "a.zip", "old.txt"], cwd=folder, env=env).returncode:
            raise Failure("cannot make the archive")
        runs = [start(tool + ["add", "a.zip", name], folder, env)
                for name in ("first.bin", "second.bin")]
        for run in runs:
            _, err = run.communicate(timeout=120)
            if run.returncode != 0:
                raise Failure("round %d: an add failed: %r" % (n, err))
        with zipfile.ZipFile(os.path.join(folder, "a.zip")) as z:
            names = sorted(z.namelist())
        if names != ["first.bin", "old.txt", "second.bin"]:
            raise Failure("round %d: the archive holds %r" % (n, names))
        if not os.path.exists(os.path.join(folder, LOOKALIKE)):
            raise Failure("round %d: the user's %s was removed" % (n, LOOKALIKE))
        if ours(folder):
            raise Failure("round %d: left %r" % (n, ours(folder)))
    temporary_folder_empty(env)


def interrupt_when_staged(cmd, folder, env, staged):
    """Runs cmd, sends SIGINT once a file staged(name) says appears."""
    run = start(cmd, folder, env)
    deadline = time.monotonic() + 60
    while run.poll() is None and time.monotonic() < deadline:
        if any(staged(n) for n in os.listdir(folder)):
            run.send_signal(signal.SIGINT)
            break
        time.sleep(0.001)
    run.communicate(timeout=120)
    return run.returncode


def interrupted(tool, work):
    env = environment(work)
    folder = os.path.join(work, "case")
    os.mkdir(folder)
    big = os.path.join(folder, "big.bin")
    with open(big, "wb") as f:
        for _ in range(64):
            f.write(os.urandom(1 << 20))
    with zipfile.ZipFile(os.path.join(folder, "stored.zip"), "w") as z:
        z.write(big, "big.bin")
    os.mkdir(os.path.join(folder, "out"))
    cases = [("add to a new archive", ["add", "new.zip", "big.bin"], folder,
              re.compile(r"new\.zip\.ovz-[0-9A-F]{32}$").match),
             ("extract a large entry", ["extract", "../stored.zip", "."],
              os.path.join(folder, "out"), re.compile(r"big\.bin\.ovz-[0-9A-F]{32}$").match)]
    for label, words, where, staged in cases:
        status = interrupt_when_staged(tool + words, where, env, staged)
        if status != -signal.SIGINT:
            raise Failure("%s: exit status %r, not ended by SIGINT" % (label, status))
        for seen in (folder, os.path.join(folder, "out")):
            if ours(seen):
                raise Failure("%s: left %r" % (label, ours(seen)))
        if os.path.exists(os.path.join(folder, "new.zip")):
            raise Failure("%s: left new.zip" % label)
        if os.listdir(os.path.join(folder, "out")):
            raise Failure("%s: left %r" % (label, os.listdir(os.path.join(folder, "out"))))
    temporary_folder_empty(env)


def main():
    tool = [os.path.abspath(sys.argv[1])]
    emulator = sys.argv[2].split("=", 1)[1]
    group = sys.argv[3]
    if emulator:
        global EMULATED
        EMULATED = True
        tool = [emulator] + tool
    if group == "interrupted" and (emulator or os.name != "posix"):
        print("signals are POSIX's; the Windows console events are not sent here")
        return 77
    work = tempfile.mkdtemp(prefix="ovrazip-runs-")
    try:
        {"two-adds": two_adds, "interrupted": interrupted}[group](tool, work)
    except Failure as e:
        print("FAIL %s: %s" % (group, e))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok   %s" % group)
    return 0


if __name__ == "__main__":
    sys.exit(main())
