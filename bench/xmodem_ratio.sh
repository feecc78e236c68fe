#!/bin/bash
# XMODEM throughput of kob with lrzsz, as a ratio to lrzsz with itself, 1 MiB each way.
#
#   bench/xmodem_ratio.sh [BUILD_DIR] [REPETITIONS]     (build with -DKOB_BENCH=ON first)
#
# Every figure is one whole transfer, from starting the peer to its end (rx and sx take
# about a second to end after the last block, on both sides of the comparison). lrzsz with
# itself loses a block now and then to rx's input flush, which costs it some 6 s each time;
# its best run is the loss-free figure, so the ratio is given against both its best and its
# median run. A ratio above 1 means kob is faster.
set -euo pipefail
build=${1:-build}
reps=${2:-5}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$build/bench/bench_xmodem" --benchmark_repetitions="$reps" --benchmark_format=json >"$json"
python3 - "$json" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration" and "error_occurred" not in b:
        runs.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"] / 1000)
def show(name):
    t = runs.get(name, [])
    print(f"{name:28s} runs {len(t)}  best {min(t):6.2f} s  median {statistics.median(t):6.2f} s")
    return min(t), statistics.median(t)
lb, lm = show("BM_lrzsz_with_itself")
for name in ("BM_kob_receives_from_sx", "BM_kob_sends_to_rx"):
    kb, km = show(name)
    print(f"  ratio (lrzsz / kob, medians of kob): vs lrzsz best {lb / km:5.2f}, vs lrzsz median {lm / km:5.2f}")
PY
