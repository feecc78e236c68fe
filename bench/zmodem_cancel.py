#!/usr/bin/env python3
"""Cancel latency of a ZMODEM receive: from the abort key written into kob's terminal to the
host's sz ending, and to kob's "Cancelled" on the user's terminal.

    bench/zmodem_cancel.py [BUILD_DIR] [ROUNDS]     (default: build, 5)

For each build (kob, kob-fmr), each line (pty:, tcp: to socat's EXEC on a pty, and a serial
port: the near end of socat's pty pair) and each abort key (ESC, CTRL+G, CTRL+C, CTRL+X five
times): ROUNDS receives of a large file from the host's sz, each cancelled once the transfer is
under way; medians and ranges in milliseconds. The peer (this script with --peer) runs sz and
notes the monotonic clock when sz has ended; the clock is the system's, so both sides read
the same one.
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

KEYS = [("ESC", b"\x1b"), ("CTRL+G", b"\x07"), ("CTRL+C", b"\x03"), ("CTRL+X x5", b"\x18" * 5)]
LINES = ["pty", "tcp", "serial"]
FILE_BYTES = 1 << 30  # sparse: far more than a round takes
DEADLINE = 30.0


def peer(folder, ended):
    """The host's side: sz on this terminal, and when it ended."""
    os.chdir(folder)
    with open(os.devnull, "w") as null:
        subprocess.call(["sz", "big.bin"], stderr=null)
    t = time.monotonic_ns()
    with open(ended + ".tmp", "w") as f:
        f.write(str(t))
    os.rename(ended + ".tmp", ended)
    # The shell a user would be back at: quiet until kob goes.
    signal.pause()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(cond, timeout=DEADLINE):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.001)
    return False


def one_round(program, line, key, work):
    down = os.path.join(work, "down")
    shutil.rmtree(down, ignore_errors=True)
    os.makedirs(down)
    ended = os.path.join(work, "ended")
    if os.path.exists(ended):
        os.remove(ended)
    peer_cmd = f"{sys.executable} {os.path.abspath(__file__)} --peer {work} {ended}"
    env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", KOBDOWNLOAD=down,
               KOB_LOCK_DIR=work)
    socat = None
    if line == "pty":
        name = "pty:exec " + peer_cmd
    elif line == "tcp":
        port = free_port()
        socat = subprocess.Popen(
            ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
             f"EXEC:{peer_cmd},pty,raw,echo=0,setsid,ctty"], stderr=subprocess.DEVNULL)
        name = f"tcp:127.0.0.1:{port}"

        def listening():
            try:
                out = subprocess.run(["ss", "-ltn"], capture_output=True, text=True).stdout
            except FileNotFoundError:
                return True
            return f"127.0.0.1:{port} " in out
        wait_for(listening, 10)
    else:
        link = os.path.join(work, "tty")
        if os.path.lexists(link):
            os.remove(link)
        socat = subprocess.Popen(
            ["socat", f"PTY,link={link},raw,echo=0",
             f"EXEC:{peer_cmd},pty,raw,echo=0,setsid,ctty"], stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(link), 10)
        name = os.readlink(link)

    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)  # kob's own files (its log) go with the round's
        os.execve(program, [program, name], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    screen = bytearray()

    def read_some(timeout):
        r, _, _ = select.select([fd], [], [], timeout)
        if r:
            try:
                screen.extend(os.read(fd, 65536))
            except OSError:
                pass

    result = None
    try:
        part = os.path.join(down, "big.bin")
        started = time.monotonic()
        while time.monotonic() - started < DEADLINE:
            read_some(0.001)
            if os.path.exists(part) and os.path.getsize(part) > (1 << 20):
                break
        else:
            return None
        seen = len(screen)
        t0 = time.monotonic_ns()
        os.write(fd, key)
        shown = None
        while time.monotonic_ns() - t0 < DEADLINE * 1e9:
            read_some(0.001)
            if shown is None and b"Cancelled" in screen[max(0, seen - 16):]:
                shown = time.monotonic_ns()
            if shown is not None and os.path.exists(ended):
                break
        if shown is not None and os.path.exists(ended):
            with open(ended) as f:
                result = ((int(f.read()) - t0) / 1e6, (shown - t0) / 1e6)
    finally:
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: os.waitpid(pid, os.WNOHANG)[0] != 0, 10)
        os.close(fd)
        if socat:
            socat.terminate()
            socat.wait()
    return result


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--peer":
        peer(sys.argv[2], sys.argv[3])
        return
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="kob_zcancel_")
    with open(os.path.join(work, "big.bin"), "wb") as f:
        f.truncate(FILE_BYTES)
    print(f"{'build':8s} {'line':7s} {'key':10s} {'sz ended (ms)':>28s} {'Cancelled shown (ms)':>28s}")
    try:
        for program in ("kob", "kob-fmr"):
            path = os.path.abspath(os.path.join(build, program))
            for line in LINES:
                for label, key in KEYS:
                    ends, shows, failed = [], [], 0
                    for _ in range(rounds):
                        r = one_round(path, line, key, work)
                        if r is None:
                            failed += 1
                            continue
                        ends.append(r[0])
                        shows.append(r[1])

                    def fmt(v):
                        if not v:
                            return "-"
                        return (f"median {statistics.median(v):6.1f} "
                                f"{min(v):5.1f}-{max(v):5.1f}")
                    note = f"  ({failed} failed)" if failed else ""
                    print(f"{program:8s} {line:7s} {label:10s} {fmt(ends):>28s} {fmt(shows):>28s}{note}",
                          flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
