#!/usr/bin/env python3
"""The development component as a client gets it: installed alone into a
scratch prefix, a program outside the tree (example/) builds against it once
through find_package(OvraZip) and once through pkg-config, and each build
lists a small archive's entries.

Usage: check_development.py BUILD_DIR WORK_DIR CXX_COMPILER
"""
import glob
import os
import shutil
import subprocess
import sys
import zipfile

from package_support import check, finish

build, work, cxx = sys.argv[1], sys.argv[2], sys.argv[3]
example = os.path.join(os.path.dirname(os.path.abspath(__file__)), "example")
ENTRIES = {"notes.txt": b"first entry\n", "folder/data.bin": bytes(range(256)) * 4}


def run(*command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    check(done.returncode == 0, "%s: exit %d\n%s%s" % (" ".join(command), done.returncode,
                                                      done.stdout, done.stderr))
    return done


def lists_entries(label, program, archive):
    if not os.path.exists(program):
        return  # its build failed, and said so
    shown = run(program, archive).stdout.splitlines()
    expected = ["%s %d" % (name, len(data)) for name, data in ENTRIES.items()]
    check(shown == expected, "%s lists %r, not %r" % (label, shown, expected))


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
try:
    prefix = os.path.join(work, "prefix")
    run("cmake", "--install", build, "--component", "development", "--prefix", prefix)
    archive = os.path.join(work, "small.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in ENTRIES.items():
            z.writestr(name, data)

    example_build = os.path.join(work, "example-build")
    run("cmake", "-S", example, "-B", example_build, "-G", "Ninja",
        "-DCMAKE_CXX_COMPILER=" + cxx, "-DCMAKE_PREFIX_PATH=" + prefix)
    run("cmake", "--build", example_build)
    lists_entries("find_package build", os.path.join(example_build, "list-entries"), archive)

    pc_files = glob.glob(os.path.join(prefix, "**", "pkgconfig", "ovrazip.pc"), recursive=True)
    check(len(pc_files) == 1, "one ovrazip.pc, got %r" % pc_files)
    if pc_files:
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc_files[0]))
        # A static library: its own libraries come with --static.
        flags = run("pkg-config", "--static", "--cflags", "--libs", "ovrazip",
                    env=env).stdout.split()
        program = os.path.join(work, "list-entries-pc")
        run(cxx, "-std=c++20", "-o", program, os.path.join(example, "list-entries.cpp"), *flags)
        lists_entries("pkg-config build", program, archive)
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(finish())
