#!/usr/bin/env python3
"""The Windows installer as a user meets it, under Wine in a prefix of its
own: "msiexec /i" installs quietly the programs' install tree into the
user's own programs folder, a Start menu entry and "Repair with Tessaly" on
.mmap files, writing only to the user's profile and HKCU; the verb's command
line opens the window with the map, which Alt+F then repairs; "msiexec /x"
leaves no file and no registry value of ours behind.

Usage: check_msi.py BUILD_DIR WORK_DIR
"""
import ntpath
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

from package_support import check, finish

build, work = (os.path.abspath(a) for a in sys.argv[1:3])
VERB = r"Software\Classes\SystemFileAssociations\.mmap\shell\TessalyRepair"
# The installer service's own records of any install, per user or not: its
# keys in HKLM and HKCU and its copy of the package in C:\windows\Installer.
SERVICE_KEYS = re.compile(r"^Software\\Microsoft\\(Windows\\CurrentVersion\\)?(Installer|Uninstall)\\")
SERVICE_FILES = "windows/Installer"

if not os.environ.get("DISPLAY"):
    sys.exit("check_msi needs a display: run under Xvfb with DISPLAY set")
prefix = os.path.join(work, "prefix")
# Wine's menu builder would copy the Start menu entry into the desktop's menus
# of the user running the test: it stays off, and the desktop's data folder
# stays in the work folder.
env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
           WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
           XDG_DATA_HOME=os.path.join(work, "xdg"))
drive_c = os.path.join(prefix, "drive_c")


def wine(*args, **kw):
    done = subprocess.run(["wine"] + list(args), env=env, capture_output=True, text=True,
                          timeout=300, **kw)
    subprocess.run(["wineserver", "-w"], env=env)
    return done


def registry():
    """{(hive, key): set of value lines} of the prefix's machine and user hives."""
    hives = {}
    for hive in ("system", "user"):
        key = None
        with open(os.path.join(prefix, hive + ".reg"), encoding="utf-8",
                  errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("["):
                    key = (hive, line[1:line.index("]")].replace("\\\\", "\\"))
                    hives[key] = set()
                elif key and line and not line.startswith("#"):
                    hives[key].add(line)
    return hives


def files():
    found = set()
    for top, dirs, names in os.walk(drive_c):
        for name in dirs + names:
            found.add(os.path.relpath(os.path.join(top, name), drive_c).replace(os.sep, "/"))
    return found


def written(before, after):
    """Keys whose values the step added or changed."""
    return {k for k, v in after.items() if v - before.get(k, set())}


def ours(keys):
    """Keys not of the installer service, nor Wine's own (its settings, and
    the devices its drivers record at every start)."""
    return {k for k in keys if not SERVICE_KEYS.match(k[1]) and "\\Wine" not in k[1] and
            not k[1].startswith("System\\CurrentControlSet\\")}


def windows(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                           capture_output=True, text=True).stdout.split()
    return found


def wait_window(name, other=None):
    """The id of a visible window named name that is not other (up to 30 s)."""
    for _ in range(300):
        for window in windows(name):
            if window != other:
                return window
        time.sleep(0.1)
    return None


def wait_gone(window):
    """True once the window is no longer shown (up to 30 s)."""
    for _ in range(300):
        if window not in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                        capture_output=True, text=True).stdout.split():
            return True
        time.sleep(0.1)
    return False


def settled(window):
    """Waits until the window is drawn and still: two pictures of it a
    moment apart alike, with more colours than a bare background (up to 30 s)."""
    last = None
    for _ in range(300):
        shot = subprocess.run(["import", "-window", window, "ppm:-"], capture_output=True).stdout
        colours = subprocess.run(["identify", "-format", "%k", "-"], input=shot,
                                 capture_output=True).stdout
        if shot and shot == last and int(colours or 0) > 4:
            return
        last = shot
        time.sleep(0.1)


def press(window, *keys):
    settled(window)
    subprocess.run(["xdotool", "windowfocus", "--sync", window])
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys))


def repair_in_window(command):
    """Runs the command line, then Fix (Alt+F) in the window it opens and
    Enter on the message; closes the window."""
    program = subprocess.Popen(["wine"] + command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        main = wait_window("Tessaly")
        check(main is not None, "the verb's command opened no window")
        if main:
            press(main, "alt+f")
            box = wait_window("Tessaly", main)
            check(box is not None, "no message after Fix")
            if box:
                press(box, "Return")
                check(wait_gone(box), "the message stayed after Enter")
            press(main, "alt+F4")
        program.wait(timeout=30)
    finally:
        if program.poll() is None:
            program.kill()
        subprocess.run(["wineserver", "-w"], env=env)


# The package, made from the install tree, and a fresh prefix.
subprocess.run(["cmake", "--build", build, "--target", "msi"], check=True,
               stdout=subprocess.DEVNULL)
msi = [os.path.join(build, f) for f in os.listdir(build) if f.endswith(".msi")]
check(len(msi) == 1, "one .msi, got %r" % msi)
msi = msi[0]
stage = os.path.join(build, "msi", "stage")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
wine("wineboot", "--init")
wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/d", "N", "/f")
profile = [d for d in os.listdir(os.path.join(drive_c, "users")) if d != "Public"][0]
keys_before, files_before = registry(), files()

installed = wine("msiexec", "/i", msi, "/qn")
check(installed.returncode == 0, "msiexec /i: exit %d %s" % (installed.returncode,
                                                            installed.stderr))
new_files = files() - files_before
outside = {f for f in new_files
           if not f.startswith("users/%s/" % profile) and not f.startswith(SERVICE_FILES)}
check(not outside, "installed outside the profile: %r" % sorted(outside))
folder = "users/%s/AppData/Local/Programs/Tessaly" % profile
check({f for f in new_files if f.startswith(folder + "/")} ==
      {folder + "/" + f for f in os.listdir(stage)}, "the install tree in %s" % folder)
check("users/%s/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tessaly.lnk" % profile
      in new_files, "a Start menu entry")
keys_installed = registry()
new_keys = ours(written(keys_before, keys_installed))
check(new_keys and all(hive == "user" for hive, _ in new_keys),
      "registry written outside HKCU: %r" % sorted(k for k in new_keys if k[0] != "user"))
check(not any(k[1].lower().startswith(r"software\classes\.mmap") for k in new_keys),
      "the default program of maps is left alone")
verb = keys_installed.get(("user", VERB), set())
check('@="Repair with Tessaly"' in verb, "the verb's text: %r" % verb)

# The verb's command, read back as Explorer would, opens the window with a map.
query = wine("reg", "query", "HKCU\\" + VERB + "\\command", "/ve")
command = re.search(r"REG_SZ\s+(.*)", query.stdout)
check(command is not None, "the verb's command: %r" % query.stdout)
maps = os.path.join(work, "maps")
os.makedirs(maps)
plan = os.path.join(maps, "plan.mmap")
with zipfile.ZipFile(plan, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Document.xml", '<ap:Map DocumentPath="C:\\x.mmap"/>')
if command:
    windows_plan = subprocess.run(["winepath", "-w", plan], env=env, capture_output=True,
                                  text=True).stdout.strip()
    words = re.findall(r'"([^"]*)"|(\S+)', command.group(1).strip())
    words = [(quoted or bare).replace("%1", windows_plan) for quoted, bare in words]
    check(ntpath.basename(words[0]) == "Tessaly.exe" and words[1:] == [windows_plan],
          "the command opens Tessaly.exe with the map: %r" % words)
    repair_in_window(words)
    with zipfile.ZipFile(plan) as z:
        check(z.read("Document.xml") == b'<ap:Map DocumentPath=""/>',
              "the map opened by the verb was repaired")
    check(os.path.isfile(plan + ".bak"), "its backup")

removed = wine("msiexec", "/x", msi, "/qn")
check(removed.returncode == 0, "msiexec /x: exit %d %s" % (removed.returncode, removed.stderr))
left = {f for f in files() - files_before if not f.startswith(SERVICE_FILES)}
check(not left, "left behind: %r" % sorted(left))
keys_after = registry()
left = ours(written(keys_before, keys_after)) | ours(set(keys_after) - set(keys_before))
check(not left, "registry left behind: %r" % sorted(left))
sys.exit(finish())
