"""Runs the ovrazip tool and reads its output, for the interoperability,
corpus and write-table tests. Python's zipfile is the reference reader and
also writes archives, to a file or through a stream without seek.

The tool is run with its working folder inside the test's own folder and is
given relative paths only, so the same calls work for the native program and
for the Windows program under Wine.
"""

import contextlib
import io
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

TIMEOUT = 120  # seconds per tool run; Wine is slow to start

# What the tool writes to stderr also when it succeeds: test's summary and
# the warnings for an archive whose entries were found by scanning or
# counted by its directory's size.
SUMMARY = re.compile(rb"ovrazip: (\d+) entries OK, (\d+) failed(?:, (\d+) not verifiable)?\n")
# The reason of an entry test cannot check without a password: no failure.
UNVERIFIED = b"not verifiable without a password"
SCANNED = re.compile(rb"ovrazip: warning: .+ has no central directory; its entries were found "
                     rb"by scanning local headers\n")
COUNTED = re.compile(rb"ovrazip: warning: .+ entries, more than the \d+ its end record counts; "
                     rb"all were read, as its directory's size says\n")

LIST_LINE = re.compile(
    rb"(\d+)\t(\d+)\t(\d+)\t([0-9a-f]{8})\t(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\t([0-9a-f]{8})\t")


class Failure(Exception):
    pass


def run_all(names, check):
    """check(name) for every name, with an "ok" or "FAIL" line each; the exit
    status: 1 when any failed."""
    failed = 0
    for name in names:
        try:
            check(name)
            print("ok   %s" % name)
        except Failure as e:
            failed += 1
            print("FAIL %s: %s" % (name, e))
    return 1 if failed else 0


class Unseekable(io.RawIOBase):
    """A write-only stream without tell or seek, so that zipfile writes data
    descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


@contextlib.contextmanager
def zip_writer(path, method=zipfile.ZIP_DEFLATED, streamed=False):
    """A zipfile.ZipFile that writes the archive at path; streamed: through
    a stream without seek."""
    with open(path, "wb") as f, zipfile.ZipFile(Unseekable(f) if streamed else f, "w",
                                                method) as z:
        yield z


def packed_archive(path, name, method, packed, data):
    """An archive of one entry, name, of method whose packed bytes are
    packed, unpacking to data: a stored entry that Python writes, its method,
    CRC-32 and sizes set afterwards."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo(name, (2024, 3, 15, 10, 20, 30)), packed)
    with open(path, "rb") as f:
        raw = bytearray(f.read())
    for sig, method_at, crc_at in ((b"PK\x03\x04", 8, 14), (b"PK\x01\x02", 10, 16)):
        at = raw.find(sig)
        struct.pack_into("<H", raw, at + method_at, method)
        struct.pack_into("<III", raw, at + crc_at, zlib.crc32(data), len(packed), len(data))
    with open(path, "wb") as f:
        f.write(raw)


def limit_process(file_size, memory):
    """Files past file_size cannot be written: a write fails as on a full
    disk; memory beyond memory cannot be had. None: no limit."""
    import resource
    import signal
    if file_size is not None:
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE,
                           (file_size, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    if memory is not None:
        resource.setrlimit(resource.RLIMIT_AS, (memory, resource.getrlimit(resource.RLIMIT_AS)[1]))


# Whether the build reads and writes bzip2, LZMA, Zstandard and xz entries
# (the Windows build has none of their libraries); the tests' CMake says.
EXTRA_METHODS = os.environ.get("OVRAZIP_EXTRA_METHODS", "1") == "1"


def unavailable(number, name):
    """The reason for an entry of a method the build has no library for."""
    return b"compression method %d (%s) is not available in this build" % (number, name)


class Tool:
    """binary: the ovrazip program; emulator: "emulator=" followed by the
    program that runs it (empty for a native build)."""

    def __init__(self, binary, emulator=""):
        self.binary = os.path.abspath(binary)
        self.emulator = emulator[len("emulator="):] if emulator.startswith("emulator=") \
            else emulator

    @property
    def under_wine(self):
        return bool(self.emulator)

    def run(self, args, cwd, stdin=None, raw=False, file_limit=None, memory_limit=None,
            detached=False):
        """Exit status, stdout and stderr; stdin: bytes for standard input
        (a pipe), or an open file that is standard input itself;
        raw: stdout as written, also by the Windows program; file_limit: the
        largest file the program may write, in bytes, a full disk's stand-in
        (POSIX); memory_limit: the most address space it may take, in bytes
        (POSIX, not under AddressSanitizer); detached: in a session of its
        own, without a terminal."""
        cmd = ([self.emulator] if self.emulator else []) + [self.binary] + list(args)
        try:
            piped = isinstance(stdin, bytes)
            p = subprocess.run(cmd, cwd=cwd, input=stdin if piped else None,
                               stdin=subprocess.DEVNULL if stdin is None else
                               None if piped else stdin,
                               capture_output=True, timeout=TIMEOUT, start_new_session=detached,
                               preexec_fn=None if file_limit is None and memory_limit is None
                               else lambda: limit_process(file_limit, memory_limit))
        except subprocess.TimeoutExpired:
            raise Failure("hang: %s did not end within %ds" % (" ".join(args), TIMEOUT))
        out, err = p.stdout, p.stderr
        if self.emulator:
            # The Windows program writes text-mode output.
            out = out if raw else out.replace(b"\r\n", b"\n")
            err = err.replace(b"\r\n", b"\n")
        # Sanitizers end the program with status 1, like a plain failure.
        for report in (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:"):
            if report in err:
                raise Failure("sanitizer report from ovrazip %s: %r" %
                              (" ".join(args), err[err.find(report):][:1500]))
        if p.returncode == 0 and COUNTED.sub(b"", SCANNED.sub(b"", SUMMARY.sub(b"", err))):
            raise Failure("ovrazip %s succeeded but wrote to stderr: %r" % (" ".join(args),
                                                                          err[:300]))
        # 3: test found entries it cannot verify without a password.
        if p.returncode < 0 or (p.returncode > 2 and p.returncode not in (3, 11)):
            raise Failure("crash: ovrazip %s ended with status %d; stderr: %r" %
                          (" ".join(args), p.returncode, err[-500:]))
        return p.returncode, out, err


def expect_clean_error(rc, err, what):
    """A failure must be exit status 1 with an "ovrazip: " message."""
    if rc != 1:
        raise Failure("%s: exit status %d, expected 1" % (what, rc))
    lines = [l for l in err.split(b"\n") if l.startswith(b"ovrazip: ")]
    if not lines or len(lines[0]) <= len(b"ovrazip: "):
        raise Failure("%s: no \"ovrazip: ...\" message on stderr: %r" % (what, err[-500:]))


class Listed:
    def __init__(self, m, name):
        self.method = int(m.group(1))
        self.compressed = int(m.group(2))
        self.size = int(m.group(3))
        self.crc = int(m.group(4), 16)
        self.time = m.group(5).decode()
        self.attrs = int(m.group(6), 16)
        self.name = name

    def __repr__(self):
        return "%r %d %08x m%d" % (self.name, self.size, self.crc, self.method)


def parse_list(out):
    """Lines of `ovrazip list`. Names may hold tabs and line breaks, so a
    record ends at the line break after which the next record's fixed fields
    begin (or the output ends)."""
    entries = []
    pos = 0
    while pos < len(out):
        m = LIST_LINE.match(out, pos)
        if m is None:
            raise Failure("list output not understood at byte %d: %r" % (pos, out[pos:pos + 200]))
        q = m.end()
        while True:
            q = out.find(b"\n", q)
            if q < 0:
                raise Failure("list line does not end in a line break: %r" % out[pos:pos + 200])
            if q + 1 == len(out) or LIST_LINE.match(out, q + 1):
                break
            q += 1
        entries.append(Listed(m, out[m.end():q]))
        pos = q + 1
    return entries


def raw_name(info):
    """The entry name as stored, from Python's decoded one."""
    return info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def dos_time(info):
    y, mo, d, h, mi, s = info.date_time
    return "%04d-%02d-%02d %02d:%02d:%02d" % (y, mo, d, h, mi, s)


class Expected:
    """What an entry should look like: from Python's reading or a table."""

    def __init__(self, name, size, crc, method=None, time=None, data=None, comp=None):
        self.name, self.size, self.crc = name, size, crc
        self.method, self.time, self.data, self.compressed = method, time, data, comp

    @property
    def is_folder(self):
        return self.name.endswith(b"/")


def python_reading(path):
    """Entries and comment as Python's zipfile reads them, with data."""
    with zipfile.ZipFile(path) as z:
        entries = []
        for info in z.infolist():
            if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
                entries.append(Expected(raw_name(info), info.file_size, info.CRC,
                                        info.compress_type, dos_time(info), None,
                                        info.compress_size))
                continue
            data = z.read(info)
            if zlib.crc32(data) != info.CRC:
                raise Failure("python: crc mismatch in %s" % info.filename)
            entries.append(Expected(raw_name(info), info.file_size, info.CRC, info.compress_type,
                                    dos_time(info), data, info.compress_size))
        return entries, z.comment


def compare_list(listed, expected, what):
    if len(listed) != len(expected):
        raise Failure("%s: %d entries listed, expected %d: %r" %
                      (what, len(listed), len(expected), listed[:20]))
    for got, exp in zip(listed, expected):
        if got.name != shown_name(exp.name) or got.size != exp.size or got.crc != exp.crc:
            raise Failure("%s: listed %r, expected %r %d %08x" %
                          (what, got, exp.name, exp.size, exp.crc))
        if exp.method is not None and got.method != exp.method:
            raise Failure("%s: %r listed with method %d, expected %d" %
                          (what, got.name, got.method, exp.method))
        if exp.compressed is not None and got.compressed != exp.compressed:
            raise Failure("%s: %r listed with compressed size %d, expected %d" %
                          (what, got.name, got.compressed, exp.compressed))
        if exp.time is not None and got.time != exp.time:
            raise Failure("%s: %r listed with time %s, expected %s" %
                          (what, got.name, got.time, exp.time))


def shown_name(name):
    """A name as the tool prints it: control characters escaped."""
    out = b""
    for c in name:
        if c >= 0x20 and c != 0x7f:
            out += bytes([c])
        else:
            out += {9: b"\\t", 10: b"\\n", 13: b"\\r"}.get(c, b"\\x%02x" % c)
    return out


def expected_test_output(names, failures):
    """`ovrazip test` output: failures maps a name to its reason."""
    out = b""
    for n in names:
        if failures.get(n) == UNVERIFIED:
            out += b"UNVERIFIED\t" + shown_name(n) + b"\t" + UNVERIFIED + b"\n"
        elif n in failures:
            out += b"FAILED\t" + shown_name(n) + b"\t" + failures[n] + b"\n"
        else:
            out += b"OK\t" + shown_name(n) + b"\n"
    return out


def check_summary(err, passed, failed, what, unverified=0):
    """test's summary line ends its stderr."""
    m = SUMMARY.search(err)
    counts = None if m is None else (int(m.group(1)), int(m.group(2)), int(m.group(3) or 0))
    if m is None or m.end() != len(err) or counts != (passed, failed, unverified):
        raise Failure("%s: summary %r, expected %d OK, %d failed and %d not verifiable" %
                      (what, err[-200:], passed, failed, unverified))


def walk(root):
    """Every file and folder below root, relative, as bytes."""
    files, folders = {}, set()
    for dirpath, dirnames, filenames in os.walk(os.fsencode(root)):
        rel = os.path.relpath(dirpath, os.fsencode(root))
        for d in dirnames:
            folders.add(os.path.normpath(os.path.join(rel, d)))
        for f in filenames:
            files[os.path.normpath(os.path.join(rel, f))] = os.path.join(dirpath, f)
    return files, folders


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    """Writes data at path, making the folders on the way."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def compare_tree(out_dir, expected, what, wine):
    """The extracted tree holds exactly the expected files and folders. A
    later entry of the same name replaces an earlier one."""
    files, folders = walk(out_dir)
    want_files, want_folders = {}, set()
    for e in expected:
        rel = os.path.normpath(e.name.rstrip(b"/")) if e.name.strip(b"/") else None
        if rel is None:
            continue
        parts = rel.split(b"/")
        for i in range(1, len(parts)):
            want_folders.add(b"/".join(parts[:i]))
        if e.is_folder:
            want_folders.add(rel)
        else:
            want_files[rel] = e
    unmatched = dict(files)
    for rel, e in want_files.items():
        path = unmatched.pop(rel, None)
        if path is None and wine and not rel.isascii():
            # Wine maps 8-bit names through its code page: find it by content.
            for cand, cpath in list(unmatched.items()):
                if read_file(cpath) == e.data if e.data is not None else \
                        zlib.crc32(read_file(cpath)) == e.crc:
                    path = unmatched.pop(cand)
                    break
        if path is None:
            raise Failure("%s: %r was not extracted (found %r)" % (what, rel, sorted(files)[:20]))
        check_file(path, e, what)
    if unmatched:
        raise Failure("%s: unexpected files extracted: %r" % (what, sorted(unmatched)[:20]))
    missing = {f for f in want_folders if f.isascii()} - folders
    if missing:
        raise Failure("%s: folders not created: %r" % (what, sorted(missing)))


def check_file(path, e, what):
    data = read_file(path)
    if e.data is not None and data != e.data:
        raise Failure("%s: %s differs from the reference (%d bytes, expected %d)" %
                      (what, path, len(data), len(e.data)))
    if len(data) != e.size or zlib.crc32(data) != e.crc:
        raise Failure("%s: %s has %d bytes crc %08x, expected %d %08x" %
                      (what, path, len(data), zlib.crc32(data), e.size, e.crc))


def comment_lines(text):
    lines = re.split(rb"\r\n|\r|\n", text)
    while lines and lines[-1] == b"":
        lines.pop()
    return lines


class Sandbox:
    """tmp/a/b/work is the tool's working folder and tmp/a/b/work/out its
    target, so that a path climbing out of the target still lands in tmp,
    where the check sees it."""

    def __init__(self, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.work = os.path.join(self.root, "a", "b", "work")
        os.makedirs(self.work)

    def out(self, name="out"):
        return os.path.join(self.work, name)

    def fresh_out(self, name="out"):
        path = self.out(name)
        if os.path.exists(path):
            remove_tree(path)
        return path

    def snapshot(self):
        files, folders = walk(self.root)
        return set(files) | folders

    def check_nothing_outside(self, before, out_name, what):
        out_rel = os.path.relpath(os.fsencode(self.out(out_name)), os.fsencode(self.root))
        for p in self.snapshot() - before:
            if p != out_rel and not p.startswith(out_rel + b"/"):
                raise Failure("%s: %r was written outside the target folder" % (what, p))

    def close(self):
        remove_tree(self.root)


def remove_tree(path):
    def unlock(func, p, _):
        os.chmod(p, 0o700)
        func(p)

    for dirpath, dirnames, _ in os.walk(path):
        for d in dirnames:
            os.chmod(os.path.join(dirpath, d), 0o700)
    shutil.rmtree(path, onerror=unlock)
