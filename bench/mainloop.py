#!/usr/bin/env python3
"""The main loop's figures: idle CPU, the time of 65536 idle passes, key latency, and the
display of a large file on a pty: line against the same file in a tmux pane.

    bench/mainloop.py [--kob build/kob] [idle] [latency] [cat] [interrupt] [telnet]

idle       kob on a quiet tcp: line: CPU share over 20 s, and the time between the clock
           refreshes (every 65536th idle pass), seen as the Xoff of each refresh's clock
           reading on the line
latency    a key typed into kob's terminal until the byte arrives on the line (100 keys
           at random moments)
cat        a 64 MB text file shown by kob (pty: line, kob itself in a tmux pane) and by a
           tmux pane directly: seconds and MB/s
interrupt  while cat of an endless text runs on a pty: line, CTRL+C and then F1: the time
           until the program on the line got SIGINT and until kob ended
telnet     a 20 MB text file shown by kob from the system's telnetd (telnet: line) and from
           a shell on a pty behind socat (tcp: line), taking turns five times: the best and
           the median in seconds and MB/s, and the ratio of the bests telnet: / tcp: (kob's
           own terminal is the script's pty)
"""
import argparse
import fcntl
import os
import pty
import random
import shlex
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Line:
    """A TCP host on loopback; records every byte with its arrival time."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.events = []  # (time, byte)
        self.lock = threading.Lock()

    def serve(self):
        self.conn, _ = self.listener.accept()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = self.conn.recv(4096)
            if not data:
                return
            now = time.monotonic()
            with self.lock:
                self.events.extend((now, b) for b in data)

    def times_of(self, byte, since=0.0):
        with self.lock:
            return [t for t, b in self.events if b == byte and t >= since]


class KobOnPty:
    """kob with a pseudo-terminal of the script's as the user's terminal."""

    def __init__(self, kob, words, env=None):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        e = dict(os.environ, TERM="xterm-256color")
        e.update(env or {})
        self.proc = subprocess.Popen([kob] + words, stdin=slave, stdout=slave, stderr=slave,
                                     env=e, start_new_session=True)
        os.close(slave)
        self.out = bytearray()
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            self.out += data

    def type(self, data):
        os.write(self.master, data)

    def end(self):
        self.type(b"\x1bOP")  # F1 as xterm sends it
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.terminate()
            self.proc.wait(10)


def wait_for(cond, timeout=30.0):
    end = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


def bench_idle(kob):
    line = Line()
    k = KobOnPty(kob, [f"tcp:127.0.0.1:{line.port}"])
    line.serve()
    wait_for(lambda: b"F10" in k.out)
    time.sleep(2)
    c0, t0 = cpu_seconds(k.proc.pid), time.monotonic()
    time.sleep(20)
    c1, t1 = cpu_seconds(k.proc.pid), time.monotonic()
    print(f"idle CPU: {100 * (c1 - c0) / (t1 - t0):.2f} % of one core over {t1 - t0:.0f} s")
    # The first Xoff is the call clock's start; refreshes follow every 65536 idle passes.
    wait_for(lambda: len(line.times_of(0x13)) >= 5, 120)
    xoffs = line.times_of(0x13)
    gaps = [b - a for a, b in zip(xoffs[1:], xoffs[2:])]
    if gaps:
        print(f"65536 idle passes: {statistics.mean(gaps):.2f} s "
              f"(min {min(gaps):.2f}, max {max(gaps):.2f}, {len(gaps)} intervals)")
    else:
        print("65536 idle passes: no refresh seen")
    k.end()


def bench_latency(kob):
    line = Line()
    k = KobOnPty(kob, [f"tcp:127.0.0.1:{line.port}"])
    line.serve()
    wait_for(lambda: b"F10" in k.out)
    time.sleep(1)
    lat = []
    for _ in range(100):
        time.sleep(random.uniform(0.02, 0.2))
        t = time.monotonic()
        k.type(b"a")
        if wait_for(lambda: line.times_of(ord("a"), t), 5):
            lat.append(line.times_of(ord("a"), t)[0] - t)
    lat.sort()
    ms = [x * 1000 for x in lat]
    print(f"key latency: median {statistics.median(ms):.3f} ms, "
          f"90% {ms[int(len(ms) * 0.9)]:.3f} ms, max {ms[-1]:.3f} ms ({len(ms)} keys)")
    k.end()


class Tmux:
    def __init__(self, folder):
        self.sock = os.path.join(folder, "tmux.sock")

    def run(self, *args):
        subprocess.run(["tmux", "-S", self.sock, "-f", "/dev/null", *args],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def kill(self):
        self.run("kill-server")


def make_text(path, megabytes):
    line = b"".join(bytes([0x20 + (i * 7) % 95]) for i in range(72)) + b"\r\n"
    with open(path, "wb") as f:
        block = line * 1024
        for _ in range(megabytes * 1024 * 1024 // len(block)):
            f.write(block)
    return os.path.getsize(path)


def timed_cat(folder, name):
    """A shell command that waits for a line, then cats the file and notes the times."""
    t = os.path.join(folder, name)
    return (f"read x; s=$(date +%s.%N); cat {shlex.quote(os.path.join(folder, 'big.txt'))}; "
            f"e=$(date +%s.%N); echo $s $e > {shlex.quote(t)}; exec sleep 3600")


def read_times(path, timeout=600):
    if not wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, timeout):
        return None
    s, e = open(path).read().split()
    return float(e) - float(s)


def bench_cat(kob):
    with tempfile.TemporaryDirectory() as folder:
        size = make_text(os.path.join(folder, "big.txt"), 64)
        mb = size / 1e6
        tm = Tmux(folder)
        try:
            # The same file in a tmux pane directly.
            tm.run("new-session", "-d", "-x", "80", "-y", "25", "-s", "plain",
                   "sh -c " + shlex.quote(timed_cat(folder, "plain.t")))
            time.sleep(1)
            tm.run("send-keys", "-t", "plain", "Enter")
            plain = read_times(os.path.join(folder, "plain.t"))
            # kob in a tmux pane, the file on its pty: line.
            cmd = f"{shlex.quote(kob)} {shlex.quote('pty:' + timed_cat(folder, 'kob.t'))}"
            tm.run("new-session", "-d", "-x", "80", "-y", "25", "-s", "kob", cmd)
            time.sleep(2)
            tm.run("send-keys", "-t", "kob", "Enter")
            viakob = read_times(os.path.join(folder, "kob.t"))
            tm.run("send-keys", "-t", "kob", "F1")
        finally:
            tm.kill()
        print(f"cat {mb:.0f} MB in a tmux pane: {plain:.2f} s ({mb / plain:.1f} MB/s)")
        print(f"cat {mb:.0f} MB through kob:     {viakob:.2f} s ({mb / viakob:.1f} MB/s)")


def bench_interrupt(kob):
    with tempfile.TemporaryDirectory() as folder:
        make_text(os.path.join(folder, "big.txt"), 16)
        big = shlex.quote(os.path.join(folder, "big.txt"))
        got_int = os.path.join(folder, "int.t")

        def command(ended):
            child = (f"trap 'date +%s.%N > {shlex.quote(got_int)}; exit' INT; "
                     f"while :; do cat {big}; done")
            return "sh -c " + shlex.quote(f"{shlex.quote(kob)} {shlex.quote('pty:' + child)}; "
                                          f"date +%s.%N > {shlex.quote(ended)}; sleep 3600")

        tm = Tmux(folder)
        try:
            tm.run("new-session", "-d", "-x", "80", "-y", "25", "-s", "kob",
                   command(os.path.join(folder, "first.t")))
            time.sleep(3)  # the text is running
            t = time.time()
            tm.run("send-keys", "-t", "kob", "C-c")
            ok = wait_for(lambda: os.path.exists(got_int) and os.path.getsize(got_int) > 0, 30)
            ctrl_c = float(open(got_int).read()) - t if ok else None
            # Text again in a new kob, then F1.
            ended = os.path.join(folder, "ended.t")
            tm.run("respawn-pane", "-k", "-t", "kob", command(ended))
            time.sleep(3)
            t = time.time()
            tm.run("send-keys", "-t", "kob", "F1")
            ok = wait_for(lambda: os.path.exists(ended) and os.path.getsize(ended) > 0, 30)
            f1 = float(open(ended).read()) - t if ok else None
        finally:
            tm.kill()
        fmt = lambda x: "did not get through in 30 s" if x is None else f"{x:.3f} s"
        print(f"CTRL+C during endless text: {fmt(ctrl_c)}")
        print(f"F1 during endless text:     {fmt(f1)}")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cat_through(kob, line, server, port):
    """Seconds from the Enter that starts the host's cat until kob has shown its end."""
    srv = subprocess.Popen(server, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        probe = lambda: subprocess.run(["ss", "-ltn"], capture_output=True,
                                       text=True).stdout.find(f"127.0.0.1:{port} ") >= 0
        wait_for(probe, 10)
        k = KobOnPty(kob, [f"{line}:127.0.0.1:{port}"])
        try:
            if not wait_for(lambda: b"READY-TO-CAT" in k.out, 30):
                return None
            mark = b"CAT-END42"
            seen = len(k.out)
            t0 = time.monotonic()
            k.type(b"\r")

            def ended():
                nonlocal seen
                found = k.out.find(mark, max(0, seen - len(mark)))
                seen = len(k.out)
                return found >= 0
            if not wait_for(ended, 600):
                return None
            return time.monotonic() - t0
        finally:
            k.end()
    finally:
        srv.terminate()
        srv.wait(10)


def bench_telnet(kob):
    with tempfile.TemporaryDirectory() as folder:
        big = os.path.join(folder, "big.txt")
        size = make_text(big, 20)
        mb = size / 1e6
        script = os.path.join(folder, "cat.sh")
        with open(script, "w") as f:
            # The end mark is computed, so that the echo of the command line never shows it.
            f.write(f"echo READY-TO-CAT; read x; cat {shlex.quote(big)}; echo CAT-END$((6*7));"
                    " exec sleep 3600\n")
        login = os.path.join(folder, "login.sh")
        with open(login, "w") as f:
            f.write(f"#!/bin/sh\nexec sh {shlex.quote(script)}\n")
        os.chmod(login, 0o755)
        times = {"tcp": [], "telnet": []}
        for _ in range(5):
            for line in ("tcp", "telnet"):
                port = free_port()
                listen = f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr"
                if line == "tcp":
                    server = ["socat", listen, f"EXEC:sh {shlex.quote(script)},pty,setsid,ctty"]
                else:
                    server = ["socat", listen, f"EXEC:/usr/sbin/telnetd -h -E {login},nofork"]
                t = cat_through(kob, line, server, port)
                if t is not None:
                    times[line].append(t)
        best = {}
        for line in ("tcp", "telnet"):
            if not times[line]:
                print(f"cat {mb:.0f} MB over {line}: did not get through")
                continue
            best[line] = min(times[line])
            med = statistics.median(times[line])
            print(f"cat {mb:.0f} MB over {line + ':':8} best {best[line]:.3f} s "
                  f"({mb / best[line]:.1f} MB/s), median {med:.3f} s")
        if len(best) == 2:
            print(f"telnet: / tcp: = {best['telnet'] / best['tcp']:.3f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kob", default=os.path.join(os.path.dirname(__file__), "..", "build", "kob"))
    ap.add_argument("what", nargs="*", default=["idle", "latency", "cat", "interrupt"])
    a = ap.parse_args()
    kob = os.path.abspath(a.kob)
    for w in a.what:
        if w == "idle":
            bench_idle(kob)
        elif w == "latency":
            bench_latency(kob)
        elif w == "cat":
            bench_cat(kob)
        elif w == "interrupt":
            bench_interrupt(kob)
        elif w == "telnet":
            bench_telnet(kob)


if __name__ == "__main__":
    sys.exit(main())
