#!/usr/bin/env python3
"""The emulator benchmark's figures on a shared machine: the best and the median MB/s of each
benchmark over many repetitions. Runs of one binary vary by about ten per cent here, so the
best run is the one least disturbed by the rest of the machine.

    python3 bench/term_best.py build-bench/bench/bench_term [repetitions] [filter]
"""
import json
import statistics
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    args = [sys.argv[1], "--benchmark_format=json",
            "--benchmark_repetitions=%d" % (int(sys.argv[2]) if len(sys.argv) > 2 else 10)]
    if len(sys.argv) > 3:
        args.append("--benchmark_filter=" + sys.argv[3])
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration" and "MB" in b:
            runs.setdefault(b["run_name"], []).append(b["MB"])
    print("%-26s %8s %8s" % ("MB/s", "best", "median"))
    for name, mb in runs.items():
        print("%-26s %8.1f %8.1f" % (name, max(mb), statistics.median(mb)))


if __name__ == "__main__":
    main()
