"""What the package checks share: a map to repair (a copy of a corpus map
that needs the repair where the corpus is at hand, else one made here), the
repair checked through Python's zipfile, and cpack run on the build."""
import csv
import glob
import os
import re
import shutil
import subprocess
import zipfile

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def finish():
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


# An option at the start of a help line: "  -r, --recursive  ..." or "  --force ...".
OPTION_LINE = re.compile(r"^\s+(-\w)?(?:, )?\s*(--[\w-]+)?")


def helped_options(*command):
    """Every option the help that command prints lists, short and long."""
    text = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    found = set()
    for line in text.splitlines():
        m = OPTION_LINE.match(line)
        if m and line.lstrip().startswith("-"):
            found.update(o for o in m.groups() if o)
    return found


def helped_commands(ovrazip):
    """The commands ovrazip --help lists."""
    usage = subprocess.run([ovrazip, "--help"], capture_output=True, text=True).stdout
    return set(re.findall(r"^  (\w+) ", usage.split("Commands:")[1].split("\n\n")[0], re.M))


def make_packages(build, out, generator):
    """Runs cpack on the build folder; the package files it made."""
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run(["cpack", "-G", generator, "-B", out], cwd=build, check=True,
                   stdout=subprocess.DEVNULL)
    return sorted(f for f in glob.glob(os.path.join(out, "*")) if os.path.isfile(f))


def make_package(build, out, generator):
    """Runs cpack on the build folder; the one package file it made."""
    made = make_packages(build, out, generator)
    check(len(made) == 1, "one package, got %r" % made)
    return made[0]


def map_to_repair(corpus, folder):
    """(path of a map copy in folder, its original bytes)."""
    os.makedirs(folder, exist_ok=True)
    table = os.path.join(corpus, "mmap", "MAPS.tsv")
    path = os.path.join(folder, "map.mmap")
    if os.path.isfile(table):
        with open(table, newline="", encoding="utf-8") as f:
            rows = [r for r in csv.DictReader(f, delimiter="\t")
                    if r["has_Document.xml"] == "yes" and
                    r["first_DocumentPath"] not in ("absent", "empty")]
        shutil.copyfile(os.path.join(corpus, "mmap", sorted(r["file"] for r in rows)[0]), path)
    else:
        print("no corpus at %s: a map made here stands in" % corpus)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("Document.xml", b'<ap:Map DocumentPath="C:\\old\\plan.mmap"/>')
    with open(path, "rb") as f:
        return path, f.read()


def check_repaired(label, path, original):
    with zipfile.ZipFile(path) as z:
        document = z.read("Document.xml")
    marker = b'DocumentPath="'
    at = document.find(marker)
    check(at >= 0 and document[at + len(marker):at + len(marker) + 1] == b'"',
          label + ": DocumentPath emptied")
    with open(path + ".bak", "rb") as f:
        check(f.read() == original, label + ": the backup is the original")
