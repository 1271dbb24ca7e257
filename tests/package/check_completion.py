#!/usr/bin/env python3
"""The bash completions: each script parses, and offers every option the
program's --help lists (ovrazip: every command, and each command's options
from its own help); tessaly offers maps and folders only.

Usage: check_completion.py COMPLETION_DIR TESSALY_FIX OVRAZIP
"""
import os
import subprocess
import sys
import tempfile

from package_support import check, finish, helped_commands, helped_options

folder, tessaly_fix, ovrazip = (os.path.abspath(a) for a in sys.argv[1:4])


def offered(program, words, cwd=None):
    """What the completion of program offers for words (the last one being
    completed)."""
    script = os.path.join(folder, program)
    shell = ('source "$1"; shift; func=$(complete -p "$1" | sed "s/.*-F \\([^ ]*\\) .*/\\1/"); '
             'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$func"; '
             'printf "%s\\n" "${COMPREPLY[@]}"')
    done = subprocess.run(["bash", "-c", shell, "-", script, program] + words,
                          capture_output=True, text=True, cwd=cwd)
    check(done.returncode == 0 and done.stderr == "",
          "%s %r: %s" % (program, words, done.stderr))
    return set(done.stdout.split())


for program in ("tessaly", "tessaly-fix", "ovrazip"):
    parsed = subprocess.run(["bash", "-n", os.path.join(folder, program)], capture_output=True,
                            text=True)
    check(parsed.returncode == 0, "%s parses: %s" % (program, parsed.stderr))

wanted = helped_options(tessaly_fix, "--help")
missing = wanted - offered("tessaly-fix", ["-"])
check(len(wanted) > 5 and not missing, "tessaly-fix: %r not offered" % sorted(missing))

commands = helped_commands(ovrazip)
missing = commands - offered("ovrazip", [""])
check(len(commands) > 5 and not missing, "ovrazip: commands %r not offered" % sorted(missing))
for command in sorted(commands):
    wanted = helped_options(ovrazip, "help", command)
    missing = wanted - offered("ovrazip", [command, "-"])
    check(not missing, "ovrazip %s: %r not offered" % (command, sorted(missing)))

with tempfile.TemporaryDirectory() as work:
    for name in ("plan.mmap", "OLD.MMAP", "notes.txt"):
        open(os.path.join(work, name), "w").close()
    os.mkdir(os.path.join(work, "maps"))
    got = offered("tessaly", [""], cwd=work)
    check(got == {"plan.mmap", "OLD.MMAP", "maps"}, "tessaly offers %r" % sorted(got))
    got = offered("tessaly-fix", [""], cwd=work)
    check(got == {"plan.mmap", "OLD.MMAP", "maps"}, "tessaly-fix offers %r" % sorted(got))
sys.exit(finish())
