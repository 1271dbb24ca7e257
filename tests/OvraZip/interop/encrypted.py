#!/usr/bin/env python3
"""Encrypted archives read with a password by ovrazip, which takes it on
standard input (--password-stdin): what the peers write with a password
reads back as the files it was made from; the corpus archives read as the
peers read them, bytes and CRC-32; a wrong password or a damaged
authentication code leaves no byte of the entry behind, not even a
temporary file.

Usage: encrypted.py OVRAZIP emulator=[PROGRAM] CORPUS_DIR [CASE...]
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
import zipfile
import zlib

from ziptool import Failure, Sandbox, Tool, run_all, walk, write_file

PASSWORD = "Open sesame 42"
FILES = {
    "tree/small.txt": b"a few bytes\n",
    "tree/empty.txt": b"",
    "tree/text.txt": b"".join(b"%d encrypted line\r\n" % (i * 7919 % 10007) for i in range(9000)),
    "tree/sub/data.bin": bytes((i * 131 + i // 7) % 256 for i in range(70001)),
}


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True)
    if p.returncode != 0:
        raise Failure("%s failed: %s" % (" ".join(cmd), p.stderr.decode(errors="replace")))
    return p.stdout


def bsdtar(encryption):
    return ["bsdtar", "--format", "zip", "--options", "zip:encryption=" + encryption,
            "--passphrase", PASSWORD, "-cf", "../a.zip", "tree"]


def sevenzip(strength):
    return ["7z", "a", "-tzip", "-p" + PASSWORD, "-mem=" + strength, "-bd", "-y", "../a.zip",
            "tree"]


# What each peer writes with the password: the scheme, and for AES the
# vendor version it chooses (7z AE-2; bsdtar AE-1 behind data descriptors).
WRITERS = {
    "zip": (["zip", "-r", "-q", "-X", "-P", PASSWORD, "../a.zip", "tree"], "traditional"),
    "zip-to-pipe": (["sh", "-c", "zip -r -q -X -P '%s' - tree | cat > ../a.zip" % PASSWORD],
                    "traditional, check byte from the time"),
    "bsdtar-zipcrypt": (bsdtar("zipcrypt"), "traditional, data descriptors"),
    "7z-aes128": (sevenzip("AES128"), "AE-2"),
    "7z-aes192": (sevenzip("AES192"), "AE-2"),
    "7z-aes256": (sevenzip("AES256"), "AE-2"),
    "bsdtar-aes128": (bsdtar("aes128"), "AE-1"),
    "bsdtar-aes256": (bsdtar("aes256"), "AE-1"),
}


def flip_code_byte(archive, name):
    """Changes the last byte of the entry's data: an AES entry's code."""
    with zipfile.ZipFile(archive) as z:
        info = z.getinfo(name)
    with open(archive, "r+b") as f:
        f.seek(info.header_offset + 26)
        lengths = f.read(4)
        at = (info.header_offset + 30 + int.from_bytes(lengths[:2], "little") +
              int.from_bytes(lengths[2:], "little") + info.compress_size - 1)
        f.seek(at)
        byte = f.read(1)[0]
        f.seek(at)
        f.write(bytes([byte ^ 1]))


def encrypted_names(archive):
    with zipfile.ZipFile(archive) as z:
        return sorted(i.filename for i in z.infolist() if i.flag_bits & 1)


def tested(out):
    """name -> reason of each entry test did not pass."""
    lines = [line.split("\t") for line in out.decode().splitlines()]
    return {f[1]: "not verifiable" if f[0] == "UNVERIFIED" else f[2]
            for f in lines if f[0] != "OK"}


def reported(err):
    """name -> reason of each "ovrazip: NAME: REASON" line of extract."""
    lines = [line[len("ovrazip: "):].rsplit(": ", 1) for line in err.decode().splitlines()]
    return {f[0]: f[1] for f in lines if len(f) == 2}


def extract(tool, box, archive, password):
    before = box.snapshot()
    out_dir = box.fresh_out()
    # Relative paths: the Windows build under Wine takes them as they are.
    rc, out, err = tool.run(["extract", os.path.relpath(archive, box.work), "out",
                             "--password-stdin"], box.work, stdin=(password + "\n").encode(),
                            detached=True)
    box.check_nothing_outside(before, "out", "extract")
    files, _ = walk(out_dir) if os.path.isdir(out_dir) else ({}, set())
    got = {os.fsdecode(rel).replace(os.sep, "/"): open(path, "rb").read()
           for rel, path in files.items()}
    return rc, reported(err), got, err


def expect(what, got, want):
    if got != want:
        raise Failure("%s: got %r, expected %r" % (what, got, want))


# The peers written cases: password to read with, what is changed before,
# and what must fail ({} every file reads back).
def written_rows():
    rows = []
    for writer in WRITERS:
        rows.append((writer, PASSWORD, None, "none fail"))
    rows += [
        ("7z-aes256", "wrong", None, "wrong password"),
        ("zip", "wrong", None, "wrong password"),
        ("bsdtar-aes256", "wrong", None, "wrong password"),
        ("7z-aes128", PASSWORD, "tree/text.txt", "damaged code"),
        ("bsdtar-aes128", PASSWORD, "tree/text.txt", "damaged code"),
    ]
    return {"%s %s" % (w, outcome): (w, pw, spoil, outcome) for w, pw, spoil, outcome in rows}


def check_written(tool, row):
    writer, password, spoilt, outcome = row
    box = Sandbox("ovrazip-encrypted-")
    try:
        src = os.path.join(box.work, "src")
        for name, data in FILES.items():
            write_file(os.path.join(src, name), data)
        run(WRITERS[writer][0], src)
        archive = os.path.join(box.work, "a.zip")
        names = encrypted_names(archive)
        if not names:
            raise Failure("%s wrote no encrypted entry" % writer)
        if spoilt:
            flip_code_byte(archive, spoilt)
        rc, failed, got, err = extract(tool, box, archive, password)
        if outcome == "none fail":
            want_failed = {}
        elif outcome == "wrong password":
            # Encrypted empty files carry a header too: every one fails.
            want_failed = {n: "wrong password" for n in names}
        else:
            want_failed = {spoilt: "damaged data"}
        expect("%s: failures (status %d, %r)" % (writer, rc, err), failed, want_failed)
        want = {n: d for n, d in FILES.items() if n not in want_failed}
        expect("%s: files written" % writer, sorted(got), sorted(want))
        for name, data in want.items():
            if got[name] != data:
                raise Failure("%s: %s holds other bytes" % (writer, name))
    finally:
        box.close()


# The corpus: password, and each peer's command for an entry's bytes.
CORPUS = {
    "encrypt.zip": ("foo", ["unzip", "7z", "bsdtar"]),
    "encrypt-aes128.zip": ("foofoofoo", ["7z", "bsdtar"]),
}


def peer_reads(peer, archive, password, name):
    if peer == "unzip":
        return run(["unzip", "-p", "-P", password, archive, name], None)
    if peer == "7z":
        return run(["7z", "x", "-so", "-p" + password, archive, name], None)
    return run(["bsdtar", "-xOf", archive, "--passphrase", password, name], None)


def check_corpus(tool, corpus, archive_name):
    archive = os.path.join(corpus, "libzip", archive_name)
    password, peers = CORPUS[archive_name]
    box = Sandbox("ovrazip-encrypted-")
    try:
        rc, failed, got, err = extract(tool, box, archive, password)
        expect("%s: failures (%r)" % (archive_name, err), failed, {})
        with zipfile.ZipFile(archive) as z:
            infos = {i.filename: i for i in z.infolist()}
        for name in encrypted_names(archive):
            for peer in peers:
                expect("%s %s beside %s" % (archive_name, name, peer), got[name],
                       peer_reads(peer, archive, password, name))
            if infos[name].CRC not in (0, zlib.crc32(got[name])):
                raise Failure("%s %s: CRC-32 %08x" % (archive_name, name, zlib.crc32(got[name])))
    finally:
        box.close()


def aes_versions(archive):
    """name -> the AES vendor version of each encrypted entry (0: not AES)."""
    versions = {}
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            extra, at, version = info.extra, 0, 0
            while at + 4 <= len(extra):
                size = int.from_bytes(extra[at + 2:at + 4], "little")
                if extra[at:at + 2] == b"\x01\x99":
                    version = int.from_bytes(extra[at + 4:at + 6], "little")
                at += 4 + size
            if info.flag_bits & 1:
                versions[info.filename] = version
    return versions


def check_unverifiable(tool):
    """Tested without a password, AE-2 entries (which bsdtar too writes for
    files under 20 bytes) cannot be verified; AE-1 and traditional ones
    need the password to be read."""
    box = Sandbox("ovrazip-encrypted-")
    try:
        src = os.path.join(box.work, "src")
        for name, data in FILES.items():
            write_file(os.path.join(src, name), data)
        kinds = set()
        for writer in ("7z-aes256", "bsdtar-aes256", "zip"):
            archive = os.path.join(box.work, "a.zip")
            if os.path.exists(archive):
                os.remove(archive)
            run(WRITERS[writer][0], src)
            want = {n: "not verifiable" if v == 2 else "password required"
                    for n, v in aes_versions(archive).items()}
            kinds |= set(want.values())
            rc, out, err = tool.run(["test", "a.zip"], box.work, stdin=b"", detached=True)
            expect("%s tested without a password (status %d)" % (writer, rc), tested(out), want)
        expect("kinds met", sorted(kinds), ["not verifiable", "password required"])
    finally:
        box.close()


def main():
    tool = Tool(sys.argv[1], sys.argv[2])
    corpus = sys.argv[3]
    cases = {"written " + k: (lambda r: lambda: check_written(tool, r))(v)
             for k, v in written_rows().items()}
    for a in CORPUS:
        if os.path.isfile(os.path.join(corpus, "libzip", a)):
            cases["corpus " + a] = (lambda a: lambda: check_corpus(tool, corpus, a))(a)
        else:
            print("skip corpus %s: not in the corpus folder %s" % (a, corpus))
    cases["unverifiable"] = lambda: check_unverifiable(tool)
    return run_all(sys.argv[4:] or list(cases), lambda case: cases[case]())


if __name__ == "__main__":
    sys.exit(main())
