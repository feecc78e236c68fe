#!/usr/bin/env bash
# Builds the Debian package, installs it, runs kob -h from it and removes it again. Needs
# root and dpkg; skipped (77) elsewhere.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
[ "$(id -u)" -eq 0 ] && command -v dpkg >/dev/null || exit 77
dpkg -s kob >/dev/null 2>&1 && { echo "a kob package is installed already" >&2; exit 77; }
work=$(mktemp -d /tmp/kob-deb.XXXXXX)
trap 'tmux_stop; dpkg -r kob >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/kob_*.deb)
dpkg -i "$deb" >/dev/null
[ -x /usr/bin/kob ] && [ -x /usr/bin/kob-fmr ] && [ -e /usr/share/terminfo/k/kob ]

tmux_start sh -c "cd '$work' && /usr/bin/kob -h; echo \$? > '$work/status'"
wait_for "Command options are:"
wait_for "Push any key to confirm:"
keys x
wait_gone "$work/status"
[ "$(cat "$work/status")" = 0 ]

dpkg -r kob >/dev/null
[ ! -e /usr/bin/kob ] && [ ! -e /usr/share/terminfo/k/kob ] && [ ! -e /usr/share/man/man1/kob-fmr.1 ]
