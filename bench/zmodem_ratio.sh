#!/bin/bash
# ZMODEM time of kob with lrzsz against lrzsz with itself (sz into rz), 4 MiB each way, side
# by side in one run, for both builds (bench_zmodem: kob, bench_zmodem_fmr: kob-fmr).
#
#   bench/zmodem_ratio.sh [BUILD_DIR] [ROUNDS]     (build with -DKOB_BENCH=ON first; 5 rounds)
#
# Every figure is one whole transfer, from starting the peer to its end. kob's figures come
# for three lines: the peer on kob's own pty (pty), behind socat on kob's pty (relay), and on
# the far end of socat's pty pair that kob opens as a serial port (serial), as lrzsz's pair
# has it. Each round runs lrzsz and every kob transfer once, back to back in one process, and
# each kob figure is divided by that round's lrzsz figure: the machine's pace, which drifts
# from second to second on a shared machine, is the same for both sides of a ratio. The
# table gives the medians and ranges over the rounds; a ratio (kob / lrzsz) of 1.0 or less
# means kob takes no longer; "kob" is the part until kob's own transfer returned (its message
# to the user), and "kob's part" that part over the round's lrzsz figure, which ends with sz
# (socat ends with the first of its two programs), not with its receiver. Besides, the
# time from a host's first header (sz's ZRQINIT) to kob's answer, through the main loop's
# watch.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
python3 - "$build" "$rounds" <<'PY'
import json, statistics, subprocess, sys
build, rounds = sys.argv[1], int(sys.argv[2])
lines = {"0": "pty", "1": "relay", "2": "serial"}
programs = (("kob", "bench_zmodem"), ("kob-fmr", "bench_zmodem_fmr"))
times, ratios, own_ratios, kob = {}, {}, {}, {}
for r in range(rounds):
    for label, program in programs:
        out = subprocess.run([f"{build}/bench/{program}", "--benchmark_format=json",
                              "--benchmark_filter=BM_lrzsz|BM_kob|BM_start"],
                             capture_output=True, text=True, check=True).stdout
        round_times = {}
        for b in json.loads(out)["benchmarks"]:
            if "error_occurred" in b:
                continue
            name = b["run_name"].replace("/iterations:1/manual_time", "")
            round_times[name] = b["real_time"]
            times.setdefault((label, name), []).append(b["real_time"])
            if "kob_ms" in b:
                kob.setdefault((label, name), []).append(b["kob_ms"])
        base = round_times.get("BM_lrzsz_sz_to_rz")
        for name, t in round_times.items():
            if base and name.startswith("BM_kob"):
                ratios.setdefault((label, name), []).append(t / base)
                own = kob[(label, name)][-1]
                own_ratios.setdefault((label, name), []).append(own / base)
def span(v):
    return f"{min(v):.2f}-{max(v):.2f}"
for label, program in programs:
    print(f"{label} ({program}, {rounds} rounds)")
    t = times.get((label, "BM_lrzsz_sz_to_rz"), [])
    if t:
        print(f"  {'lrzsz sz into rz':24s} median {statistics.median(t):8.1f} ms  range {span(t)}")
    for (l, name), t in times.items():
        if l != label or name == "BM_lrzsz_sz_to_rz":
            continue
        m = statistics.median(t)
        if name.startswith("BM_start"):
            print(f"  {'start (header to answer)':24s} median {m:8.3f} ms  range {span(t)}")
            continue
        what, line = name.split("/")
        title = ("kob receives" if "receives" in what else "kob sends") + ", " + lines[line]
        k = statistics.median(kob[(l, name)])
        q = ratios.get((l, name), [])
        o = own_ratios.get((l, name), [])
        shown = (f"kob/lrzsz {statistics.median(q):5.2f} ({span(q)}), "
                 f"kob's part {statistics.median(o):5.2f} ({span(o)})") if q else "no lrzsz figure"
        print(f"  {title:24s} median {m:8.1f} ms  kob {k:7.1f} ms  {shown}")
PY
