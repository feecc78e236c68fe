# Shared by the install tests: a private tmux server and waiting for what it shows.
tmux_sock=""
tmux_start() { # tmux_start COMMAND...: a detached 100x30 session running COMMAND
    tmux_sock=$(mktemp -u /tmp/kob-install-tmux.XXXXXX)
    tmux -S "$tmux_sock" -f /dev/null new-session -d -x 100 -y 30 "$@"
}
tmux_stop() { # the server is gone already when the pane's program has ended
    if [ -n "$tmux_sock" ]; then tmux -S "$tmux_sock" kill-server 2>/dev/null || true; fi
    rm -f "$tmux_sock"
}
screen() { tmux -S "$tmux_sock" capture-pane -p 2>/dev/null; }
keys() { tmux -S "$tmux_sock" send-keys "$@"; }
wait_for() { # wait_for TEXT [SECONDS]: until the pane shows TEXT
    local i
    for ((i = 0; i < ${2:-60} * 10; i++)); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    echo "never showed: $1" >&2
    screen >&2
    return 1
}
wait_gone() { # wait_gone FILE [SECONDS]: until FILE exists (the session wrote its status)
    local i
    for ((i = 0; i < ${2:-60} * 10; i++)); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    echo "kob did not end" >&2
    return 1
}
