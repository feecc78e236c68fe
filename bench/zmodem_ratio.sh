#!/bin/bash
# ZMODEM time of kob with lrzsz against lrzsz with itself (sz into rz), 4 MiB each way, side
# by side in one run, for both builds (bench_zmodem: kob, bench_zmodem_fmr: kob-fmr).
#
#   bench/zmodem_ratio.sh [BUILD_DIR] [ROUNDS]     (build with -DKOB_BENCH=ON first; 5 rounds)
#
# Every figure is one whole transfer, from starting the peer to its end. kob's figures come
# for three lines: the peer on kob's own pty (pty), behind socat on kob's pty (relay), and on
# the far end of socat's pty pair that kob opens as a serial port (serial). lrzsz's come for
# two: sz and rz on the two ends of socat's pty pair (two ptys and socat between them, as the
# relay and serial lines have it), and on one pty pair with no relay (the program in kob's
# place on the master, its peer on the slave, as kob's pty line has it). Each round runs
# lrzsz and every kob transfer once, back to back in one process, and each kob figure is
# divided by that round's lrzsz figure: the machine's pace, which drifts from second to
# second on a shared machine, is the same for both sides of a ratio. The table gives the
# medians and ranges over the rounds; a ratio (kob / lrzsz) of 1.0 or less means kob takes
# no longer. "kob" is the part until kob's own transfer returned (its message to the user);
# "kob's part" is that part over the round's socat-pair figure, which ends with sz (socat
# ends with the first of its two programs), not with its receiver; "one pair" is it over
# the one-pair figure up to the end of the program in kob's place (sz when kob sends, rz when
# it receives), given for the pty line, whose like it is. Besides, the time from a host's
# first header (sz's ZRQINIT) to kob's answer, through the main loop's watch.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
python3 - "$build" "$rounds" <<'PY'
import json, statistics, subprocess, sys
build, rounds = sys.argv[1], int(sys.argv[2])
lines = {"0": "pty", "1": "relay", "2": "serial"}
programs = (("kob", "bench_zmodem"), ("kob-fmr", "bench_zmodem_fmr"))
times, ratios, own_ratios, pair_ratios, kob = {}, {}, {}, {}, {}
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
            if "own_ms" in b:
                round_times[name] = b["own_ms"]
        base = round_times.get("BM_lrzsz_sz_to_rz")
        for name, t in round_times.items():
            if base and name.startswith("BM_kob"):
                ratios.setdefault((label, name), []).append(t / base)
                own = kob[(label, name)][-1]
                own_ratios.setdefault((label, name), []).append(own / base)
                pair = round_times.get("BM_lrzsz_one_pty/" + ("0" if "sends" in name else "1"))
                if pair and name.endswith("/0"):
                    pair_ratios.setdefault((label, name), []).append(own / pair)
def span(v):
    return f"{min(v):.2f}-{max(v):.2f}"
for label, program in programs:
    print(f"{label} ({program}, {rounds} rounds)")
    t = times.get((label, "BM_lrzsz_sz_to_rz"), [])
    if t:
        print(f"  {'lrzsz sz into rz':24s} median {statistics.median(t):8.1f} ms  range {span(t)}")
    for side in ("0", "1"):
        t = times.get((label, "BM_lrzsz_one_pty/" + side), [])
        if t:
            title = "lrzsz, one pty pair, " + ("sz" if side == "0" else "rz") + " on master"
            print(f"  {title:24s} median {statistics.median(t):8.1f} ms  range {span(t)}")
    for (l, name), t in times.items():
        if l != label or name.startswith("BM_lrzsz"):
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
        pr = pair_ratios.get((l, name), [])
        if pr:
            shown += f", one pair {statistics.median(pr):5.2f} ({span(pr)})"
        print(f"  {title:24s} median {m:8.1f} ms  kob {k:7.1f} ms  {shown}")
PY
