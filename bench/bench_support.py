"""What the benchmark drivers share: timing a command, paired runs, pinning
to cores, the earlier build beside this one, fresh folders and the mixed
archive of text and random bytes.

Set by scripts/bench-lib.sh: BENCH_BUILD (this build's folder) and
BENCH_BASELINE (an earlier build's, optional; then every run of one of our
programs is paired with the same run of the earlier build's copy), and
BENCH_PINNED when the whole script already runs on the cores asked for."""
import os
import random
import resource
import shutil
import statistics
import subprocess
import time
import zipfile

BUILD = os.environ.get("BENCH_BUILD", "")
BASELINE = os.environ.get("BENCH_BASELINE", "")
_programs = set()


def program(path):
    """path made absolute and known as one of ours, to be swapped for the
    earlier build's copy in the old side of a comparison."""
    path = os.path.abspath(path)
    _programs.add(path)
    return path


def earlier(cmd):
    """cmd with each of our programs replaced by the earlier build's copy."""
    return [os.path.join(BASELINE, os.path.relpath(a, BUILD)) if a in _programs else a
            for a in cmd]


def builds(cmd):
    """(name, command) of cmd for each build measured, the earlier first."""
    return ([("old", earlier(cmd))] if BASELINE else []) + [("new", cmd)]


def usable():
    """The cores this process may use, in order."""
    return sorted(os.sched_getaffinity(0))


def core_counts(*smaller):
    """The core counts to measure at: all usable ones, and the smaller ones
    given, unless the run is already pinned (or CORES=2,8 names counts)."""
    everything = len(usable())
    if os.environ.get("BENCH_PINNED"):
        return [everything]
    if os.environ.get("CORES"):
        return sorted({min(int(c), everything) for c in os.environ["CORES"].split(",")})
    return sorted({n for n in smaller if n < everything} | {everything})


def pin(count):
    """A taskset prefix for count cores: the last ones, as other runs on a
    shared machine often pin the first."""
    return ["taskset", "-c", ",".join(str(c) for c in usable()[-count:])]


def timed(cmd, before=None, cwd=None):
    """Wall and CPU seconds of one run of cmd, after before() when given."""
    if before:
        before()
    cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime + after.ru_stime - cpu.ru_utime - cpu.ru_stime


class Result:
    """Medians of paired runs: ours (new, and old when an earlier build is
    measured), theirs, the ratios of each run's wall times, and CPU time."""

    def __init__(self, times):
        def median(f):
            return statistics.median(f(t) for t in times)
        self.new, self.theirs = median(lambda t: t["new"][0]), median(lambda t: t["theirs"][0])
        self.ratio = median(lambda t: t["new"][0] / t["theirs"][0])
        self.new_cpu = median(lambda t: t["new"][1])
        self.theirs_cpu = median(lambda t: t["theirs"][1])
        self.old = self.old_ratio = self.change = None
        if "old" in times[0]:
            self.old = median(lambda t: t["old"][0])
            self.old_ratio = median(lambda t: t["old"][0] / t["theirs"][0])
            self.change = median(lambda t: t["new"][0] / t["old"][0])


def paired(runs, ours, theirs, cwd=None):
    """Result of runs paired runs; ours and theirs are (command, before)
    pairs. With an earlier build, each run times its copy of ours too, the
    two builds taking turns at going first."""
    times = []
    for i in range(runs):
        sides = [("new", ours), ("theirs", theirs)]
        if BASELINE:
            old = ("old", (earlier(ours[0]), ours[1]))
            sides = [old] + sides if i % 2 else sides[:1] + [old] + sides[1:]
        times.append({name: timed(cmd, before, cwd) for name, (cmd, before) in sides})
    return Result(times)


def row(what, peer, result):
    """One printed line: ours beside the peer, and the earlier build's
    figures with new/old when measured."""
    line = "%-40s ovrazip %8.3f s   %-8s %8.3f s   ratio %5.2f" % (
        what, result.new, peer, result.theirs, result.ratio)
    if result.old is not None:
        line += "   | old %8.3f s ratio %5.2f   new/old %5.2f" % (
            result.old, result.old_ratio, result.change)
    print(line, flush=True)


def fresh(path):
    """A before() that gives path as an empty folder."""
    def make():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return make


def gone(*paths):
    """A before() that removes the files at paths."""
    def remove():
        for p in paths:
            if os.path.exists(p):
                os.remove(p)
    return remove


def make_small(path, most_words):
    """20,000 small deflated files of up to most_words words, 100 in each of
    200 folders."""
    rng = random.Random(1)
    words = ["topic", "branch", "note", "marker", "link", "image", "callout", "map"]
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(20000):
            text = " ".join(rng.choice(words) for _ in range(rng.randint(5, most_words)))
            z.writestr("dir%03d/file%05d.txt" % (i // 100, i), text)
    os.replace(path + ".part", path)


def make_mixed(path, files):
    """About 100 MB in files entries: half text that deflates well, half
    random bytes, of which half deflated and half stored."""
    rng = random.Random(2)
    words = ["<ap:Topic>", "</ap:Topic>", "PlainText=", "\"idea\"", "note", "\r\n", "review"]
    size = 100 * 1024 * 1024 // files
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(files // 2):
            text = " ".join(rng.choice(words) for _ in range(size // 7 + 1)).encode()
            z.writestr("text/doc%03d.xml" % i, text[:size])
        for i in range(files // 2):
            method = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
            z.writestr("bin/blob%03d.bin" % i, rng.randbytes(size), method)
    os.replace(path + ".part", path)
