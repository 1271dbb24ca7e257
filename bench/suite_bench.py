#!/usr/bin/env python3
"""The wall time of the whole test command (scripts/test.sh), in one run.

Usage: suite_bench.py TREE LOG_DIR [RUNS] [OLD_TREE]

Each of RUNS runs times TREE's scripts/test.sh, and with OLD_TREE (the
source tree of an earlier build) that tree's too, the two taking turns at
going first; each run's output goes to LOG_DIR. Printed: the minutes of
every run with its exit status, the medians and new/old.
"""
import os
import statistics
import subprocess
import sys
import time

tree, logs = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
old_tree = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else ""


def minutes(side, where, run):
    log = os.path.join(logs, "test-%s-%d.log" % (side, run))
    with open(log, "w") as out:
        start = time.perf_counter()
        status = subprocess.run(["scripts/test.sh"], cwd=where, stdout=out,
                                stderr=subprocess.STDOUT).returncode
        took = (time.perf_counter() - start) / 60
    print("run %d, %s: %.1f min, exit status %d (%s)" % (run, side, took, status, log), flush=True)
    return took


def main():
    os.makedirs(logs, exist_ok=True)
    print("scripts/test.sh of %s%s, %d run%s, %d cores" % (
        tree, " beside " + old_tree if old_tree else "", runs, "" if runs == 1 else "s",
        len(os.sched_getaffinity(0))), flush=True)
    sides = [("new", tree)] + ([("old", old_tree)] if old_tree else [])
    times = []
    for run in range(runs):
        order = sides[::-1] if run % 2 else sides
        times.append({side: minutes(side, where, run) for side, where in order})
    new = statistics.median(t["new"] for t in times)
    line = "the test command: new %.1f min" % new
    if old_tree:
        old = statistics.median(t["old"] for t in times)
        line += ", old %.1f min, new/old %.2f" % (old, statistics.median(t["new"] / t["old"]
                                                                           for t in times))
    print(line)


if __name__ == "__main__":
    main()
