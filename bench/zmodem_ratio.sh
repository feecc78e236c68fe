#!/bin/bash
# ZMODEM time of kob with lrzsz against lrzsz with itself (sz into rz), 4 MiB each way, side
# by side in one run; medians of REPETITIONS rounds (default 5).
#
#   bench/zmodem_ratio.sh [BUILD_DIR] [REPETITIONS]     (build with -DKOB_BENCH=ON first)
#
# Every figure is one whole transfer, from starting the peer to its end. kob's figures come
# twice: the peer on kob's own pty, and behind socat's pty pair as lrzsz's pair has it. A
# ratio (kob / lrzsz) of 1.0 or less means kob takes no longer. Besides, the time from a
# host's first header (sz's ZRQINIT) to kob's answer, through the main loop's watch.
set -euo pipefail
build=${1:-build}
reps=${2:-5}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/bench_zmodem" --benchmark_repetitions="$reps" --benchmark_format=json >"$json"
python3 - "$json" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration" and "error_occurred" not in b:
        name = b["run_name"].replace("/iterations:1/manual_time", "")
        runs.setdefault(name, []).append(b["real_time"])
lrzsz = statistics.median(runs["BM_lrzsz_sz_to_rz"])
print(f"{'BM_lrzsz_sz_to_rz':34s} runs {len(runs['BM_lrzsz_sz_to_rz'])}  median {lrzsz:8.1f} ms")
for name, t in runs.items():
    if name == "BM_lrzsz_sz_to_rz":
        continue
    m = statistics.median(t)
    if name.startswith("BM_start"):
        print(f"{name:34s} runs {len(t)}  median {m:8.3f} ms  (the host's first header to kob's answer)")
        continue
    print(f"{name:34s} runs {len(t)}  median {m:8.1f} ms  kob/lrzsz {m / lrzsz:5.2f}")
PY
