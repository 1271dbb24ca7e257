#!/usr/bin/env python3
"""The man pages tell every option the programs' help lists: tessaly-fix's
in the OPTIONS section of tessaly-fix(1); each ovrazip command's in that
command's paragraph of ovrazip(1) or in its OPTIONS section (those every
command takes), and every command has its paragraph.

Usage: check_manpages.py DOC_DIR TESSALY_FIX OVRAZIP
"""
import os
import re
import sys

from package_support import check, finish, helped_commands, helped_options

doc, tessaly_fix, ovrazip = (os.path.abspath(a) for a in sys.argv[1:4])
ESCAPES = [(re.compile(r"\\f[BIRP]"), ""), (re.compile(r"\\-"), "-"), (re.compile(r"\\&"), "")]


def page_lines(name):
    with open(os.path.join(doc, name + ".1"), encoding="utf-8") as f:
        text = f.read()
    for pattern, plain in ESCAPES:
        text = pattern.sub(plain, text)
    return text.splitlines()


def section(lines, title):
    """The lines of the section .SH title, up to the next one."""
    start = lines.index(".SH " + title) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith(".SH ")), len(lines))
    return lines[start:end]


def paragraphs(lines):
    """Each tagged paragraph's tag (.TP's next line, macro dropped) and its lines."""
    found = {}
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            tag = lines[i + 1].split(" ", 1)[-1]
            end = next((j for j in range(i + 1, len(lines)) if lines[j] in (".TP", ".PP")),
                       len(lines))
            found[tag] = "\n".join(lines[i + 1:end])
    return found


def missing(options, *texts):
    told = "\n".join(texts)
    return sorted(o for o in options
                  if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(o), told))


fix_page = page_lines("tessaly-fix")
wanted = helped_options(tessaly_fix, "--help")
absent = missing(wanted, *section(fix_page, "OPTIONS"))
check(len(wanted) > 5 and not absent, "tessaly-fix(1) OPTIONS lacks %r" % absent)

zip_page = page_lines("ovrazip")
common = "\n".join(section(zip_page, "OPTIONS"))
told = paragraphs(section(zip_page, "COMMANDS"))
commands = helped_commands(ovrazip)
check(len(commands) > 5, "ovrazip --help lists commands: %r" % sorted(commands))
for command in sorted(commands):
    check(command in told, "ovrazip(1) COMMANDS has no paragraph for %s" % command)
    absent = missing(helped_options(ovrazip, "help", command), told.get(command, ""), common)
    check(not absent, "ovrazip(1) %s lacks %r" % (command, absent))
sys.exit(finish())
