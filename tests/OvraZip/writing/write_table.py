#!/usr/bin/env python3
"""Every way ovrazip writes an archive, read back by other ZIP tools.

Each row of the table is a save method, temporary files on or off and a
compression level; each row runs a group of steps (adds to the empty
archive and to archives other tools made, replacement, removals, comments,
save methods changed in between). After every step unzip, 7-Zip, Python's
zipfile and bsdtar must accept the archive and give back exactly the bytes
that went in, and `ovrazip list` must list what Python's zipfile lists.

Usage: write_table.py OVRAZIP emulator=[PROGRAM] GROUP
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interop"))

from ziptool import (Failure, Tool, compare_list, parse_list, python_reading,  # noqa: E402
                     run_all, write_file, zip_writer)

SAVES = [("fast", []), ("rebuild", ["--rebuild"])]
TEMPS = [("memory", []), ("tempfiles", ["--temp-files"])]
LEVELS = ["normal", "maximum", "fast", "superfast", "none"]


def run(cmd, cwd, stdin=None):
    p = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


class Archive:
    """One archive in a scratch folder and what it must hold: entry name ->
    bytes (None for a folder entry), and the stored comment."""

    def __init__(self, tool, work, name="t.zip"):
        self.tool, self.work, self.name = tool, work, name
        self.entries = {}
        self.comment = b""
        self.rnd = random.Random(len(work))

    @property
    def path(self):
        return os.path.join(self.work, self.name)

    def ovrazip(self, *args, expect=0, file_limit=None):
        rc, out, err = self.tool.run(list(args), cwd=self.work, file_limit=file_limit)
        if rc != expect:
            raise Failure("ovrazip %s: exit %d, expected %d; stderr: %r" %
                          (" ".join(args), rc, expect, err[-400:]))
        return out, err

    def make_files(self, folder):
        """A small tree below folder: text over several deflate buffers,
        random bytes, an empty file, a nested and an empty folder."""
        words = [b"map", b"topic", b"branch", b"note", b"link", b"marker"]
        text = b"".join(b"%d %s\r\n" % (i, b" ".join(self.rnd.choice(words) for _ in range(10)))
                        for i in range(3000))
        files = {
            folder + "/readme.txt": b"written by the table\n",
            folder + "/text.txt": text,
            folder + "/random.bin": self.rnd.randbytes(150000),
            folder + "/empty.txt": b"",
            folder + "/sub/deep.dat": b"\x00\x01\x02" * 5000,
        }
        for name, data in files.items():
            write_file(os.path.join(self.work, name), data)
        os.makedirs(os.path.join(self.work, folder, "hollow"), exist_ok=True)
        return files

    def add_tree(self, folder, *options):
        files = self.make_files(folder)
        self.ovrazip("add", self.name, folder, *options)
        added = {name.encode(): None for name in [folder + "/", folder + "/sub/", folder + "/hollow/"]}
        added.update((name.encode(), data) for name, data in files.items())
        # The walk takes items in the order the system lists them.
        with zipfile.ZipFile(self.path) as z:
            order = [i.orig_filename.encode() for i in z.infolist()]
        new = [n for n in order if n not in self.entries]
        if sorted(new) != sorted(added):
            raise Failure("adding the tree gave %r, expected %r" % (new, sorted(added)))
        for name in new:
            self.entries[name] = added[name]

    def add_file(self, name, data, *options):
        write_file(os.path.join(self.work, name), data)
        self.ovrazip("add", self.name, name, *options)
        parts = name.split("/")
        for i in range(1, len(parts)):
            self.entries.setdefault(("/".join(parts[:i]) + "/").encode(), None)
        key = name.encode()
        self.entries.pop(key, None)  # a replacement goes to the end
        self.entries[key] = data

    def remove(self, name, *options):
        self.ovrazip("remove", self.name, name, *options)
        del self.entries[name.encode()]

    def set_comment(self, text):
        self.ovrazip("comment", self.name, "--set", text)
        self.comment = b"".join(line.encode() + b"\r\n" for line in text.split("\n") if line)

    def check(self, what):
        try:
            self.check_readers()
        except Failure as e:
            raise Failure("%s: %s" % (what, e))

    def check_readers(self):
        path = self.path
        empty = not self.entries
        rc, out, err = run(["unzip", "-t", "-q", path], self.work)
        # unzip calls an archive without entries a warning (1).
        if rc != 0 and not (empty and rc == 1 and b"empty" in out + err):
            raise Failure("unzip -t: exit %d: %r" % (rc, (out + err)[-400:]))
        rc, out, err = run(["7z", "t", "-bd", path], self.work)
        if rc != 0:
            raise Failure("7z t: exit %d: %r" % (rc, (out + err)[-400:]))
        rc, out, err = run([sys.executable, "-m", "zipfile", "-t", path], self.work)
        if rc != 0 or b"corrupt" in out + err:
            raise Failure("python -m zipfile -t: %r" % (out + err)[-400:])

        with zipfile.ZipFile(path) as z:
            names = [i.orig_filename.encode() for i in z.infolist()]
            if names != list(self.entries):
                raise Failure("entries %r, expected %r" % (names, list(self.entries)))
            for info in z.infolist():
                want = self.entries[info.orig_filename.encode()]
                if want is not None and z.read(info) != want:
                    raise Failure("python: %s does not hold the bytes added" % info.filename)
            if z.comment != self.comment:
                raise Failure("comment %r, expected %r" % (z.comment, self.comment))

        for tool, cmd in [("unzip", ["unzip", "-q", "-o", path, "-d"]),
                          ("7z", None), ("bsdtar", ["bsdtar", "-xf", path, "-C"])]:
            out_dir = tempfile.mkdtemp(dir=self.work, prefix="x-" + tool)
            if cmd is None:
                cmd = ["7z", "x", "-bd", "-y", "-o" + out_dir, path]
            else:
                cmd = cmd + [out_dir]
            rc, out, err = run(cmd, self.work)
            if rc != 0 and not (empty and tool == "unzip"):
                raise Failure("%s extraction: exit %d: %r" % (tool, rc, (out + err)[-400:]))
            for name, data in self.entries.items():
                target = os.path.join(out_dir, name.decode())
                if data is None:
                    if not os.path.isdir(target):
                        raise Failure("%s did not make the folder %s" % (tool, name))
                else:
                    with open(target, "rb") as f:
                        if f.read() != data:
                            raise Failure("%s: %s does not hold the bytes added" % (tool, name))
            shutil.rmtree(out_dir)

        rc, out, err = run(["bsdtar", "-tf", path], self.work)
        listed = [l for l in out.split(b"\n") if l]
        if rc != 0 or sorted(listed) != sorted(self.entries):
            raise Failure("bsdtar -tf: exit %d, %r" % (rc, listed))

        out, _ = self.ovrazip("list", self.name)
        expected, _ = python_reading(path)
        compare_list(parse_list(out), expected, "ovrazip list")


# --- Archives made by other tools -------------------------------------------

def foreign_files(rnd):
    return {
        "f/alpha.txt": b"alpha line\n" * 2000,
        "f/beta.bin": rnd.randbytes(80000),
        "f/gamma/delta.txt": b"delta\r\n" * 100,
        "f/omega.txt": b"last one\n",
    }


def make_foreign(maker, work, name):
    """Writes an archive with maker into work/name; returns the entries in
    their order and the comment."""
    files = foreign_files(random.Random(maker))
    src = os.path.join(work, "foreign-src")
    for n, data in files.items():
        write_file(os.path.join(src, n), data)
    target = os.path.join(work, name)
    order = sorted(files)
    if maker.startswith("python"):
        comment = b"made by python\nbare LF" if maker == "python-file" else b""
        with zip_writer(target, zipfile.ZIP_DEFLATED, streamed=maker == "python-pipe") as z:
            for n in order:
                z.writestr(n, files[n])
            z.comment = comment
        return [(n.encode(), files[n]) for n in order], comment
    if maker in ("zip-file", "zip-cut"):
        # With its extra fields, which differ between local and central headers.
        cmd = ["zip", "-q", "-D", target] + order
    elif maker == "zip-pipe":
        # Written to a pipe, zip can go back to no header: data descriptors.
        with open(target, "wb") as out:
            subprocess.run(["zip", "-q", "-D", "-", *order], cwd=src, stdout=out, check=True)
        return [(n.encode(), files[n]) for n in order], b""
    elif maker == "zip-stdin":
        # Input from a pipe: a data descriptor with 8-byte (ZIP64) sizes.
        data = b"".join(b"%d\n" % i for i in range(1, 501))
        p = subprocess.run(["zip", "-q", "-", "-"], input=data, capture_output=True, check=True)
        write_file(target, p.stdout)
        return [(b"-", data)], b""
    elif maker == "bsdtar-zip64":
        cmd = ["bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf", target] + order
    elif maker == "7z":
        cmd = ["7z", "a", "-tzip", "-bd", target] + order
    elif maker == "jar":
        cmd = ["jar", "cfM", target] + order
    else:
        raise Failure("unknown maker " + maker)
    rc, out, err = run(cmd, src)
    if rc != 0:
        raise Failure("%s failed: %r" % (maker, (out + err)[-400:]))
    with zipfile.ZipFile(target) as z:
        names = [i.filename for i in z.infolist()]
        comment = z.comment
        directory_at = z.start_dir
    if maker == "zip-cut":
        # No central directory, bytes of no record behind the data: the
        # component rebuilds the directory from the local headers and writes
        # new data where they end.
        with open(target, "rb") as f:
            data = f.read()[:directory_at]
        with open(target, "wb") as f:
            f.write(data + b"no record here " * 5)
        comment = b""
    return [(n.encode(), files.get(n)) for n in names], comment


FOREIGN = ["zip-file", "zip-pipe", "zip-stdin", "zip-cut", "7z", "bsdtar-zip64", "python-file",
           "python-pipe", "jar"]


# --- Groups of steps ----------------------------------------------------------

def own_archive(tool, work, save, temp, level):
    """Adds to a new (empty) archive, a replacement, comments and removals of
    first, middle, last and the only entry, all with one row's settings."""
    opts = save + temp
    a = Archive(tool, work)
    a.add_tree("src", "--level", level, *opts)
    a.check("add a tree to a new archive")
    if os.path.getsize(a.path) < 22:
        raise Failure("archive too short")
    a.add_file("loose.txt", b"a loose file\n" * 50, "--level", level, *opts)
    a.check("add a file")
    a.add_file("src/readme.txt", b"replaced\n" * 999, "--level", level, *opts)
    a.check("replace an entry of the same name")
    a.set_comment("first line\nsecond line")
    a.check("comment with CR LF lines")
    a.add_file("after/comment.txt", a.rnd.randbytes(70000), "--level", level, *opts)
    a.check("add behind a comment")
    names = list(a.entries)
    for what, name in [("first", names[0]), ("middle", names[len(names) // 2]),
                       ("last", names[-1])]:
        a.remove(name.decode(), *save, *temp)
        a.check("remove the %s entry" % what)

    b = Archive(tool, work, "one.zip")
    b.add_file("only.txt", b"the only entry\n", "--no-folders", "--level", level, *opts)
    b.set_comment("kept")
    b.check("one entry")
    b.remove("only.txt", *save, *temp)
    b.check("remove the only entry")
    if os.path.getsize(b.path) != 22 + len(b.comment):
        raise Failure("removing the only entry leaves %d bytes" % os.path.getsize(b.path))


def foreign_archive(tool, work, maker, save, temp, level):
    """Adds to and removals from an archive another tool wrote."""
    opts = save + temp
    a = Archive(tool, work, maker + ".zip")
    entries, comment = make_foreign(maker, work, a.name)
    a.entries = dict(entries)
    a.comment = comment
    if b"\n" in comment and b"\r\n" not in comment:
        # A bare LF comment comes back in its CR LF form, cut to its length.
        crlf = b"".join(l + b"\r\n" for l in comment.split(b"\n"))
        a.comment = crlf[:len(comment)]
    a.add_file("new/one.txt", b"added to a foreign archive\n" * 40, "--level", level, *opts)
    a.check("add to a %s archive" % maker)
    a.remove(list(a.entries)[0].decode(), *save, *temp)
    a.check("remove the first entry of a %s archive" % maker)
    a.add_file("f/alpha.txt", b"replaced in a foreign archive\n", "--level", level, *opts)
    a.check("replace an entry of a %s archive" % maker)
    middle = "f/omega.txt" if b"f/omega.txt" in a.entries else list(a.entries)[1].decode()
    a.remove(middle, *save, *temp)
    a.check("remove from the middle of a %s archive" % maker)


def alternating(tool, work, temp):
    """Adds and removals with the save method changed between the steps."""
    a = Archive(tool, work)
    steps = [
        ("add", "a.txt", []), ("add", "b/b.txt", ["--rebuild"]), ("remove", "a.txt", []),
        ("add", "c.txt", []), ("remove", "b/b.txt", ["--rebuild"]), ("add", "d.txt", ["--rebuild"]),
        ("remove", "c.txt", []), ("add", "a.txt", []), ("remove", "d.txt", ["--rebuild"]),
    ]
    for i, (op, name, save) in enumerate(steps):
        if op == "add":
            a.add_file(name, ("step %d\n" % i).encode() * (i + 1) * 300, *save, *temp)
        else:
            a.remove(name, *save, *temp)
        a.check("step %d: %s %s %s" % (i, op, name, " ".join(save) or "fast"))


def tool_errors(tool, work):
    """Refusals of the tool: a clear message, exit 1 or 2, nothing changed."""
    a = Archive(tool, work)
    a.add_file("kept.txt", b"kept\n")
    write_file(os.path.join(work, "plain.txt"), b"no archive here")
    before = {n: open(os.path.join(work, n), "rb").read() for n in ("t.zip", "plain.txt")}
    cases = [
        (["add", "plain.txt", "kept.txt"], 1, b"plain.txt"),
        (["remove", "plain.txt", "x"], 1, b"plain.txt"),
        (["comment", "plain.txt", "--set", "x"], 1, b"plain.txt"),
        (["remove", "t.zip", "kept.txt", "absent.txt"], 1, b"no entry named absent.txt"),
        (["remove", "missing.zip", "kept.txt"], 1, b"missing.zip"),
        (["add", "new.zip", "absent.txt"], 1, b"absent.txt"),
        (["add", "t.zip"], 2, b""),
        (["add", "t.zip", "kept.txt", "--level", "best"], 2, b""),
        (["remove", "t.zip", "kept.txt", "--fast"], 2, b""),
    ]
    for args, status, text in cases:
        _, err = a.ovrazip(*args, expect=status)
        first = err.split(b"\n")[0]
        if not first.startswith(b"ovrazip: ") or text not in first:
            raise Failure("ovrazip %s: message %r" % (" ".join(args), err[:300]))
        for n, data in before.items():
            if open(os.path.join(work, n), "rb").read() != data:
                raise Failure("ovrazip %s changed %s" % (" ".join(args), n))
        if os.path.exists(os.path.join(work, "new.zip")):
            raise Failure("ovrazip %s created new.zip" % " ".join(args))
    a.check("after the refusals")

    os.chmod(a.path, 0o444)
    try:
        for opts in ([], ["--rebuild"], ["--rebuild", "--temp-files"]):
            write_file(os.path.join(work, "more.txt"), b"more\n")
            a.ovrazip("add", a.name, "more.txt", *opts, expect=1)
            a.ovrazip("remove", a.name, "kept.txt", *opts, expect=1)
            if open(a.path, "rb").read() != before["t.zip"]:
                raise Failure("a read-only archive was changed (%s)" % " ".join(opts))
    finally:
        os.chmod(a.path, 0o644)
    full_disk(a)


def full_disk(a):
    """A write that runs out of room names the file (staged beside the
    archive, or an image in the temporary folder) and the system's reason,
    and leaves the archive and its folder as they were."""
    if a.tool.under_wine:
        print("skipped the full disk: a file-size limit would reach Wine's own files")
        return
    limit = 64 * 1024
    a.add_file("noise.bin", random.Random(7).randbytes(2 * limit), "--level", "none")
    write_file(os.path.join(a.work, "more.txt"), b"more\n")
    before = open(a.path, "rb").read()
    names = sorted(os.listdir(a.work))
    for args in (["add", a.name, "more.txt"], ["add", a.name, "more.txt", "--rebuild"],
                 ["add", a.name, "more.txt", "--rebuild", "--temp-files"],
                 ["remove", a.name, "kept.txt"], ["comment", a.name, "--set", "x"]):
        _, err = a.ovrazip(*args, expect=1, file_limit=limit)
        first = err.split(b"\n")[0]
        named = re.search(rb'"([^"]*)"', first)
        if not named or b"No space left on device" not in first or not named.group(1).startswith(
                (a.path.encode(), tempfile.gettempdir().encode())):
            raise Failure("ovrazip %s on a full disk: message %r" % (" ".join(args), err[:300]))
        if open(a.path, "rb").read() != before or sorted(os.listdir(a.work)) != names:
            raise Failure("ovrazip %s on a full disk changed the folder" % " ".join(args))


def tool_paths(tool, work):
    """Paths with "." and ".." parts give names relative to the current
    folder (the default root), never names that begin with "./" or climb."""
    inner = os.path.join(work, "inner")
    write_file(os.path.join(inner, "dir", "x.txt"), b"x\n")
    write_file(os.path.join(inner, "y.txt"), b"y\n")
    cases = [
        (inner, ".", [], [b"dir/", b"dir/x.txt", b"y.txt"]),
        (inner, "./dir", ["--root", "."], [b"dir/", b"dir/x.txt"]),
        (inner, "dir/../y.txt", [], [b"y.txt"]),
        (os.path.join(inner, "dir"), "../y.txt", ["--root", ".."], [b"y.txt"]),
        (os.path.join(inner, "dir"), "../../inner/dir/", [], [b"x.txt"]),
        # More ".." parts than the folder has levels stop at the root.
        (os.path.join(inner, "dir"),
         "../" * (len(os.path.abspath(inner).split(os.sep)) + 2)
         + os.path.abspath(inner).lstrip(os.sep).replace(os.sep, "/") + "/y.txt",
         ["--root", ".."], [b"y.txt"]),
        # The options that shape the names.
        (work, "inner", ["--no-folders"], [b"inner/dir/x.txt", b"inner/y.txt"]),
        (work, "inner", ["--no-paths"], [b"x.txt", b"y.txt"]),
        # The mask takes a file by its own name, not by its folders.
        (work, "inner", ["--mask", "x*"], [b"inner/", b"inner/dir/", b"inner/dir/x.txt"]),
        (work, "inner", ["--root", "inner", "--level", "none"], [b"dir/", b"dir/x.txt", b"y.txt"]),
    ]
    for cwd, path, root, names in cases:
        archive = os.path.join(work, "paths.zip")
        if os.path.exists(archive):
            os.remove(archive)
        rel = os.path.relpath(archive, cwd)
        rc, out, err = tool.run(["add", rel, path] + root, cwd=cwd)
        if rc != 0:
            raise Failure("add %s: exit %d %r" % (path, rc, err[-300:]))
        with zipfile.ZipFile(archive) as z:
            got = sorted(i.orig_filename.encode() for i in z.infolist())
        if got != sorted(names):
            raise Failure("add %s from %s: %r, expected %r" % (path, cwd, got, names))


def thread_counts(tool, work):
    """Entries cut into blocks around the block size (256 KiB), data that
    compresses and data that does not, and both in one entry, after more small
    and empty files in folders than the threads take at once: the archive must
    be the same on 1 thread as on 4, and every reader must take it."""
    block = 256 * 1024
    rnd = random.Random(12)
    words = [b"map", b"topic", b"branch", b"note", b"link", b"marker"]
    text = b" ".join(rnd.choice(words) for _ in range(900000))
    files = {
        "big/one-block.txt": text[:block],
        "big/one-block-and-a-byte.txt": text[:block + 1],
        "big/blocks.txt": text[:3 * block + 1000],
        "big/random.bin": rnd.randbytes(3 * block),
        "big/text-then-random.bin": text[:block] + rnd.randbytes(2 * block),
        "big/random-then-text.bin": rnd.randbytes(block) + text[:2 * block],
    }
    for i in range(100):  # walked before big/
        files["a-small/d%d/f%03d.txt" % (i % 4, i)] = b"" if i % 30 == 0 else text[:i * 37]
    for name, data in files.items():
        write_file(os.path.join(work, name), data)
    for level in ("maximum", "none"):
        for opts in ([], ["--rebuild"]):
            made = []
            for threads in ("1", "4"):
                a = Archive(tool, work, "t%s.zip" % threads)
                if os.path.exists(a.path):
                    os.remove(a.path)
                a.ovrazip("add", a.name, "a-small", "big", "--level", level,
                          "--threads", threads, *opts)
                with zipfile.ZipFile(a.path) as z:  # in the order the walk took them
                    a.entries = {i.filename.encode(): files.get(i.filename) for i in z.infolist()}
                if len(a.entries) != len(files) + 6:  # and the folders
                    raise Failure("%d entries, expected %d" % (len(a.entries), len(files) + 6))
                a.check("%s on %s threads %s" % (level, threads, " ".join(opts)))
                with open(a.path, "rb") as f:
                    made.append(f.read())
            if made[0] != made[1]:
                raise Failure("%s %s: 1 and 4 threads wrote different archives" %
                              (level, " ".join(opts)))


def groups():
    table = {}
    for si, (sname, save) in enumerate(SAVES):
        for ti, (tname, temp) in enumerate(TEMPS):
            for level in LEVELS:
                table["own-%s-%s-%s" % (sname, tname, level)] = (
                    own_archive, (save, temp, level))
            for mi, maker in enumerate(FOREIGN):
                level = LEVELS[(si * 2 + ti + mi) % len(LEVELS)]
                table["foreign-%s-%s-%s" % (maker, sname, tname)] = (
                    foreign_archive, (maker, save, temp, level))
        table["alternating-%s" % TEMPS[si][0]] = (alternating, (TEMPS[si][1],))
    table["errors"] = (tool_errors, ())
    table["paths"] = (tool_paths, ())
    table["threads"] = (thread_counts, ())
    return table


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool = Tool(sys.argv[1], sys.argv[2])
    table = groups()
    wanted = sys.argv[3:] or sorted(table)
    names = [n for prefix in wanted for n in sorted(n for n in table if n.startswith(prefix))]

    def check(name):
        func, args = table[name]
        work = tempfile.mkdtemp(prefix="ovrazip-write-")
        try:
            func(tool, work, *args)
        finally:
            shutil.rmtree(work, ignore_errors=True)

    return run_all(names, check)


if __name__ == "__main__":
    sys.exit(main())
