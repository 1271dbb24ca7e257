#!/usr/bin/env python3
"""The Windows zip as a user gets it: one folder with the three programs,
the README, the licence and the changelog, and the licence texts of the
libraries linked into the programs with how to relink them; the programs
carry their resources and no symbols, and import no DLL but Windows' own
(libgcrypt and libgpg-error are linked in); unpacked, its tessaly-fix.exe
repairs a map.

Usage: check_zip.py BUILD_DIR WORK_DIR CORPUS_DIR WINDRES OBJDUMP VERSION BUILD_VERSION
                    [EMULATOR...]
VERSION names the zip; BUILD_VERSION is what the programs carry.
"""
import os
import shutil
import subprocess
import sys
import zipfile

from package_support import check, check_repaired, finish, make_package, map_to_repair

build, work, corpus, windres, objdump, version, build_version = sys.argv[1:8]
emulator = sys.argv[8:]
FILES = {"Tessaly.exe", "tessaly-fix.exe", "ovrazip.exe", "README.md", "LICENSE",
         "CHANGELOG.md", "LGPL-2.1.txt", "libgcrypt-copyright.txt", "libgpg-error-copyright.txt",
         "RELINKING.txt"}
# What Windows itself provides; any other DLL would have to ship.
SYSTEM_DLLS = {"advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll",
               "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll",
               "user32.dll", "uxtheme.dll", "ws2_32.dll", "bcrypt.dll", "uuid.dll",
               "version.dll", "imm32.dll", "winmm.dll", "dwmapi.dll", "crypt32.dll"}

package = make_package(build, os.path.join(work, "package"), "ZIP")
top = "tessaly-%s-win32" % version
check(os.path.basename(package) == top + ".zip", "zip named %s.zip" % top)
unpacked = os.path.join(work, "unpacked")
shutil.rmtree(unpacked, ignore_errors=True)
with zipfile.ZipFile(package) as z:
    check(z.testzip() is None, "the zip reads back")
    names = {n for n in z.namelist() if not n.endswith("/")}
    check(names == {top + "/" + f for f in FILES}, "zip contents %r" % sorted(names))
    z.extractall(unpacked)
folder = os.path.join(unpacked, top)

programs = [os.path.join(folder, f) for f in sorted(FILES) if f.endswith(".exe")]
resources = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__),
                                                         "check_resources.py"),
                            windres, objdump, build_version] + programs,
                           capture_output=True, text=True)
check(resources.returncode == 0, "resources of the zipped programs:\n" + resources.stdout)

for program in programs:
    dump = subprocess.run([objdump, "-p", program], capture_output=True, text=True)
    imported = {line.split("DLL Name:")[1].strip().lower() for line in dump.stdout.splitlines()
                if "DLL Name:" in line}
    check(dump.returncode == 0 and imported and imported <= SYSTEM_DLLS,
          "%s imports %r" % (os.path.basename(program), sorted(imported - SYSTEM_DLLS)))
relinking = open(os.path.join(folder, "RELINKING.txt"), encoding="utf-8").read()
check("TESSALY_GCRYPT_STATIC" in relinking and "@" not in relinking,
      "RELINKING.txt says how to relink, its versions filled in")
check("GNU LESSER GENERAL PUBLIC LICENSE" in open(os.path.join(folder, "LGPL-2.1.txt")).read(),
      "LGPL-2.1.txt holds the licence")

maps = os.path.join(work, "maps")
shutil.rmtree(maps, ignore_errors=True)
path, original = map_to_repair(corpus, maps)
fixed = subprocess.run(emulator + [os.path.join(folder, "tessaly-fix.exe"), path],
                       capture_output=True, timeout=300)
check(fixed.returncode == 0, "tessaly-fix.exe: exit %d %r" % (fixed.returncode, fixed.stderr))
if fixed.returncode == 0:
    check_repaired("tessaly-fix.exe from the zip", path, original)
sys.exit(finish())
