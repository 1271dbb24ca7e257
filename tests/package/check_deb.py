#!/usr/bin/env python3
"""The Debian package as a user gets it: lintian finds nothing to warn of in
any package the build makes; its version is the build's; its declared
dependencies name the package of every library its programs link; its
programs are stripped, hardened and lower case; its desktop entry is valid
and opens .mmap files, its man pages render, its bash completions are where
bash-completion looks, and unpacked into a scratch root its tessaly-fix
repairs a map.

Usage: check_deb.py BUILD_DIR WORK_DIR CORPUS_DIR VERSION
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

from package_support import check, check_repaired, finish, make_packages, map_to_repair

build, work, corpus, version = sys.argv[1:5]
PROGRAMS = ("tessaly", "tessaly-fix", "ovrazip")
MIME_TYPE = "application/x-mindmanager-map"
# Lintian's notes of what the hardening or the strip missed; the fortified
# functions only come with optimisation.
UNHARDENED = ("hardening-no-bindnow", "hardening-no-relro", "hardening-no-pie",
              "binary-has-unneeded-section")
optimised = "CMAKE_BUILD_TYPE:STRING=Debug" not in open(os.path.join(build, "CMakeCache.txt")).read()
if optimised:
    UNHARDENED += ("hardening-no-fortify-functions",)


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


packages = make_packages(build, os.path.join(work, "package"), "DEB")
for package in packages:
    # Every tag lintian has, with no overrides; errors and warnings fail.
    lint = subprocess.run(["lintian", "-I", "--tag-display-limit", "0", "--no-override",
                           package], capture_output=True, text=True)
    print("lintian %s:\n%s" % (os.path.basename(package), lint.stdout), end="")
    tags = [line for line in lint.stdout.splitlines() if line[:2] in ("E:", "W:")]
    tags += [line for line in lint.stdout.splitlines() if any(" %s " % t in line + " "
                                                             for t in UNHARDENED)]
    check(not tags and lint.returncode == 0,
          "lintian %s: %r %s" % (os.path.basename(package), tags, lint.stderr))
debs = {output("dpkg-deb", "-f", p, "Package").strip(): p for p in packages}
check(sorted(debs) == ["libovrazip-dev", "tessaly"], "packages %r" % sorted(debs))
if "tessaly" not in debs:
    sys.exit(finish())
deb = debs["tessaly"]
check(output("dpkg-deb", "-f", deb, "Version").strip() == version,
      "package version " + version)
depends = output("dpkg-deb", "-f", deb, "Depends")
declared = {re.sub(r"\s*\(.*\)", "", alt).strip()
            for part in depends.split(",") for alt in part.split("|")}

root = os.path.join(work, "root")
shutil.rmtree(root, ignore_errors=True)
subprocess.run(["dpkg", "-x", deb, root], check=True)
bin_dir = os.path.join(root, "usr", "bin")
check(sorted(os.listdir(bin_dir)) == sorted(PROGRAMS), "programs %r" % os.listdir(bin_dir))


def tops(package):
    """The top folders under usr/ in a package, and every path it holds."""
    paths = [line.split()[-1].lstrip("./") for line in
             output("dpkg-deb", "-c", package).splitlines()]
    return {p.split("/")[1] for p in paths if p.count("/") > 1}, set(paths)


# The library's files go into the development package only, and it has no programs.
program_tops, _ = tops(deb)
check(not program_tops & {"include", "lib"}, "tessaly holds no library files: %r" % program_tops)
if "libovrazip-dev" in debs:
    dev_tops, dev_paths = tops(debs["libovrazip-dev"])
    check("bin" not in dev_tops and "usr/include/OvraZip/OvraZip.h" in dev_paths and
          any(p.endswith("/pkgconfig/ovrazip.pc") for p in dev_paths) and
          any(p.endswith("/cmake/OvraZip/OvraZipConfig.cmake") for p in dev_paths),
          "libovrazip-dev: headers, ovrazip.pc, CMake package, no programs: %r" % dev_tops)


def resolved(program):
    """soname -> the file the dynamic loader takes for it (as ldd tells)."""
    found = {}
    for line in output("ldd", program).splitlines():
        m = re.match(r"\s*(\S+) => (/\S+)", line)
        if m:
            found[m.group(1)] = m.group(2)
    return found


def owner(path):
    """The installed package that holds the file, without its architecture."""
    for candidate in (path, os.path.realpath(path)):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    return None


for program in PROGRAMS:
    path = os.path.join(bin_dir, program)
    dynamic = output("readelf", "-d", path)
    files = resolved(path)
    for soname in re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic):
        package = owner(files[soname]) if soname in files else None
        check(package in declared,
              "%s links %s (package %s), which Depends lacks: %s" % (program, soname, package,
                                                                     depends.strip()))
    sections = output("readelf", "-S", "-W", path)
    check(".symtab" not in sections and ".debug" not in sections, program + ": stripped")
    check(".comment" not in sections, program + ": no .comment section")
    # (Control flow protection is not among what we build with.)
    hardened = subprocess.run(["hardening-check", "--nocfprotection"] +
                              ["--nofortify"] * (not optimised) + [path],
                              capture_output=True, text=True)
    check(hardened.returncode == 0, "hardening-check %s:\n%s" % (program, hardened.stdout))
    if program != "tessaly":
        shown = output(path, "--version")
        check(shown == "%s %s\n" % (program, version), "%s --version: %r" % (program, shown))

# The desktop entry: valid, for maps, opening the one file it is given.
desktop = os.path.join(root, "usr", "share", "applications", "tessaly.desktop")
validate = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
check(validate.returncode == 0 and validate.stdout == "",
      "desktop-file-validate: %s%s" % (validate.stdout, validate.stderr))
entry = dict(line.split("=", 1) for line in open(desktop, encoding="utf-8").read().splitlines()
             if "=" in line)
check(MIME_TYPE in entry.get("MimeType", "").split(";"), "desktop entry for " + MIME_TYPE)
exec_words = entry.get("Exec", "").split()
check(len(exec_words) == 2 and exec_words[1] == "%f", "Exec opens %%f: %r" % entry.get("Exec"))
check(exec_words[:1] == ["tessaly"], "Exec runs the window's program")
icon = entry.get("Icon", "")
for size in ("48x48", "256x256"):
    check(os.path.isfile(os.path.join(root, "usr", "share", "icons", "hicolor", size, "apps",
                                      icon + ".png")), "icon %s at %s" % (icon, size))
# The MIME type is the one .mmap files get.
mime = ET.parse(os.path.join(root, "usr", "share", "mime", "packages", "tessaly.xml"))
NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
globs = {t.get("type"): [g.get("pattern") for g in t.iter(NS + "glob")]
         for t in mime.getroot().iter(NS + "mime-type")}
check(globs.get(MIME_TYPE) == ["*.mmap"], "*.mmap is %s: %r" % (MIME_TYPE, globs))

for page in PROGRAMS:
    path = os.path.join(root, "usr", "share", "man", "man1", page + ".1.gz")
    shown = subprocess.run(["man", "--warnings", "-l", path], capture_output=True, text=True,
                           env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
    check(shown.returncode == 0 and page in shown.stdout and shown.stderr == "",
          "man page %s: %s" % (page, shown.stderr))
doc = os.path.join(root, "usr", "share", "doc", "tessaly")
check(os.path.isfile(os.path.join(doc, "copyright")), "copyright file")
with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
    top = f.readline()
check(top.startswith("tessaly (%s) " % version), "the Debian changelog's entry: %r" % top)
completions = os.path.join(root, "usr", "share", "bash-completion", "completions")
check(sorted(os.listdir(completions)) == sorted(PROGRAMS), "bash completions %r" %
      os.listdir(completions))

# The unpacked command repairs a map.
maps = os.path.join(work, "maps")
shutil.rmtree(maps, ignore_errors=True)
path, original = map_to_repair(corpus, maps)
env = dict(os.environ, TMPDIR=maps, XDG_DATA_HOME=os.path.join(work, "xdg"))
fixed = subprocess.run([os.path.join(bin_dir, "tessaly-fix"), path], capture_output=True,
                       env=env)
check(fixed.returncode == 0, "tessaly-fix: exit %d %r" % (fixed.returncode, fixed.stderr))
if fixed.returncode == 0:
    check_repaired("tessaly-fix from the package", path, original)
sys.exit(finish())
