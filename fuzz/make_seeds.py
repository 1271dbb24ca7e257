#!/usr/bin/env python3
"""Writes the tiny seed archives of fuzz_open into fuzz/seeds/open/, and
those of fuzz_write (operation bytes, then one of the archives) into
fuzz/seeds/write/, and damaged ones of fuzz_salvage into fuzz/seeds/salvage/.
Run it again only to change the seeds; its output is committed."""

import lzma
import os
import subprocess
import sys
import zipfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "OvraZip", "interop"))

from ziptool import packed_archive, zip_writer  # noqa: E402


def archive(path, entries, method=zipfile.ZIP_DEFLATED, comment=b"", streamed=False):
    with zip_writer(path, method, streamed) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2024, 3, 15, 10, 20, 30))
            info.compress_type = method
            info.external_attr = 0x10 if name.endswith("/") else 0x20
            z.writestr(info, data)
        z.comment = comment


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "open")
    os.makedirs(out, exist_ok=True)
    text = b"<?xml version=\"1.0\"?>\r\n<ap:Map DocumentPath=\"x\"><ap:Topic/></ap:Map>"
    archive(os.path.join(out, "stored.zip"), [("a.txt", b"hello")], zipfile.ZIP_STORED)
    archive(os.path.join(out, "deflated.zip"), [("Document.xml", text)])
    archive(os.path.join(out, "folders.zip"),
            [("bin/", b""), ("bin/a.bin", bytes(range(40))), ("empty.txt", b"")],
            comment=b"15.0.160")
    archive(os.path.join(out, "descriptor.zip"), [("s.txt", text * 3), ("t.txt", b"")],
            streamed=True)
    archive(os.path.join(out, "empty.zip"), [])
    # The methods beyond deflate; xz by Python's lzma, Zstandard by the zstd
    # program.
    archive(os.path.join(out, "bzip2.zip"), [("Document.xml", text)], zipfile.ZIP_BZIP2)
    archive(os.path.join(out, "lzma.zip"), [("Document.xml", text)], zipfile.ZIP_LZMA)
    zstd = subprocess.run(["zstd", "-q", "-c"], input=text, capture_output=True, check=True)
    for name, method, packed in (("xz.zip", 95, lzma.compress(text, lzma.FORMAT_XZ)),
                                 ("zstd.zip", 93, zstd.stdout)):
        packed_archive(os.path.join(out, name), "Document.xml", method, packed, text)
    # No end record: only the walk over local headers finds the entry.
    with open(os.path.join(out, "deflated.zip"), "rb") as f:
        data = f.read()
    with open(os.path.join(out, "no-end-record.zip"), "wb") as f:
        f.write(data[:data.find(b"PK\x01\x02")])

    # Damaged archives for the salvage: cut inside data, a byte changed,
    # bytes in front, a zeroed directory.
    salvage = os.path.join(os.path.dirname(out), "salvage")
    os.makedirs(salvage, exist_ok=True)
    with open(os.path.join(out, "folders.zip"), "rb") as f:
        folders = f.read()
    with open(os.path.join(out, "descriptor.zip"), "rb") as f:
        described = f.read()
    directory = folders.find(b"PK\x01\x02")
    end = folders.rfind(b"PK\x05\x06")
    damaged = {
        "cut.zip": folders[:directory - 7],
        "changed.zip": data[:40] + bytes([data[40] ^ 1]) + data[41:],
        "prefixed.zip": b"From: someone\r\n\r\n" + described,
        "no-directory.zip": folders[:directory] + bytes(end - directory) + folders[end:],
    }
    for name, bytes_ in damaged.items():
        with open(os.path.join(salvage, name), "wb") as f:
            f.write(bytes_)

    # fuzz_write: a count, then the operations (low three bits: add,
    # replace, remove, comment, extract; bit 3 rebuild, bit 4 temporary
    # files, bit 5 folder entries, bits 6-7 which entry), then an archive.
    writes = os.path.join(os.path.dirname(out), "write")
    os.makedirs(writes, exist_ok=True)
    sessions = {"add-remove": bytes([3, 0x20, 0x02, 0x0A, 0x04]),
                "rebuild-replace-comment": bytes([2, 0x19, 0x03, 0x0B]),
                "remove-each": bytes([3, 0x02, 0x42, 0x1A, 0x04])}
    for name in sorted(os.listdir(out)):
        with open(os.path.join(out, name), "rb") as f:
            data = f.read()
        for label, ops in sessions.items():
            with open(os.path.join(writes, "%s-%s" % (label, name)), "wb") as f:
                f.write(ops[:1 + ops[0] % 4 + 1] + data)


if __name__ == "__main__":
    main()
