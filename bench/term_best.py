#!/usr/bin/env python3
"""The emulator benchmark's figures on a shared machine: the best and the median MB/s of each
benchmark over many repetitions. Runs of one binary vary by about ten per cent here, so the
best run is the one least disturbed by the rest of the machine.

    python3 bench/term_best.py BENCH_TERM [BENCH_TERM...] [-r repetitions] [-f filter]

With two binaries or more (say a build before a change and one after it) the binaries take
turns, one repetition each, so that all see the same machine, and their figures stand side
by side, with each binary's best against the first's.
"""
import argparse
import json
import statistics
import subprocess


def one_run(binary, flt):
    args = [binary, "--benchmark_format=json"]
    if flt:
        args.append("--benchmark_filter=" + flt)
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return {b["run_name"]: b["MB"] for b in json.loads(out)["benchmarks"]
            if b.get("run_type") == "iteration" and "MB" in b}


def main():
    ap = argparse.ArgumentParser(usage=__doc__.strip())
    ap.add_argument("binaries", nargs="+")
    ap.add_argument("-r", "--repetitions", type=int, default=10)
    ap.add_argument("-f", "--filter", default="")
    a = ap.parse_args()
    runs = [{} for _ in a.binaries]
    for _ in range(a.repetitions):
        for i, binary in enumerate(a.binaries):
            for name, mb in one_run(binary, a.filter).items():
                runs[i].setdefault(name, []).append(mb)
    names = list(dict.fromkeys(n for r in runs for n in r))
    head = "%-26s" % "MB/s best (median)"
    for i, binary in enumerate(a.binaries):
        head += " %22s" % ("[%d]" % (i + 1))
    print(head)
    for name in names:
        line = "%-26s" % name
        first = max(runs[0][name]) if name in runs[0] else None
        for i in range(len(a.binaries)):
            mb = runs[i].get(name)
            if not mb:
                line += " %22s" % "-"
                continue
            cell = "%.1f (%.1f)" % (max(mb), statistics.median(mb))
            if i and first:
                cell += " %.2fx" % (max(mb) / first)
            line += " %22s" % cell
        print(line)
    for i, binary in enumerate(a.binaries):
        print("[%d] %s" % (i + 1, binary))


if __name__ == "__main__":
    main()
