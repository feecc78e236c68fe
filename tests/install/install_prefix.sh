#!/usr/bin/env bash
# Installs into a temporary prefix and runs the installed kob on a pty: line. The program on
# the line must see TERM=kob and find its terminfo entry through the installed tree only.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
prefix=$(mktemp -d /tmp/kob-prefix.XXXXXX)
work=$(mktemp -d /tmp/kob-work.XXXXXX)
trap 'tmux_stop; rm -rf "$prefix" "$work"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kob bin/kob-fmr share/man/man1/kob.1 share/man/man1/kob-fmr.1 share/terminfo/k/kob; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
man -l "$prefix/share/man/man1/kob.1" >/dev/null 2>&1

# The line's program reports what it got, then waits to be hung up.
cat > "$work/line.sh" <<'LINE'
echo "term=$TERM"
tput -T kob cup 0 0 >/dev/null && echo "entry=found"
sleep 600
LINE
tmux_start env -i PATH=/usr/bin:/bin HOME="$work" LANG=C.UTF-8 TERM=xterm-256color \
    sh -c "cd '$work' && '$prefix/bin/kob' 'pty:sh $work/line.sh'; echo \$? > '$work/status'"
wait_for "term=kob"
wait_for "entry=found"
keys F1
wait_gone "$work/status"
[ "$(cat "$work/status")" = 0 ]
