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
import shutil
import subprocess
import sys
import time
import zipfile

FAILURE = b"Invalidate map file or file does not need fix"
MARKER = b'DocumentPath="'

work, corpus, command = sys.argv[1], sys.argv[2], sys.argv[3:]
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


def repair(label, path, original, expected_document):
    before = leftovers()
    rc, out, err = run([path])
    check(rc == 0, label + ": exit 0, got %d %r" % (rc, err))
    check(out == b"Fix map file success" + EOL + b"Backup file name is " + p(path) +
          b".bak" + EOL, label + ": success message, got %r" % out)
    check(err == b"", label + ": nothing on stderr")
    check(not before.added(), label + ": no work folder or archive left")
    expect_repaired(label, path, original, expected_document)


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
    # Again: the repaired map is repaired once more and becomes the backup.
    repaired = read(path)
    repair(label + " again", path, repaired, HEAD + TAIL)

# --- The corpus ---------------------------------------------------------------
rows = {}
corpus_table = os.path.join(corpus, "mmap", "MAPS.tsv")
if os.path.isfile(corpus_table):
    with open(corpus_table, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            rows[row["file"]] = row
else:
    print("SKIPPED: the corpus maps: no %s (set TESSALY_CORPUS_DIR)" % corpus_table)

# One run over every map, as a user with a folder of maps would do it.
copies, originals, wanted_out, wanted_err = [], {}, b"", b""
for name, row in sorted(rows.items()):
    source = os.path.join(corpus, "mmap", name)
    copy = os.path.join(work, "corpus", os.path.basename(name))
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copyfile(source, copy)
    copies.append(copy)
    originals[copy] = read(source)
    if row["has_Document.xml"] != "yes":
        wanted_err += FAILURE + b"File not found" + EOL
    elif row["first_DocumentPath"] == "absent":
        wanted_err += FAILURE + b"DocumentPath not found in Document.xml" + EOL
    else:
        wanted_out += b"Fix map file success" + EOL + b"Backup file name is " + p(copy) + b".bak" + EOL
if rows:
    before = leftovers()
    rc, out, err = run(copies)
    check(rc == 1, "corpus: exit 1 (two maps cannot be fixed), got %d" % rc)
    check(out == wanted_out, "corpus: success messages, got %r" % out)
    check(err == wanted_err, "corpus: failure messages, got %r" % err)
    check(not before.added(), "corpus: no work folder or archive left")
for (name, row), copy in zip(sorted(rows.items()), copies):
    label = "corpus " + name
    original = originals[copy]
    value = row["first_DocumentPath"]
    if row["has_Document.xml"] != "yes" or value == "absent":
        check(read(copy) == original, label + ": map unchanged")
        check(not os.path.exists(copy + ".bak"), label + ": no backup")
        continue
    document = zipfile.ZipFile(io.BytesIO(original)).read("Document.xml")
    value = b"" if value == "empty" else value.encode()
    expected = cut_first_value(document, value)
    check(len(expected) == int(row["Document.xml_bytes"]) - len(value), label + ": size")
    expect_repaired(label, copy, original, expected)

# --- Exit codes and outputs ---------------------------------------------------
good = os.path.join(maps, "good.mmap")
fixed = os.path.join(maps, "fixed.mmap")
nodoc = os.path.join(maps, "nodoc.mmap")
nomarker = os.path.join(maps, "nomarker.mmap")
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
        wanted += b"error\t" + p(source) + b"\tno Document.xml in the map" + EOL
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

USAGE_CASES = [
    # arguments, exit code, what stdout starts with, what stderr starts with
    ([], 2, b"", b"tessaly-fix: no map file given"),
    (["--check"], 2, b"", b"tessaly-fix: no map file given"),
    (["--bogus", good], 2, b"", b"tessaly-fix: unknown option '--bogus'"),
    (["--help"], 0, b"Usage: tessaly-fix MAP..." + EOL, b""),
    (["--version"], 0, b"tessaly-fix 1.01" + EOL, b""),
]
for args, code, out_start, err_start in USAGE_CASES:
    rc, out, err = run(args)
    label = "tessaly-fix " + " ".join(args)
    check(rc == code, label + ": exit %d, got %d" % (code, rc))
    check(out.startswith(out_start) and (out_start or out == b""), label + ": stdout %r" % out)
    check(err.startswith(err_start) and (err_start or err == b""), label + ": stderr %r" % err)
check(run(["--version"])[1] == b"tessaly-fix 1.01" + EOL, "--version is one line")
if not windows:
    with open("/dev/full", "wb") as full:
        rc = subprocess.run(command + ["--version"], env=env, stdout=full, timeout=300).returncode
    check(rc == 1, "--version on a full disk: exit 1, got %d" % rc)

# Several maps: each is repaired in turn, failures go to stderr.
rc, out, err = run([good, missing, "--", "-dashed.mmap"], cwd=maps)
check(rc == 1, "repair of good, missing, dashed: exit 1, got %d" % rc)
check(out == success(good) + success("-dashed.mmap"), "successes on stdout, got %r" % out)
check(err == FAILURE + b'File "' + p(missing) + b'" not found!' + EOL,
      "failure on stderr, got %r" % err)
rc, out, err = run([fixed, good])
check(rc == 0 and out == success(fixed) + success(good) and err == b"",
      "every map repaired: exit 0, got %d %r %r" % (rc, out, err))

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
