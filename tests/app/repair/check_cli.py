#!/usr/bin/env python3
"""End-to-end checks of tessaly-fix, read back with Python's zipfile.

Usage: check_cli.py WORK_DIR CORPUS_DIR COMMAND...
COMMAND runs tessaly-fix (with the emulator in front for the Windows build).
Maps are made here with Info-ZIP zip and zipfile; the corpus maps are copied
into WORK_DIR before they are repaired and only read where they stand.
"""
import csv
import io
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

FAILURE = b"Invalidate map file or file does not need fix"
MARKER = b'DocumentPath="'

work, corpus, command = sys.argv[1], sys.argv[2], sys.argv[3:]
# The build's full version (with the commit for a build that is not a release).
VERSION = os.environ["TESSALY_VERSION"].encode()
windows = command[-1].lower().endswith(".exe")
emulator = command[:-1]
EOL = b"\r\n" if windows else b"\n"

shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "tmp"))
env = dict(os.environ)
for name in ("TMPDIR", "TMP", "TEMP"):
    env[name] = os.path.join(work, "tmp")
env["XDG_DATA_HOME"] = os.path.join(work, "xdg")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(args, cwd=None):
    p = subprocess.run(command + args, env=env, capture_output=True, timeout=300, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def temp_folder():
    """The folder the program takes as its temporary folder."""
    if not windows:
        return os.path.join(work, "tmp")
    # Wine sets its own TEMP from the prefix, whatever our environment says.
    out = subprocess.run(emulator + ["cmd", "/c", "echo %TEMP%"], env=env,
                         capture_output=True, text=True).stdout.strip()
    unix = subprocess.run(emulator + ["winepath", "-u", out], env=env,
                          capture_output=True, text=True).stdout.strip()
    return unix


TEMP = temp_folder()


def work_names():
    try:
        return {n for n in os.listdir(TEMP) if n.startswith("AW_")}
    except FileNotFoundError:
        return set()


class leftovers:
    """Work folders and archives that appear in the temporary folder and stay
    (other tests may make short-lived ones in Wine's shared one)."""

    def __init__(self):
        self.before = work_names()

    def added(self):
        for _ in range(20):
            new = work_names() - self.before
            if not new:
                break
            time.sleep(0.1)
        return new


def p(path):
    return path.encode()


def files_of(data):
    """name -> bytes of every file entry; the set of folder entries; the comment."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        check(z.testzip() is None, "CRC-32 of every entry")
        files = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
        folders = {i.filename for i in z.infolist() if i.is_dir()}
        return files, folders, z.comment


def read(path):
    with open(path, "rb") as f:
        return f.read()


def expect_repaired(label, path, original, expected_document):
    """The map at path is the repair of original (bytes)."""
    before_files, before_folders, before_comment = files_of(original)
    after_files, after_folders, after_comment = files_of(read(path))
    wanted = dict(before_files)
    wanted["Document.xml"] = expected_document
    check(after_files.keys() == wanted.keys(), label + ": the same file entries")
    for name in wanted:
        check(after_files.get(name) == wanted[name], label + ": bytes of " + name)
    check(before_folders <= after_folders, label + ": folder entries kept")
    check(after_comment == before_comment, label + ": archive comment")
    check(read(path + ".bak") == original, label + ": backup is the original")


def records(data):
    """Per entry in directory order: name, its local record as it lies (up to
    the next record) and what its central header says; and the comment."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        infos, start, comment = z.infolist(), z.start_dir, z.comment
    ends = sorted(i.header_offset for i in infos) + [start]
    out = []
    for i in infos:
        record = data[i.header_offset:ends[ends.index(i.header_offset) + 1]]
        header = (i.date_time, i.external_attr, i.comment, i.extra, i.create_system,
                  i.create_version, i.extract_version, i.flag_bits, i.compress_type)
        out.append((i.filename, record, header))
    return out, comment


# Other readers, each testing every entry's data.
READERS = [
    ("unzip -t", lambda path: ["unzip", "-tqq", path]),
    ("7z t", lambda path: ["7z", "t", "-bso0", "-bsp0", path]),
    ("bsdtar", lambda path: ["bsdtar", "-xOf", path]),
]


def readers_accept(label, path):
    for name, argv in READERS:
        if shutil.which(argv(path)[0]) is None:
            continue
        p_ = subprocess.run(argv(path), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check(p_.returncode == 0, label + ": %s accepts it: %r" % (name, p_.stderr[-300:]))


def expect_faithful(label, path, original, expected_document):
    """The map at path is original with only Document.xml's data replaced:
    every other local record byte for byte, Document.xml in its place with
    its name, time, attributes and comment."""
    expect_repaired(label, path, original, expected_document)
    (before, before_comment), (after, after_comment) = records(original), records(read(path))
    check([r[0] for r in after] == [r[0] for r in before], label + ": entries in their order")
    for (name, record, header), (_, record_now, header_now) in zip(before, after):
        if name == "Document.xml":
            check(header_now[:5] == header[:5], label + ": Document.xml keeps time and attributes")
        else:
            check(record_now == record, label + ": local record of " + name + " byte for byte")
            check(header_now == header, label + ": central header of " + name)
    check(after_comment == before_comment, label + ": archive comment")
    readers_accept(label, path)


def line(*fields):
    return b"\t".join(f if isinstance(f, bytes) else p(f) for f in fields) + EOL


def repaired_row(path):
    return line(b"repaired", path, path + ".bak")


def repair(label, path, original, expected_document, args=()):
    before = leftovers()
    rc, out, err = run(list(args) + [path])
    check(rc == 0, label + ": exit 0, got %d %r" % (rc, err))
    check(out == repaired_row(path), label + ": repaired row, got %r" % out)
    check(err == b"", label + ": nothing on stderr")
    check(not before.added(), label + ": no work folder or archive left")
    base = os.path.basename(path)
    beside = sorted(n for n in os.listdir(os.path.dirname(path)) if n.startswith(base))
    check(beside == [base, base + ".bak"], label + ": only the map and its backup beside it")
    expect = expect_faithful if "--keep-entries" in args else expect_repaired
    expect(label, path, original, expected_document)


ENCRYPTED = b"password-protected map: its document is encrypted and cannot be repaired"


def cut_first_value(document, value):
    at = document.find(MARKER)
    check(document.find(MARKER + value + b'"') == at, "value is the first DocumentPath")
    return document[:at + len(MARKER)] + document[at + len(MARKER) + len(value):]


# --- Maps made here -----------------------------------------------------------
VALUE = "\\\\HOST\\E\\Maps\\~$Kl\u00e4ne \u8bb0\u5f55.mmap.~$save".encode()
HEAD = (b'<?xml version="1.0" encoding="UTF-8"?>\r\n<?xml-client name="MM"?>\n'
        b'<ap:Map><ap:Text PlainText="one\r\ntwo \xc3\xa4\r"/>\n'
        b'<ap:DocumentPath Dirty="1" DocumentPath="')
TAIL = b'"/>\r\n<ap:X DocumentPath="second"/>\n</ap:Map>'
DOCUMENT = HEAD + VALUE + TAIL
rng = random.Random(5)


def tree(root):
    files = {
        "Document.xml": DOCUMENT,
        "bin/data": rng.randbytes(4000),
        "bin/img/picture.png": rng.randbytes(120000),
        "xsd/MindManagerApplication.xsd": b"<xs:schema/>" * 500,
        "LICENSE": b"no dot here\n",
        "Preview.png": rng.randbytes(30000),
    }
    for name, data in files.items():
        full = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(root, "empty"), exist_ok=True)
    return files


def made_with_info_zip(path):
    src = os.path.join(work, "src-zip")
    tree(src)
    subprocess.run(["zip", "-q", "-r", "-9", "-z", os.path.abspath(path), "."], cwd=src,
                   input=b"23.2.209", check=True)


def made_with_zipfile(path):
    with zipfile.ZipFile(path, "w") as z:
        z.comment = b"10.0.445"
        z.writestr(zipfile.ZipInfo("xsd/"), b"")  # no folder attribute, as MindManager writes it
        z.writestr("xsd/MindManagerApplication.xsd", b"<xs:schema/>" * 500, zipfile.ZIP_DEFLATED)
        z.writestr("Document.xml", DOCUMENT, zipfile.ZIP_DEFLATED)
        z.writestr("bin/data", rng.randbytes(4000), zipfile.ZIP_STORED)
        z.writestr("bin/img/picture.png", rng.randbytes(120000), zipfile.ZIP_STORED)
        z.writestr("LICENSE", b"no dot here\n", zipfile.ZIP_DEFLATED)


maps = os.path.join(work, "maps")
os.makedirs(maps)
for label, make in (("info-zip", made_with_info_zip), ("zipfile", made_with_zipfile)):
    path = os.path.join(maps, label + ".mmap")
    make(path)
    original = read(path)
    repair(label, path, original, HEAD + TAIL)
    # Again: nothing to fix, nothing written; forced, the map is repacked and
    # the backup still holds the original.
    repaired = read(path)
    rc, out, err = run([path])
    check(rc == 0 and out == line(b"skipped", path, b"no fix needed"),
          label + " again: skipped, got %d %r" % (rc, out))
    check(read(path) == repaired and read(path + ".bak") == original,
          label + " again: map and backup as they were")
    repair(label + " forced", path, original, HEAD + TAIL, ["--force"])
    # The faithful repair of the same map, and of it once more, forced.
    faithful = os.path.join(maps, label + "-kept.mmap")
    shutil.copyfile(path + ".bak", faithful)
    repair(label + " --keep-entries", faithful, original, HEAD + TAIL, ["--keep-entries"])
    repaired = read(faithful)
    rc, out, err = run(["--keep-entries", faithful])
    check(rc == 0 and out == line(b"skipped", faithful, b"no fix needed") and
          read(faithful) == repaired, label + " --keep-entries again: skipped, got %r" % out)
    os.remove(faithful + ".bak")
    repair(label + " --keep-entries --force", faithful, repaired, HEAD + TAIL,
           ["--keep-entries", "--force"])

# The faithful repair writes the same map on one thread or four, also with a
# document large enough to be packed in blocks.
big_document = HEAD + VALUE + TAIL + b"<ap:Topic/>" * 100000 + rng.randbytes(300000)
threads_map = os.path.join(maps, "threads.mmap")
with zipfile.ZipFile(threads_map, "w") as z:
    z.writestr("bin/a.png", rng.randbytes(5000), zipfile.ZIP_STORED)
    z.writestr("Document.xml", big_document, zipfile.ZIP_DEFLATED)
threads_original = read(threads_map)
by_threads = []
for threads in ("1", "4"):
    copy = os.path.join(maps, "threads-%s.mmap" % threads)
    shutil.copyfile(threads_map, copy)
    repair("--threads " + threads, copy, threads_original, cut_first_value(big_document, VALUE),
           ["--keep-entries", "--threads", threads])
    by_threads.append(read(copy))
check(by_threads[0] == by_threads[1], "--keep-entries: the same map on 1 and 4 threads")


# --- The corpus ---------------------------------------------------------------
rows = {}
corpus_table = os.path.join(corpus, "mmap", "MAPS.tsv")
if os.path.isfile(corpus_table):
    with open(corpus_table, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            rows[row["file"]] = row
else:
    print("SKIPPED: the corpus maps: no %s (set TESSALY_CORPUS_DIR)" % corpus_table)

def corpus_batch(args, expect):
    """One run over every map, as a user with a folder of maps would do it."""
    mode = " ".join(args) or "default"
    copies, originals, wanted_out, tally = [], {}, b"", [0, 0, 0]
    for name, row in sorted(rows.items()):
        source = os.path.join(corpus, "mmap", name)
        copy = os.path.join(work, "corpus", mode, os.path.basename(name))
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copyfile(source, copy)
        copies.append(copy)
        originals[copy] = read(source)
        if row["has_Document.xml"] != "yes":
            wanted_out += line(b"failed", copy, ENCRYPTED)
            tally[2] += 1
        elif row["first_DocumentPath"] == "absent":
            wanted_out += line(b"failed", copy, b"DocumentPath not found in Document.xml")
            tally[2] += 1
        elif row["first_DocumentPath"] == "empty":
            wanted_out += line(b"skipped", copy, b"no fix needed")
            tally[1] += 1
        else:
            wanted_out += repaired_row(copy)
            tally[0] += 1
    if not rows:
        return
    wanted_err = b"tessaly-fix: %d repaired, %d skipped, %d failed" % tuple(tally) + EOL
    before = leftovers()
    rc, out, err = run(args + copies)
    check(rc == 1, "corpus %s: exit 1 (two maps cannot be fixed), got %d" % (mode, rc))
    check(out == wanted_out, "corpus %s: rows, got %r" % (mode, out))
    check(err == wanted_err, "corpus %s: summary, got %r" % (mode, err))
    check(not before.added(), "corpus %s: no work folder or archive left" % mode)
    for (name, row), copy in zip(sorted(rows.items()), copies):
        label = "corpus %s %s" % (mode, name)
        original = originals[copy]
        value = row["first_DocumentPath"]
        if row["has_Document.xml"] != "yes" or value in ("absent", "empty"):
            check(read(copy) == original, label + ": map unchanged")
            check(not os.path.exists(copy + ".bak"), label + ": no backup")
            continue
        document = zipfile.ZipFile(io.BytesIO(original)).read("Document.xml")
        value = b"" if value == "empty" else value.encode()
        expected = cut_first_value(document, value)
        check(len(expected) == int(row["Document.xml_bytes"]) - len(value), label + ": size")
        expect(label, copy, original, expected)
    check(sorted(os.listdir(os.path.dirname(copies[0]))) ==
          sorted(os.path.basename(c) + e for c in copies
                 for e in ("", ".bak") if e == "" or os.path.exists(c + ".bak")),
          "corpus %s: only the maps and their backups" % mode)


corpus_batch([], expect_repaired)
corpus_batch(["--keep-entries"], expect_faithful)

# --- Exit codes and outputs ---------------------------------------------------
good = os.path.join(maps, "good.mmap")
fixed = os.path.join(maps, "fixed.mmap")
nodoc = os.path.join(maps, "nodoc.mmap")
nomarker = os.path.join(maps, "nomarker.mmap")
encrypted = os.path.join(maps, "encrypted.mmap")
text = os.path.join(maps, "text.mmap")
missing = os.path.join(maps, "missing.mmap")
dashed = os.path.join(maps, "-dashed.mmap")
with zipfile.ZipFile(good, "w") as z:
    z.writestr("Document.xml", b'<a DocumentPath="C:\\m.mmap"/>', zipfile.ZIP_DEFLATED)
shutil.copyfile(good, dashed)
with zipfile.ZipFile(fixed, "w") as z:
    z.writestr("Document.xml", b'<a DocumentPath=""/>', zipfile.ZIP_DEFLATED)
with zipfile.ZipFile(nodoc, "w") as z:
    z.writestr("Other.xml", b'<a DocumentPath="x"/>')
with zipfile.ZipFile(encrypted, "w") as z:
    z.writestr("Document.xml.zencr", b"\x93\x11 sealed")
with zipfile.ZipFile(nomarker, "w") as z:
    z.writestr("Document.xml", b'<a documentpath="x"/>')
with open(text, "wb") as f:
    f.write(b"just text\n")
# Two documents differing in letter case: the exact name is the one both the
# check and the repair take.
twodocs = os.path.join(maps, "twodocs.mmap")
with zipfile.ZipFile(twodocs, "w") as z:
    z.writestr("document.xml", b'<a DocumentPath="lower"/>')
    z.writestr("Document.xml", b'<a DocumentPath="exact"/>')


def success(path):
    return b"Fix map file success" + EOL + b"Backup file name is " + p(path) + b".bak" + EOL


CHECK_CASES = [
    # arguments, exit code, stdout
    ([good], 1, b"needs fix\t" + p(good) + b"\tC:\\m.mmap" + EOL),
    ([fixed], 0, b"ok\t" + p(fixed) + EOL),
    ([twodocs], 1, b"needs fix\t" + p(twodocs) + b"\texact" + EOL),
    ([text], 3, b"error\t" + p(text) + b"\tnot a ZIP archive" + EOL),
    ([nodoc], 3, b"error\t" + p(nodoc) + b"\tno Document.xml in the map" + EOL),
    # The same words as the repair's for a password-protected map.
    ([encrypted], 3, b"error\t" + p(encrypted) + b"\t" + ENCRYPTED + EOL),
    ([nomarker], 3, b"error\t" + p(nomarker) + b"\tDocumentPath not found in Document.xml" + EOL),
    ([missing], 3, b"error\t" + p(missing) + b'\tFile "' + p(missing) + b'" not found!' + EOL),
    ([fixed, good], 1, b"ok\t" + p(fixed) + EOL + b"needs fix\t" + p(good) + b"\tC:\\m.mmap" + EOL),
    ([good, text, fixed], 3, b"needs fix\t" + p(good) + b"\tC:\\m.mmap" + EOL + b"error\t" +
     p(text) + b"\tnot a ZIP archive" + EOL + b"ok\t" + p(fixed) + EOL),
]


def snapshot(folder):
    return {n: (os.stat(os.path.join(folder, n)).st_size, os.stat(os.path.join(folder, n)).st_mtime_ns)
            for n in os.listdir(folder)}


for args, code, out_wanted in CHECK_CASES:
    before, temp_before = snapshot(maps), leftovers()
    rc, out, err = run(["--check"] + args)
    label = "--check " + " ".join(os.path.basename(a) for a in args)
    check(rc == code, label + ": exit %d, got %d" % (code, rc))
    check(out == out_wanted, label + ": output %r" % out)
    check(err == b"", label + ": nothing on stderr")
    check(snapshot(maps) == before and not temp_before.added(), label + ": writes nothing")

# --check on the corpus where it stands (read only there: it writes nothing).
sources, wanted = [], b""
for name, row in sorted(rows.items()):
    source = os.path.join(corpus, "mmap", name)
    sources.append(source)
    value = row["first_DocumentPath"]
    if row["has_Document.xml"] != "yes":
        wanted += b"error\t" + p(source) + b"\t" + ENCRYPTED + EOL
    elif value == "absent":
        wanted += b"error\t" + p(source) + b"\tDocumentPath not found in Document.xml" + EOL
    elif value == "empty":
        wanted += b"ok\t" + p(source) + EOL
    else:
        wanted += b"needs fix\t" + p(source) + b"\t" + value.encode() + EOL
if rows:
    rc, out, err = run(["--check"] + sources)
    check(rc == 3, "--check corpus: exit 3, got %d" % rc)
    check(out == wanted, "--check corpus: got %r" % out)

USAGE_LINE = (b"Usage: tessaly-fix [--force] [--recursive] [--keep-entries] [--threads N] "
              b"MAP|FOLDER..." + EOL)
USAGE_CASES = [
    # arguments, exit code, what stdout starts with, what stderr starts with
    ([], 2, b"", b"tessaly-fix: no map file given"),
    (["--check"], 2, b"", b"tessaly-fix: no map file given"),
    (["--bogus", good], 2, b"", b"tessaly-fix: unknown option '--bogus'"),
    (["--help"], 0, USAGE_LINE, b""),
    # On Windows a first /? asks for help; elsewhere it names a map.
    (["/?"], 0, USAGE_LINE, b"") if windows else (["/?"], 1, b"failed\t/?\tFile ", b""),
    (["--version"], 0, b"tessaly-fix " + VERSION + EOL, b""),
    (["--check", "--keep-entries", good], 2, b"",
     b"tessaly-fix: --keep-entries and --threads go with a repair only"),
    (["--restore", "--threads", "2", good], 2, b"",
     b"tessaly-fix: --keep-entries and --threads go with a repair only"),
    (["--threads", "0", good], 2, b"", b"tessaly-fix: --threads needs a number from 1 to 256"),
    (["--threads=x", good], 2, b"", b"tessaly-fix: --threads needs a number from 1 to 256"),
    (["--threads", "257", good], 2, b"",
     b"tessaly-fix: --threads needs a number from 1 to 256, not '257'"),
    ([good, "--threads"], 2, b"", b"tessaly-fix: --threads needs a number"),
]
for args, code, out_start, err_start in USAGE_CASES:
    rc, out, err = run(args)
    label = "tessaly-fix " + " ".join(args)
    check(rc == code, label + ": exit %d, got %d" % (code, rc))
    check(out.startswith(out_start) and (out_start or out == b""), label + ": stdout %r" % out)
    check(err.startswith(err_start) and (err_start or err == b""), label + ": stderr %r" % err)
check(run(["--version"])[1] == b"tessaly-fix " + VERSION + EOL, "--version is one line")
if not windows:
    with open("/dev/full", "wb") as full:
        rc = subprocess.run(command + ["--version"], env=env, stdout=full, timeout=300).returncode
    check(rc == 1, "--version on a full disk: exit 1, got %d" % rc)

# --- Batch rows, summary and exit codes ---------------------------------------
batch = os.path.join(work, "batch")
SEP = "\\" if windows else "/"


def fresh_batch():
    """The maps of the batch cases, made anew for each case."""
    shutil.rmtree(batch, ignore_errors=True)
    os.makedirs(os.path.join(batch, "folder"))
    for name in ("good.mmap", "-dashed.mmap", os.path.join("folder", "inner.mmap")):
        shutil.copyfile(good, os.path.join(batch, name))
    for name, source in (("fixed.mmap", fixed), ("nodoc.mmap", nodoc), ("text.mmap", text)):
        shutil.copyfile(source, os.path.join(batch, name))


def b_(name):
    return os.path.join(batch, name)


BATCH_CASES = [
    # arguments, exit code, rows, summary (None: no summary line)
    ([b_("good.mmap")], 0, [("repaired", b_("good.mmap"), b_("good.mmap") + ".bak")], None),
    ([b_("fixed.mmap")], 0, [("skipped", b_("fixed.mmap"), "no fix needed")], None),
    (["--force", b_("fixed.mmap")], 0,
     [("repaired", b_("fixed.mmap"), b_("fixed.mmap") + ".bak")], None),
    ([b_("missing.mmap")], 1,
     [("failed", b_("missing.mmap"), 'File "%s" not found!' % b_("missing.mmap"))], None),
    ([b_("text.mmap")], 1, [("failed", b_("text.mmap"), "not a ZIP archive")], None),
    ([b_("nodoc.mmap")], 1, [("failed", b_("nodoc.mmap"), "no Document.xml in the map")], None),
    ([b_("folder")], 1,
     [("failed", b_("folder"), "a folder: give --recursive to take the maps below it")], None),
    (["--threads", "256", b_("good.mmap")], 0,
     [("repaired", b_("good.mmap"), b_("good.mmap") + ".bak")], None),
    (["-r", b_("folder")], 0, [("repaired", b_("folder") + SEP + "inner.mmap",
                                b_("folder") + SEP + "inner.mmap.bak")], None),
    # The same map twice, by two spellings: handled once.
    ([b_("good.mmap"), os.path.join(batch, ".", "good.mmap")], 0,
     [("repaired", b_("good.mmap"), b_("good.mmap") + ".bak")], None),
    ([b_("good.mmap"), b_("fixed.mmap"), b_("missing.mmap"), "--", b_("-dashed.mmap")], 1,
     [("repaired", b_("good.mmap"), b_("good.mmap") + ".bak"),
      ("skipped", b_("fixed.mmap"), "no fix needed"),
      ("failed", b_("missing.mmap"), 'File "%s" not found!' % b_("missing.mmap")),
      ("repaired", b_("-dashed.mmap"), b_("-dashed.mmap") + ".bak")],
     "tessaly-fix: 2 repaired, 1 skipped, 1 failed"),
    (["--check", "--restore", b_("good.mmap")], 2, [], None),
    (["--force", "--check", b_("good.mmap")], 2, [], None),
]
for args, code, rows_wanted, summary in BATCH_CASES:
    fresh_batch()
    before = {}
    for folder, _, names in os.walk(batch):
        for n in names:
            before[os.path.join(folder, n)] = read(os.path.join(folder, n))
    rc, out, err = run(args)
    label = "tessaly-fix " + " ".join(os.path.basename(a) for a in args)
    check(rc == code, label + ": exit %d, got %d %r" % (code, rc, err))
    check(out == b"".join(line(*r) for r in rows_wanted), label + ": rows %r" % out)
    if code == 2:
        check(out == b"" and err.startswith(b"tessaly-fix: "), label + ": usage error %r" % err)
    else:
        check(err == (line(summary) if summary else b""), label + ": stderr %r" % err)
    for what, path, _ in rows_wanted:
        path = path.replace(SEP, os.sep)
        if what == "repaired":
            check(read(path + ".bak") == before[path], label + ": backup of " + path)
        elif what == "skipped":
            check(read(path) == before[path] and not os.path.exists(path + ".bak"),
                  label + ": " + path + " left alone")

# Damaged maps: refused by the repair and by --check, map and backup kept.
DAMAGED = b"the map is damaged and was not changed: "
# Each of these keeps its Document.xml intact, so the row points to the salvage.
SALVAGE_HINT = b"; tessaly-fix --salvage recovers its intact entries"


def end_record_at(data):
    return data.rindex(b"PK\x05\x06")


def cut_short(data):
    """Cut between the first and the second entry: no directory, no end record."""
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return data[:z.infolist()[1].header_offset]


def with_zip64_end_record(data):
    end = end_record_at(data)
    size, offset = struct.unpack("<II", data[end + 12:end + 20])
    count = struct.unpack("<H", data[end + 10:end + 12])[0]
    record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, size, offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
    return data[:end] + record + locator + data[end:]


def overlapping(path):
    """b.txt's central header points at a copy of its local record inside a.bin's data."""
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w") as z:
        z.writestr("bin/b.txt", b"bbb")
    hidden = inner.getvalue()[:inner.getvalue().index(b"PK\x01\x02")]
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("Document.xml", b'<a DocumentPath="x"/>', zipfile.ZIP_DEFLATED)
        z.writestr("bin/a.bin", hidden)
        z.writestr("bin/b.txt", b"bbb")
    data = bytearray(read(path))
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as z:
        a = z.getinfo("bin/a.bin")
        inside = a.header_offset + 30 + len(a.filename) + len(a.extra)
    central = data.index(b"PK\x01\x02")
    for _ in range(2):
        n, m, k = struct.unpack("<HHH", data[central + 28:central + 34])
        central += 46 + n + m + k
    data[central + 42:central + 46] = struct.pack("<I", inside)
    return bytes(data)


damaged = os.path.join(work, "damaged")
os.makedirs(damaged)
plain = os.path.join(damaged, "plain.mmap")
with zipfile.ZipFile(plain, "w") as z:
    z.writestr("Document.xml", b'<a DocumentPath="x"/>', zipfile.ZIP_DEFLATED)
    z.writestr("bin/a.png", rng.randbytes(3000), zipfile.ZIP_STORED)
DAMAGED_CASES = [
    ("cut.mmap", cut_short(read(plain)), b"it has no end record (cut short?)"),
    ("overlap.mmap", overlapping(os.path.join(damaged, "overlap.mmap")),
     b"the data of its entries overlap"),
]
zip64 = os.path.join(work, "zip64.mmap")
with open(zip64, "wb") as f:
    f.write(with_zip64_end_record(read(plain)))
os.remove(plain)
# A map with ZIP64 end records is read whole: repaired like any other.
repair("zip64.mmap", zip64, read(zip64), b'<a DocumentPath=""/>')
for name, data, why in DAMAGED_CASES:
    path = os.path.join(damaged, name)
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".bak", "wb") as f:
        f.write(b"an older backup")
    for args, code, first in (([], 1, b"failed"), (["--keep-entries"], 1, b"failed"),
                              (["--check"], 3, b"error")):
        rc, out, err = run(args + [path])
        label = " ".join(args + [name])
        check(rc == code, label + ": exit %d, got %d" % (code, rc))
        check(out == line(first, path, DAMAGED + why + SALVAGE_HINT), label + ": row %r" % out)
        check(read(path) == data and read(path + ".bak") == b"an older backup",
              label + ": map and backup as they were")
check(sorted(os.listdir(damaged)) == sorted(n + e for n, _, _ in DAMAGED_CASES for e in ("", ".bak")),
      "damaged maps: nothing else beside them")

# A pipe named like a map is not read (its reader would wait for ever).
if not windows:
    pipe = os.path.join(work, "pipe.mmap")
    os.mkfifo(pipe)
    for args, code, first in (([], 1, b"failed"), (["--check"], 3, b"error")):
        rc, out, err = run(args + [pipe])
        check(rc == code and out == line(first, pipe, b"not a ZIP archive"),
              " ".join(args + ["pipe"]) + ": got %d %r" % (rc, out))
    os.remove(pipe)

# --recursive: every *.mmap below the folder in any letter case, in byte
# order, never a backup; the walk's rows name the maps by the folder given.
tree = os.path.join(work, "tree")
for name in ("a.mmap", os.path.join("sub", "B.MMAP"), os.path.join("sub", "deeper", "c.mmap")):
    os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
    shutil.copyfile(good, os.path.join(tree, name))
shutil.copyfile(good, os.path.join(tree, "sub", "B.MMAP.bak"))
with open(os.path.join(tree, "notes.txt"), "wb") as f:
    f.write(b"not a map")
rc, out, err = run(["--recursive", tree])
walked = [tree + SEP + "a.mmap", tree + SEP + "sub" + SEP + "B.MMAP",
          tree + SEP + "sub" + SEP + "deeper" + SEP + "c.mmap"]
check(rc == 0, "--recursive: exit 0, got %d %r" % (rc, err))
check(out == b"".join(repaired_row(m) for m in walked), "--recursive: rows %r" % out)
check(err == line("tessaly-fix: 3 repaired, 0 skipped, 0 failed"), "--recursive: summary %r" % err)

# --restore puts the backup back as the map, atomically; the backup stays.
restore = os.path.join(work, "restore")
os.makedirs(restore)
rmap = os.path.join(restore, "r.mmap")
shutil.copyfile(good, rmap)
original = read(rmap)
run([rmap])
check(read(rmap) != original, "--restore: the map was repaired first")
RESTORE_CASES = [
    # what the backup holds (None: no backup), exit code, detail of the row
    (original, 0, None),
    (None, 1, b"no backup " + p(rmap) + b".bak"),
    (b"not an archive", 1, b"the backup is not a ZIP archive"),
]
for backup_bytes, code, detail in RESTORE_CASES:
    before_map = read(rmap)
    if backup_bytes is None:
        os.remove(rmap + ".bak")
    else:
        with open(rmap + ".bak", "wb") as f:
            f.write(backup_bytes)
    rc, out, err = run(["--restore", rmap])
    label = "--restore with backup %r" % (backup_bytes[:10] if backup_bytes else None)
    check(rc == code, label + ": exit %d, got %d" % (code, rc))
    if detail is None:
        check(out == line(b"restored", rmap, rmap + ".bak"), label + ": row %r" % out)
        check(read(rmap) == original and read(rmap + ".bak") == original, label + ": map restored")
    else:
        check(out == line(b"failed", rmap, detail), label + ": row %r" % out)
        check(read(rmap) == before_map, label + ": map unchanged")
    check(sorted(os.listdir(restore)) == sorted(["r.mmap"] + (["r.mmap.bak"] if backup_bytes else [])),
          label + ": nothing else beside the map")

# Two runs at once on one map: the map repaired, the backup the original.
race = os.path.join(work, "race")
os.makedirs(race)
for attempt in range(4):
    rmap = os.path.join(race, "r%d.mmap" % attempt)
    shutil.copyfile(good, rmap)
    procs = [subprocess.Popen(command + ["--force", rmap], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE) for _ in range(2)]
    outs = [pr.communicate(timeout=300) for pr in procs]
    check(all(pr.returncode == 0 for pr in procs), "two runs at once: both succeed %r" % outs)
    check(read(rmap + ".bak") == read(good), "two runs at once: the backup is the original")
    expect_repaired("two runs at once", rmap, read(good), b'<a DocumentPath=""/>')
check(sorted(os.listdir(race)) == sorted(n for a in range(4) for n in ("r%d.mmap" % a, "r%d.mmap.bak" % a)),
      "two runs at once: nothing else beside the maps")

# A map that has another name too (a hard link) gets a backup of its own, so
# that a change through the other name never reaches the backup.
linked = os.path.join(work, "linked")
for args in ([], ["--keep-entries"]):
    shutil.rmtree(linked, ignore_errors=True)
    os.makedirs(linked)
    lmap, other = os.path.join(linked, "l.mmap"), os.path.join(linked, "other name")
    shutil.copyfile(good, lmap)
    os.link(lmap, other)
    rc, out, err = run(args + [lmap])
    label = "a map with another name " + " ".join(args)
    check(rc == 0 and out == repaired_row(lmap), label + ": repaired, got %d %r" % (rc, out + err))
    check(read(lmap + ".bak") == read(good) and os.stat(lmap + ".bak").st_nlink == 1,
          label + ": the backup is the original, in a file of its own")
    check(read(other) == read(good) and os.stat(other).st_nlink == 1,
          label + ": the other name keeps the original")

# Work folders of a killed run older than a day go with the next run; a
# fresh one, one of another name and one of another user stay.
stale = os.path.join(TEMP, "AW_" + "0123456789ABCDEF" * 2)
fresh = os.path.join(TEMP, "AW_" + "FEDCBA9876543210" * 2)
other = os.path.join(TEMP, "AW_not_ours")
for folder in (stale, fresh, other):
    os.makedirs(os.path.join(folder, "bin"), exist_ok=True)
for name in (stale + ".mmap", stale + ".mmap.ovz-" + "0" * 32):
    with open(name, "wb") as f:
        f.write(b"PK")
day_and_more = time.time() - 2 * 24 * 3600
theirs = os.path.join(TEMP, "AW_" + "00112233445566778899AABBCCDDEEFF")
if not windows:
    os.makedirs(theirs)
    os.chown(theirs, 65534, 65534)
for path in (stale, stale + ".mmap", stale + ".mmap.ovz-" + "0" * 32, other) + \
        ((theirs,) if not windows else ()):
    os.utime(path, (day_and_more, day_and_more))
shutil.copyfile(fixed, os.path.join(race, "stale.mmap"))
run([os.path.join(race, "stale.mmap")])
check(not any(n.startswith(os.path.basename(stale)) for n in os.listdir(TEMP)),
      "a stale work folder, its archive and the archive's temporary copy are removed")
check(os.path.isdir(fresh) and os.path.isdir(other) and (windows or os.path.isdir(theirs)),
      "a fresh work folder, other names and another user's stay")
for folder in (fresh, other, theirs):
    shutil.rmtree(folder, ignore_errors=True)

# --- Linux: private work, and a kill at any write ------------------------------
if not windows and shutil.which("strace"):
    # LeakSanitizer cannot run under ptrace.
    traced_env = dict(env, ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    private = os.path.join(work, "private")
    os.makedirs(private)
    pmap = os.path.join(private, "p.mmap")
    shutil.copyfile(good, pmap)
    log = os.path.join(work, "strace.log")
    subprocess.run(["strace", "-qq", "-o", log, "-e", "trace=mkdir,openat", *command, pmap],
                   env=traced_env, capture_output=True, timeout=300)
    with open(log) as f:
        calls = f.read()
    work_folder = re.search(r'mkdir\("[^"]*/AW_[0-9A-F]{32}", (0\d+)\)', calls)
    check(work_folder is not None and work_folder.group(1) == "0700",
          "the work folder is made 0700: %s" % (work_folder and work_folder.group(0)))
    for what, name in (("work archive", r"/AW_[0-9A-F]{32}\.mmap"), ("new map", r"p\.mmap\.tessaly-new")):
        made = re.search(r'openat\([^"]*"[^"]*%s", [^)]*O_CREAT[^)]*, (0\d+)\)' % name, calls)
        check(made is not None and made.group(1) == "0600",
              "the %s is made 0600: %s" % (what, made and made.group(0)))

    # Killed at the n-th call of each kind that writes or puts a file in
    # place: the map is the original or the whole repaired map, the backup
    # absent or the original, and the next run cleans up after the killed one.
    kill = os.path.join(work, "kill")
    os.makedirs(kill)
    kmap = os.path.join(kill, "k.mmap")
    with zipfile.ZipFile(kmap, "w") as z:
        z.writestr("Document.xml", DOCUMENT, zipfile.ZIP_DEFLATED)
        z.writestr("bin/noise.bin", rng.randbytes(700000), zipfile.ZIP_STORED)
    killed_original = read(kmap)
    killed_temp = leftovers()
    kills = [(m, c) for m in ([], ["--keep-entries"]) for c in ("write", "fsync", "rename,renameat,renameat2", "link")]
    for mode, syscall in kills:
        completed = False
        for n in range(1, 200):
            for name in os.listdir(kill):
                os.remove(os.path.join(kill, name))
            with open(kmap, "wb") as f:
                f.write(killed_original)
            p_ = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e",
                                 "inject=%s:signal=SIGKILL:when=%d" % (syscall, n), *command, *mode, kmap],
                                env=traced_env, capture_output=True, timeout=300)
            label = "%s killed at %s %d" % (" ".join(mode) or "repair", syscall, n)
            now = read(kmap)
            if now != killed_original:
                (expect_faithful if mode else expect_repaired)(label, kmap, killed_original,
                                                               HEAD + TAIL)
            check(not os.path.exists(kmap + ".bak") or read(kmap + ".bak") == killed_original,
                  label + ": backup absent or the original")
            rc, out, err = run(mode + [kmap])
            check(rc == 0, label + ": the next run works, got %d %r" % (rc, out + err))
            check(sorted(os.listdir(kill)) == ["k.mmap", "k.mmap.bak"],
                  label + ": the next run leaves only map and backup: %r" % os.listdir(kill))
            if p_.returncode == 0:
                completed = True
                break
            check(p_.returncode == -9, label + ": killed, got %d %r" % (p_.returncode, p_.stderr))
        check(completed and n > 1, "the kills at %s %s reached the program and a run ended" %
              (" ".join(mode), syscall))
    for name in killed_temp.added():
        shutil.rmtree(os.path.join(TEMP, name), ignore_errors=True)
        if os.path.isfile(os.path.join(TEMP, name)):
            os.remove(os.path.join(TEMP, name))

# tessaly-fix deletes its work folders for good: the trash stays empty.
if not windows:
    trash = os.path.join(work, "xdg", "Trash", "files")
    check(not os.path.isdir(trash) or not os.listdir(trash), "nothing went to the trash")

# A trash that cannot be used does not leave the work folder behind: it is
# deleted for good, as where the volume has no recycle bin.
if not windows:
    unusable = dict(env, XDG_DATA_HOME="/dev/null/trash")
    before = leftovers()
    p_ = subprocess.run(command + [good], env=unusable, capture_output=True, timeout=300)
    check(p_.returncode == 0, "unusable trash: exit 0, got %d %r" % (p_.returncode, p_.stderr))
    check(not before.added(), "unusable trash: no work folder left")

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
if not rows:
    print("all other checks passed")
    sys.exit(77)  # CTest's skip code: the corpus part did not run
print("all checks passed")
