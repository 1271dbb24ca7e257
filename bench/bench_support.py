"""What the benchmark drivers share: timing a command, paired runs, fresh
folders and the mixed archive of text and random bytes."""
import os
import random
import shutil
import statistics
import subprocess
import time
import zipfile


def timed(cmd, before=None):
    """Seconds one run of cmd takes, after before() when given."""
    if before:
        before()
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def paired(runs, ours, theirs):
    """Median seconds of each side and median ratio over runs paired runs;
    ours and theirs are (command, before) pairs."""
    times = [(timed(*ours), timed(*theirs)) for _ in range(runs)]
    return (statistics.median(t[0] for t in times), statistics.median(t[1] for t in times),
            statistics.median(t[0] / t[1] for t in times))


def fresh(path):
    """A before() that gives path as an empty folder."""
    def make():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return make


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
