#!/bin/bash
# A long run: 1 GiB through kob on a pty: line with a capture running, kob in a tmux pane
# of its own. Reports kob's memory (VmRSS, and the peak VmHWM) when the capture starts, while
# it runs and at the end, the throughput, and whether the capture file holds exactly the
# bytes the program on the line sent.
#
#   bench/longrun_pty.sh [BUILD_DIR] [MIB]      (defaults: build, 1024)
#
# The program on the line sends a 16 MiB block of host text again and again (lines of ASCII
# and JIS X0208 in junet, renditions, cursor moves, erasing, scroll regions and scrolling),
# on a terminal without output processing, so that every byte reaches kob as it was written,
# and with XON/XOFF, so that kob's line holds around the capture's disk writes pause it (a
# raw terminal would take them as input that nobody reads, until kob's sending had to wait
# for room that never comes, as the driver's contract has it). Exits 1 when the
# capture differs or the peak memory grew by more than LONGRUN_GROWTH_KB (default 4096)
# between the start of the capture and its end.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
mib=${2:-1024}
growth_limit=${LONGRUN_GROWTH_KB:-4096}
kob="$build/kob"
[ -x "$kob" ] || { echo "no $kob: build kob first" >&2; exit 2; }
block_mib=16
blocks=$(( (mib + block_mib - 1) / block_mib ))

dir=$(mktemp -d /tmp/kob_longrun_XXXXXX)
sock="$dir/tmux.sock"
cleanup() { tmux -S "$sock" kill-server >/dev/null 2>&1 || true; rm -rf "$dir"; }
trap cleanup EXIT

# The block of host text.
python3 - "$dir/block.bin" $((block_mib * 1024 * 1024)) <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
kanji = [bytes([0x30 + rng.randrange(0x20), 0x21 + rng.randrange(0x5e)]) for _ in range(512)]
out = bytearray()
n = 0
while len(out) < size:
    n += 1
    r = rng.random()
    if r < 0.55:
        out += b"line %d: the host's text, plain ASCII of an ordinary length\r\n" % n
    elif r < 0.80:
        out += b"\x1b$B" + b"".join(rng.choice(kanji) for _ in range(rng.randrange(4, 36))) + b"\x1b(B\r\n"
    elif r < 0.90:
        out += b"\x1b[7m reverse \x1b[m \x1b[1mbold\x1b[m \x1b[4munder\x1b[m\r\n"
    elif r < 0.96:
        out += b"\x1b[%d;%dH\x1b[K moved \x1b[24;1H\r\n" % (rng.randrange(1, 25), rng.randrange(1, 70))
    elif r < 0.99:
        out += b"\x1b[5;20r\x1b[20;1H\n\n\n\x1b[r\x1b[24;1H\r\n"
    else:
        out += b"\x1b[2J\x1b[H"
out = out[:size]
# The block ends at the bottom line in ASCII, whatever its last bytes began.
out[-16:] = b"\x1b(B\x0f\x1b[m\x1b[24;1H\r\n"
open(path, "wb").write(out)
PY

cat >"$dir/host.sh" <<EOF
stty -echo -opost ixon
read go
i=0
while [ \$i -lt $blocks ]; do cat block.bin; i=\$((i + 1)); done
printf 'LONGRUN-DONE\r\n'
exec sleep 100000
EOF
cat >"$dir/run.sh" <<EOF
cd $(printf %q "$dir")
echo \$\$ > kob.pid
exec $(printf %q "$kob") 'pty:sh host.sh'
EOF
tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -s kob "sh $dir/run.sh"

pane() { tmux -S "$sock" capture-pane -p -t kob 2>/dev/null; }
wait_for() { # text, seconds
    local end=$((SECONDS + $2))
    until pane | grep -qF -- "$1"; do
        [ $SECONDS -lt $end ] || { echo "timed out waiting for: $1" >&2; pane >&2; exit 2; }
        sleep 0.2
    done
}
vm() { awk -v f="$1:" '$1 == f { print $2 }' "/proc/$pid/status"; }

wait_for "F10: Connect" 30
pid=$(cat "$dir/kob.pid")
tmux -S "$sock" send-keys -t kob S-F5
wait_for ".msg]" 30
capture=$(ls "$dir"/*.msg)
rss0=$(vm VmRSS); hwm0=$(vm VmHWM)
echo "capture started: VmRSS $rss0 kB, VmHWM $hwm0 kB"
start=$(date +%s.%N)
tmux -S "$sock" send-keys -t kob C-j
total=$((blocks * block_mib * 1024 * 1024 + 14))
rss_min=$rss0; rss_max=$rss0; last=0
while [ "$(stat -c %s "$capture")" -lt $((total - 2048)) ] || ! pane | grep -qF LONGRUN-DONE; do
    kill -0 "$pid" 2>/dev/null || { echo "kob is gone" >&2; exit 1; }
    sleep 1
    rss=$(vm VmRSS)
    [ "$rss" -lt "$rss_min" ] && rss_min=$rss
    [ "$rss" -gt "$rss_max" ] && rss_max=$rss
    if [ $((SECONDS - last)) -ge 15 ]; then
        last=$SECONDS
        echo "  $(( $(stat -c %s "$capture") / 1048576 )) MiB captured, VmRSS $rss kB"
    fi
done
end=$(date +%s.%N)
rss1=$(vm VmRSS); hwm1=$(vm VmHWM)
tmux -S "$sock" send-keys -t kob S-F5 # the capture closed
sleep 1
tmux -S "$sock" send-keys -t kob F1
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done

want=$( (for _ in $(seq $blocks); do cat "$dir/block.bin"; done; printf 'LONGRUN-DONE\r\n') | sha256sum | cut -d' ' -f1)
got=$(sha256sum "$capture" | cut -d' ' -f1)
seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
rate=$(awk -v n="$total" -v s="$seconds" 'BEGIN { printf "%.1f", n / 1048576 / s }')
echo "bytes through kob: $total in $seconds s ($rate MiB/s)"
echo "capture file: $(stat -c %s "$capture") bytes, $( [ "$want" = "$got" ] && echo identical || echo DIFFERENT) to what was sent"
echo "memory at the start: VmRSS $rss0 kB, VmHWM $hwm0 kB"
echo "memory at the end:   VmRSS $rss1 kB, VmHWM $hwm1 kB (VmRSS while running: $rss_min to $rss_max kB)"
status=0
[ "$want" = "$got" ] || status=1
if [ $((hwm1 - hwm0)) -gt "$growth_limit" ]; then
    echo "peak memory grew by $((hwm1 - hwm0)) kB, more than $growth_limit kB" >&2
    status=1
fi
exit $status
