#!/bin/bash
# ZMODEM time of kob with lrzsz against lrzsz with itself (sz into rz), 4 MiB each way, side
# by side in one run, for both builds (bench_zmodem: kob, bench_zmodem_fmr: kob-fmr); medians
# and ranges of REPETITIONS rounds (default 5).
#
#   bench/zmodem_ratio.sh [BUILD_DIR] [REPETITIONS]     (build with -DKOB_BENCH=ON first)
#
# Every figure is one whole transfer, from starting the peer to its end. kob's figures come
# for three lines: the peer on kob's own pty (pty), behind socat on kob's pty (relay), and on
# the far end of socat's pty pair that kob opens as a serial port (serial), as lrzsz's pair
# has it. A ratio (kob / lrzsz) of 1.0 or less means kob takes no longer; "kob" is the part
# until kob's own transfer returned. Besides, the time from a host's first header (sz's
# ZRQINIT) to kob's answer, through the main loop's watch.
set -euo pipefail
build=${1:-build}
reps=${2:-5}
json=$(mktemp -d)
trap 'rm -rf "$json"' EXIT
for b in bench_zmodem bench_zmodem_fmr; do
    "$build/bench/$b" --benchmark_repetitions="$reps" --benchmark_format=json >"$json/$b.json"
done
python3 - "$json" "$reps" <<'PY'
import json, statistics, sys
lines = {"0": "pty", "1": "relay", "2": "serial"}
for build in ("bench_zmodem", "bench_zmodem_fmr"):
    runs, kob = {}, {}
    for b in json.load(open(f"{sys.argv[1]}/{build}.json"))["benchmarks"]:
        if b.get("run_type") == "iteration" and "error_occurred" not in b:
            name = b["run_name"].replace("/iterations:1/manual_time", "")
            runs.setdefault(name, []).append(b["real_time"])
            if "kob_ms" in b:
                kob.setdefault(name, []).append(b["kob_ms"])
    print(f"{'kob' if build == 'bench_zmodem' else 'kob-fmr'} ({build}, {sys.argv[2]} rounds)")
    lrzsz = statistics.median(runs["BM_lrzsz_sz_to_rz"])
    t = runs["BM_lrzsz_sz_to_rz"]
    print(f"  {'lrzsz sz into rz':24s} median {lrzsz:8.1f} ms  range {min(t):7.1f}-{max(t):7.1f}")
    for name, t in runs.items():
        if name == "BM_lrzsz_sz_to_rz":
            continue
        m = statistics.median(t)
        if name.startswith("BM_start"):
            print(f"  {'start (header to answer)':24s} median {m:8.3f} ms  range {min(t):.3f}-{max(t):.3f}")
            continue
        what, line = name.split("/")
        label = ("kob receives" if "receives" in what else "kob sends") + ", " + lines[line]
        k = statistics.median(kob[name])
        print(f"  {label:24s} median {m:8.1f} ms  range {min(t):7.1f}-{max(t):7.1f}"
              f"  kob {k:7.1f} ms  kob/lrzsz {m / lrzsz:5.2f}")
PY
