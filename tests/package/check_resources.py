#!/usr/bin/env python3
"""The Windows programs carry their resources and no symbols: our icon in
every size, version information from the project version, and the manifest.
Read back from each .exe with windres and objdump.

Usage: check_resources.py WINDRES OBJDUMP VERSION EXE...
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

windres, objdump, version, programs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 256}
ASM = "{urn:schemas-microsoft-com:asm.v1}"
ASM3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def block(rc, header):
    """The lines between BEGIN and the matching END after a header line."""
    start = rc.find(header)
    if start < 0:
        return None
    lines, depth = [], 0
    for line in rc[start:].splitlines()[1:]:
        word = line.strip().split(" ")[0]
        if word == "BEGIN":
            depth += 1
            if depth == 1:
                continue
        elif word == "END":
            depth -= 1
            if depth == 0:
                return lines
        if depth >= 1:
            lines.append(line)
    return None


def manifest_text(lines):
    text = ""
    for line in lines:
        m = re.fullmatch(r'\s*"(.*)"\s*', line)
        if m:
            text += m.group(1).replace('""', '"').replace("\\n", "\n")
    return text


def version_values(lines):
    return dict(re.findall(r'VALUE "(\w+)", "([^"]*)"', "\n".join(lines)))


for exe in programs:
    name = exe.replace("\\", "/").rsplit("/", 1)[-1]
    dump = subprocess.run([windres, "-i", exe, "-J", "coff", "-O", "rc"], capture_output=True,
                          text=True)
    check(dump.returncode == 0, "%s: resources: %s" % (name, dump.stderr.strip()))
    rc = dump.stdout

    icons = block(rc, "RT_GROUP_ICON */")
    sizes = set()
    for line in icons or []:
        m = re.match(r'\s*"\\(\d{3})\\(\d{3})', line)
        if m:
            side = int(m.group(1), 8)
            sizes.add(side or 256)
    check(sizes == ICON_SIZES, "%s: icon sizes %s" % (name, sorted(sizes)))

    info = block(rc, "1 VERSIONINFO")
    values = version_values(info or [])
    major, minor = (int(p) for p in re.match(r"(\d+)\.(\d+)", version).groups())
    check(re.search(r"FILEVERSION %d, %d, 0, 0" % (major, minor), rc) is not None,
          "%s: numeric file version %d.%d" % (name, major, minor))
    for key, wanted in (("CompanyName", "the Tessaly developers"), ("ProductName", "Tessaly"),
                        ("FileVersion", version), ("ProductVersion", version),
                        ("OriginalFilename", name)):
        check(values.get(key) == wanted, "%s: %s %r" % (name, key, values.get(key)))
    check(values.get("FileDescription"), "%s: a file description" % name)

    manifest = manifest_text(block(rc, "RT_MANIFEST */") or [])
    check(manifest != "", "%s: a manifest" % name)
    if manifest:
        root = ET.fromstring(manifest)
        controls = [a for a in root.iter(ASM + "assemblyIdentity")
                    if a.get("name") == "Microsoft.Windows.Common-Controls"]
        check(len(controls) == 1 and controls[0].get("version") == "6.0.0.0",
              "%s: common controls 6" % name)
        levels = [e.get("level") for e in root.iter(ASM3 + "requestedExecutionLevel")]
        check(levels == ["asInvoker"], "%s: execution level %s" % (name, levels))
        systems = {e.get("Id") for e in root.iter(COMPAT + "supportedOS")}
        check(WINDOWS_10 in systems, "%s: Windows 10 among the supported systems" % name)
        settings = {e.tag.split("}")[1]: (e.text or "").strip()
                    for s in root.iter(ASM3 + "windowsSettings") for e in s}
        check(settings.get("dpiAware") == "true", "%s: system DPI awareness" % name)
        check(settings.get("longPathAware") == "true", "%s: long paths" % name)
        check("activeCodePage" not in settings, "%s: the system code page" % name)

    headers = subprocess.run([objdump, "-h", "-t", exe], capture_output=True, text=True,
                             check=True).stdout
    check(".debug" not in headers, "%s: no debug sections" % name)
    check("no symbols" in headers, "%s: no symbol table" % name)
    pe = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    flags = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", pe, re.M)
    for bit, what in ((0x40, "DYNAMIC_BASE"), (0x100, "NX_COMPAT")):
        check(flags and int(flags.group(1), 16) & bit, "%s: %s" % (name, what))

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
