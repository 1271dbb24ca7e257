"""Damaged copies of a pristine archive, each with the entries it leaves
intact, and the other ZIP tools' verdicts on an archive. Shared by the
salvage tests and the salvage benchmark."""

import os
import shutil
import struct
import subprocess
import sys
import zipfile

MAIL_HEADER = b"Received: from relay.example.org\r\nSubject: the map\r\n\r\n"


class Entry:
    def __init__(self, name, start, data_start, end, data):
        self.name, self.start, self.data_start, self.end = name, start, data_start, end
        self.data = data

    def touched_by(self, begin, end):
        return self.start < end and begin < self.end


def layout(pristine_path):
    """The entries in file order, each with its local record's extent, and
    the central directory's (offset, size, end record offset)."""
    raw = open(pristine_path, "rb").read()
    entries = []
    with zipfile.ZipFile(pristine_path) as z:
        for info in sorted(z.infolist(), key=lambda i: i.header_offset):
            at = info.header_offset
            n, m = struct.unpack("<HH", raw[at + 26:at + 30])
            end = at + 30 + n + m + info.compress_size
            if info.flag_bits & 8:
                end += 16 if raw[end:end + 4] == b"PK\x07\x08" else 12
            entries.append(Entry(info.filename, at, at + 30 + n + m, end, z.read(info)))
    eocd = raw.rfind(b"PK\x05\x06")
    size, offset = struct.unpack("<II", raw[eocd + 12:eocd + 20])
    return raw, entries, (offset, size, eocd)


class Damage:
    def __init__(self, label, data, intact, directory_survives):
        self.label, self.data, self.intact = label, data, intact
        self.directory_survives = directory_survives  # the end record's count stands


def damages(pristine_path):
    """The damage kinds, as Damage objects."""
    raw, entries, (cd_at, cd_size, eocd) = layout(pristine_path)
    size = len(raw)

    def nearest(fraction, key):
        return min(entries, key=lambda e: abs(key(e) - fraction * size))

    def cut(label, at):
        return Damage(label, raw[:at], [e for e in entries if not e.touched_by(at, size)], False)

    def zeros(label, begin, length, survives=True):
        data = raw[:begin] + bytes(length) + raw[begin + length:]
        return Damage(label, data, [e for e in entries if not e.touched_by(begin, begin + length)],
                      survives)

    inside = nearest(0.6, lambda e: (e.data_start + e.end) / 2)
    header = nearest(0.4, lambda e: e.start)
    largest = max(entries, key=lambda e: e.end - e.data_start)
    block = min(4096, largest.end - largest.data_start - 2)
    middle = entries[len(entries) // 2]
    return [
        cut("cut inside an entry's data", (inside.data_start + inside.end) // 2),
        cut("cut inside a local header", header.start + 14),
        cut("cut inside the central directory", cd_at + cd_size // 2),
        zeros("zeros inside an entry's data",
              largest.data_start + (largest.end - largest.data_start - block) // 2, block),
        zeros("zeros over a local header", middle.start, 30),
        zeros("zeros over the central directory", cd_at, cd_size),
        Damage("end record gone", raw[:eocd], entries, False),
        Damage("bytes prepended", MAIL_HEADER * 20 + raw, entries, True),
    ]


def python_entries(path):
    """(name, bytes) of each entry as Python's zipfile reads it, CRC-32
    checked; None when zipfile refuses the archive."""
    try:
        with zipfile.ZipFile(path) as z:
            if z.testzip() is not None:
                return None
            return [(i.filename, z.read(i)) for i in z.infolist()]
    except (zipfile.BadZipFile, OSError, EOFError, ValueError, NotImplementedError):
        return None
    except Exception:  # zlib.error, struct.error: a refusal all the same
        return None


def _quiet(cmd, timeout=60):
    try:
        return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout).returncode == 0
    except subprocess.TimeoutExpired:
        return False


READERS = ("unzip -t", "7z t", "python zipfile", "bsdtar")


def readers_accept(path):
    """Reader name -> whether it reads and tests the whole archive clean."""
    if not os.path.isfile(path):
        return {r: False for r in READERS}
    return {
        "unzip -t": _quiet(["unzip", "-tqq", path]),
        "7z t": _quiet(["7z", "t", path]),
        "python zipfile": python_entries(path) is not None,
        "bsdtar": _quiet(["sh", "-c", 'bsdtar -xOf "$1" >/dev/null', "sh", path]),
    }


def missing_readers():
    return [t for t in ("unzip", "7z", "bsdtar") if shutil.which(t) is None]


def corpus_maps_or_skip(corpus, names, work):
    """The paths of the named corpus maps, with work made afresh; exits 77
    (a skip for CTest) when a map or a reader is missing."""
    maps = [os.path.join(corpus, "mmap", name) for name in names]
    if not all(os.path.isfile(m) for m in maps):
        print("skipped: the corpus maps are not in %s" % corpus)
        sys.exit(77)
    if missing_readers():
        print("skipped: %s not installed" % ", ".join(missing_readers()))
        sys.exit(77)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return maps
