#!/usr/bin/env python3
"""kob against its references, side by side in one run: each measure is repeated, the
variants of a measure take turns within each repetition (in a rotating order), and the
table gives the median and the range of every figure and of every ratio.

    bench/compare.py [--build build ...] [--machines kob,kob-fmr] [--old BUILD] [--reps 5]
                     [--idle-seconds 60] [--idle-reps 3] [--mb 20] [ROW ...]

The rows cat, frame, paste and flood measure every program of --machines (both machines by
default) of every --build side by side; the other rows the first build's kob.

Rows (all by default):
  idle     CPU share over --idle-seconds while connected and nothing happens: kob on a quiet
           tcp: line, tmux and GNU screen each with `cat` waiting in a pane, all at the same
           time, by the scheduler's exact accounting (/proc/PID/schedstat), and the times
           each ran (its wake-ups) per 12.8 s; and the longest time between two status
           clock refreshes of kob, seen as the clock digits that each refresh writes into
           the terminal of a second kob beside it, whose wall clock runs 60 times as fast
           (libfaketime; the monotonic clock that paces the refreshes is left real), so
           that each refresh shows a new minute
  cat      `cat` of --mb MB on a pty: line against the pty's own limit (`cat` into a
           pseudo-terminal drained by a small C reader, bench/pty_reader.c): ASCII,
           escape-heavy, EUC-JP and ISO-2022-JP text, each ending in a marker; the clock
           stops when the marker reaches the reader, which for kob is kob's terminal (its
           last frame). Each round runs the limit, kob and the limit again: the ratio is
           kob's time over the mean of the two, from the rounds whose two limits lie
           within 10 % of each other (a shared machine changes its pace; the count of the
           rounds kept is shown), and split by the machine's pace where the limit ran at two
           speeds. tmux runs beside kob on the same limit (its server reads the pty;
           only its wall time counts). Beside it the processor seconds of the reading side (kob,
           by schedstat, and its reader) over the limit's reader's, and the times kob was
           put on a processor (its wake-ups, by schedstat: each a wait for the kernel's
           side of the pty) over the limit reader's: on a shared machine kob's slow
           rounds are those where it wakes often. The reader, cat and
           kob each run on a processor of their own (--pin), the same ones for the limit
           and kob. This row wants many rounds on a shared machine (--reps 11 or more)
  paste    a paste of 300 keys, 20 KB and 100 KB (one write into the user's terminal) into
           `cat` on a pty: line and a tcp: host that reads, in every coding system: from the
           write to the last byte at the host, kob against tmux
  upload   1 MB uploaded (F6) with -w0 into a tcp: host that reads, against the same bytes
           written into the socket by `cat` (socat)
  abort    F7 waiting for its receiver while the peer sends nothing, floods, trickles
           16 NULs every 5 ms, or trickles stray text, on a pty: and a tcp: line and a serial
           port (socat's pty pair), in both builds: from ESC, CTRL+G or CTRL+C to the message
           on the user's terminal (ms)
  f1       F1 behind a 1 MB paste into a program that reads nothing: from F1 to kob's end
  key      one typed key to a tcp: host: from the write into the user's terminal to its
           arrival (ms)
  start    start-up to the first screen: kob's banner, tmux's new-session with a shell
           printing the same mark
  frame    the last screen after a flood: from the program's last byte on the line to the
           last frame in the user's terminal, kob against tmux and GNU screen
  flood    `cat` of the ASCII text on a pty: line: the frames a second that reach the user's
           terminal while it lasts (a frame: output with no pause of 2 ms in it; from the
           first frame to the last before the one that shows the end) and kob's processor
           time (schedstat) from the start of cat to the marker; with --old, the
           programs of that build beside them, and each program's ratio to its old self
  rows     kob-fmr in an 80x255 terminal against 80x25, `cat` of the ASCII text
  colour   `cat` of colour-heavy text, `ls --color=always -lR` of a large tree made for it
           (recorded once, repeated to --mb MB), with the host's colours (-C) against
           without them: the wall time of the cat, and kob's processor time, which a
           loaded machine disturbs less; the ratios are -C's over the plain one's
  capture  `cat` of the ASCII text on a pty: line and from a tcp: host (socat), each with and
           without a capture (SHIFT+F5) running; the ratio is the capture's time over the
           same stream's without it
  xmodem   1 MiB through the program (F4 receiving from lrzsz's sx, F7 sending to its rx,
           on a pty: line), from the file name's RETURN (F4) or rx's start (F7) to the
           peer's end, against lrzsz with itself on socat's pty pair; the ratio is kob's
           time over lrzsz's loss-free time (its best run in this run)

A reference that is not installed (tmux, screen, lrzsz, socat) is skipped. kob runs with a
pseudo-terminal of this script as the user's terminal (TERM=xterm-256color), read as fast
as it comes.
"""
import argparse
import fcntl
import os
import pty
import random
import shlex
import shutil
import signal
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
F1, F4, F7 = b"\x1bOP", b"\x1bOS", b"\x1b[18~"


def schedstat(pid):
    """CPU seconds and the times the process ran (its wake-ups), by the scheduler's own
    accounting, not by sampled ticks."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            run_ns, _, slices = (int(x) for x in f.read().split()[:3])
    except OSError:
        return 0.0, 0
    return run_ns / 1e9, slices


def cpu_seconds(pid):
    return schedstat(pid)[0]


def pids_with(token):
    """Processes whose command line holds token."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/cmdline", "rb") as f:
                if token.encode() in f.read():
                    found.append(int(name))
        except OSError:
            pass
    return found


def wait_for(cond, timeout=30.0, step=0.002):
    end = time.monotonic() + timeout
    while not cond():
        if time.monotonic() > end:
            return False
        time.sleep(step)
    return True


class Terminal:
    """A program with a pseudo-terminal of the script's as its terminal, whose output is
    read as fast as it comes; remembers when a text first appeared in it."""

    def __init__(self, argv, cols=80, rows=25, env=None, cwd=None):
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        e = dict(os.environ, TERM="xterm-256color")
        e.update(env or {})
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=e,
                                     cwd=cwd, start_new_session=True)
        os.close(slave)
        self.tail = b""
        self.writes = []   # when each read of the program's output came (monotonic)
        self.watch = None  # (text, time seen)
        self.chunks = None  # the times of the reads of its output, when asked for (a list)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            now = time.time()
            with self.lock:
                self.writes.append(time.monotonic())
                if self.chunks is not None:
                    self.chunks.append(now)
                self.tail = (self.tail + data)[-4096:]
                if self.watch and self.watch[1] is None and self.watch[0] in self.tail:
                    self.watch = (self.watch[0], now)

    def seen(self, text):
        with self.lock:
            return text in self.tail

    def expect(self, text):
        with self.lock:
            self.watch = (text, None)

    def seen_at(self):
        with self.lock:
            return self.watch[1] if self.watch else None

    def type(self, data):
        os.write(self.master, data)

    def end(self, keys=F1):
        try:
            if keys:
                self.type(keys)
            self.proc.wait(5)
        except (subprocess.TimeoutExpired, OSError):
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(5)
            except (subprocess.TimeoutExpired, ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        try:
            os.close(self.master)
        except OSError:
            pass


# --- the texts ---

def write_text(path, megabytes, line_of):
    """About megabytes MB of lines, ending with a whole line: a text cut inside a character
    would make the marker after it the second byte of a pair."""
    size = megabytes * 1_000_000
    rng = random.Random(1)
    block = bytearray()
    while len(block) < 1 << 20:
        block += line_of(rng)
    with open(path, "wb") as f:
        done = 0
        while done < size:
            chunk = bytes(block[: size - done])
            if done + len(chunk) == size and len(chunk) < len(block):
                chunk = chunk[: chunk.rfind(b"\n") + 1]
                if not chunk:
                    break
            f.write(chunk)
            done += len(chunk)


def ascii_line(rng):
    return bytes(0x20 + rng.randrange(95) for _ in range(72)) + b"\n"


def escape_line(rng):
    out = bytearray()
    while len(out) < 160:
        k = rng.randrange(6)
        if k == 0:
            out += b"\x1b[%d;3%dm" % (rng.choice((0, 1, 4, 5, 7)), rng.randrange(8))
        elif k == 1:
            out += b"\x1b[K"
        elif k == 2:
            out += b"\x1b[%dC" % rng.randrange(1, 4)
        elif k == 3:
            out += b"\x1b[0m"
        out += bytes(0x41 + rng.randrange(26) for _ in range(rng.randrange(1, 6)))
    return bytes(out) + b"\x1b[0m\n"


def euc_line(rng):
    return b"".join(bytes([0xB0 + rng.randrange(32), 0xA1 + rng.randrange(94)])
                    for _ in range(36)) + b"\n"


def jis_line(rng):
    body = b"".join(bytes([0x30 + rng.randrange(32), 0x21 + rng.randrange(94)])
                    for _ in range(34))
    return b"\x1b$B" + body + b"\x1b(Bab\n"


def flood_line(rng):  # no letters: the marker that ends a flood is all letters
    return bytes(rng.choice(b".,:;-+=0123456789") for _ in range(72)) + b"\n"


STREAMS = [("ASCII", "ascii.txt", ascii_line, []),
           ("escape-heavy", "escape.txt", escape_line, []),
           ("EUC-JP", "euc.txt", euc_line, ["-e"]),
           ("ISO-2022-JP", "jis.txt", jis_line, [])]


# --- the measures ---

def timed(folder, name, command, before="sleep 0.3"):
    """A shell command that runs command between two wall-clock times noted in a file."""
    t = os.path.join(folder, name)
    if os.path.exists(t):
        os.remove(t)
    script = (f"{before}; s=$(date +%s.%N); {command}; e=$(date +%s.%N); "
              f"echo $s $e > {shlex.quote(t)}.tmp; mv {shlex.quote(t)}.tmp {shlex.quote(t)}; "
              f"exec sleep 3600")
    return t, script


def read_times(path, timeout=300):
    if not wait_for(lambda: os.path.exists(path), timeout, 0.005):
        return None
    s, e = open(path).read().split()
    return float(s), float(e)


MARK = "QZXWVUTQZXWV"  # letters that none of the texts holds in this order
# The marker on a line of its own, in ASCII: a text cut in the middle of a line may have
# left a two-byte set in force.
MARK_PRINTF = f"printf '\\033(B\\r\\n{MARK}'"


def pinned(a, role, argv):
    """argv run on the processor that --pin gives role (the reader, cat, the program)."""
    return ["taskset", "-c", a.pin[role]] + argv if a.pin else argv


def cat_under_reader(a, folder, text, program=None, flags=()):
    """cat of text into a pseudo-terminal that bench/pty_reader.c drains: straight (the pty
    limit), or into program on a pty: line whose terminal it is. From the shell's start of
    cat to the marker at the reader (for program, its last frame): the seconds, the
    processor seconds of the reading side up to then (the reader's own, and program's), and
    the times the pty's reader (the limit's reader, or program) was put on a processor:
    its wake-ups, each a wait for the kernel's side of the pty."""
    t = os.path.join(folder, "cat.start")
    if os.path.exists(t):
        os.remove(t)
    cat = " ".join(shlex.quote(x) for x in pinned(a, "cat", ["cat", text]))
    script = f"date +%s.%N > {t}.tmp; mv {t}.tmp {t}; {cat}; {MARK_PRINTF}; exec sleep 3600"
    sock = os.path.join(folder, "cat.tmux")
    if program == "tmux":
        # tmux's server does the reading, not the client the reader runs: only its time
        # counts.
        script = "sleep 0.3; " + script
        argv = pinned(a, "program", ["tmux", "-S", sock, "-f", "/dev/null", "new-session",
                                     script])
        script = "exec " + " ".join(shlex.quote(x) for x in argv)
    elif program:
        # kob has to be up and showing its screen before cat starts.
        script = "sleep 0.1; " + script
        argv = pinned(a, "program", [program] + list(flags) + ["pty:" + script])
        script = "exec " + " ".join(shlex.quote(x) for x in argv)
    try:
        r = subprocess.run(pinned(a, "reader", [a.pty_reader, MARK, script]),
                           capture_output=True, text=True, timeout=600,
                           env=dict(os.environ, TERM="xterm-256color"))
    finally:
        if program == "tmux":
            subprocess.run(["tmux", "-S", sock, "kill-server"], stderr=subprocess.DEVNULL)
    got = r.stdout.split()
    if len(got) != 6 or float(got[0]) < 0 or not os.path.exists(t):
        return None
    seconds = float(got[1]) - float(open(t).read())
    if program == "tmux":
        return seconds, None, None
    reader, child = float(got[2]), float(got[3])
    runs = int(got[5] if program else got[4])
    return seconds, reader + (child if program else 0.0), runs if runs >= 0 else None


def kob_cat(kob, folder, text, flags, cols=80, rows=25, cpu=False):
    """From the shell's start of cat to the marker after the text on the user's terminal:
    the last frame, not cat's end; or with cpu kob's processor time until then."""
    t = os.path.join(folder, "kob.start")
    if os.path.exists(t):
        os.remove(t)
    script = (f"sleep 0.3; date +%s.%N > {t}.tmp; mv {t}.tmp {t}; cat {shlex.quote(text)}; "
              f"{MARK_PRINTF}; exec sleep 3600")
    k = Terminal([kob] + flags + ["pty:" + script], cols, rows, cwd=folder)
    k.expect(MARK.encode())
    ok = wait_for(lambda: k.seen_at() is not None, 300, 0.001)
    seen = k.seen_at()
    used = cpu_seconds(k.proc.pid)
    start = float(open(t).read()) if os.path.exists(t) else None
    k.end()
    if not (ok and start):
        return None
    return used if cpu else seen - start


# The limit runs just before and after kob's run; a round whose two differ by more than this
# saw the machine change its pace (a shared machine does, between two speeds) and gives no
# ratio.
STEADY = 0.10


def cat_bracketed(a, data, text, program, flags):
    """The pty limit, kob, the pty limit again: kob's seconds, the limit's around it, kob's
    time over the limit's when the limit held steady, the reading side's processor time
    over the limit's, and kob's wake-ups over the limit reader's."""
    before = cat_under_reader(a, data, text)
    kob = cat_under_reader(a, data, text, program, flags)
    after = cat_under_reader(a, data, text)
    if not (before and kob and after):
        return None
    limit = (before[0] + after[0]) / 2
    steady = abs(before[0] - after[0]) <= STEADY * min(before[0], after[0])
    runs = cpu = None
    if kob[2] is not None and before[2] and after[2]:
        runs = kob[2] / ((before[2] + after[2]) / 2)
    if kob[1] is not None:
        cpu = kob[1] / ((before[1] + after[1]) / 2)
    return kob[0], limit, kob[0] / limit if steady else None, cpu, runs


def row_cat(a, data):
    out = []
    for label, name, _, flags in STREAMS:
        text = os.path.join(data, name)
        variants = [(p, lambda k=k: cat_bracketed(a, data, text, k, flags))
                    for p, k in a.programs]
        # tmux beside it, a terminal of today on the same pty limit; its host decodes
        # nothing, so its coding system is the text's own.
        if shutil.which("tmux"):
            variants.append(("tmux", lambda: cat_bracketed(a, data, text, "tmux", ())))
        head = f"cat {a.mb} MB {label}"
        titles = [f"{head}: kob (s)", f"{head}: limit (s)", f"{head}: kob/limit",
                  f"{head}: CPU kob/limit", f"{head}: wake-ups kob/limit"]
        out.append((titles, variants, None, None))
    return out


def record_ls_colour(data, megabytes):
    """ls --color of a tree of folders, programs, links, archives, images and sources, as
    TERM=kob-color has it with the default colours, repeated to the size asked."""
    tree = os.path.join(data, "lstree")
    kinds = ["prog", "link", "pack.tar", "photo.png", "song.ogg", "main.c", "notes.txt",
             "dir"]
    for d in range(120):
        folder = os.path.join(tree, f"folder{d:03d}")
        os.makedirs(folder, exist_ok=True)
        for f in range(40):
            kind = kinds[(d + f) % len(kinds)]
            name = os.path.join(folder, f"{f:02d}-{kind}")
            if kind == "dir":
                os.makedirs(name, exist_ok=True)
            elif kind == "link":
                os.symlink(f"{f:02d}-target", name)
            else:
                open(name, "w").close()
                if kind == "prog":
                    os.chmod(name, 0o755)
    env = dict(os.environ, TERM="kob-color", LC_ALL="C.UTF-8")
    env.pop("LS_COLORS", None)
    once = subprocess.run(["ls", "--color=always", "-lR", "--time-style=+", "lstree"],
                          cwd=data, env=env, stdout=subprocess.PIPE, check=True).stdout
    path = os.path.join(data, "lscolour.txt")
    with open(path, "wb") as f:
        for _ in range(max(1, megabytes * 1000000 // len(once))):
            f.write(once)
    shutil.rmtree(tree, ignore_errors=True)
    return path


def row_colour(a, data):
    text = record_ls_colour(data, a.mb)
    wall = [("kob", lambda: kob_cat(a.kob, data, text, [])),
            ("kob -C", lambda: kob_cat(a.kob, data, text, ["-C"]))]
    cpu = [("kob", lambda: kob_cat(a.kob, data, text, [], cpu=True)),
           ("kob -C", lambda: kob_cat(a.kob, data, text, ["-C"], cpu=True))]
    return [(f"cat {a.mb} MB ls --color", wall, "kob -C", "kob"),
            (f"cat {a.mb} MB ls --color, kob's CPU s", cpu, "kob -C", "kob")]


S_F5 = b"\x1b[15;2~"


def kob_cat_captured(kob, folder, text, line, capture):
    """cat on a pty: line or from a socat tcp: host, started by a typed LF once the capture
    (SHIFT+F5, a date-named file in the folder) runs, when asked for; from cat's start to the
    marker after the text on the user's terminal."""
    t = os.path.join(folder, "capture.start")
    if os.path.exists(t):
        os.remove(t)
    # The marker from a file: socat's address syntax would take the quotes of a printf.
    mark = os.path.join(folder, "mark.txt")
    with open(mark, "wb") as f:
        f.write(b"\033(B\r\n" + MARK.encode())
    script = (f"read x; date +%s.%N > {t}.tmp; mv {t}.tmp {t}; "
              f"cat {shlex.quote(text)} {shlex.quote(mark)}; exec sleep 3600")
    host = None
    if line == "tcp":
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        host = subprocess.Popen(["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr",
                                 "SYSTEM:" + script], start_new_session=True)
        wait_for(lambda: subprocess.run(["ss", "-ltnH", f"sport = :{port}"], text=True,
                                        capture_output=True).stdout.strip() != "", 10)
        word = f"tcp:127.0.0.1:{port}"
    else:
        word = "pty:" + script
    k = Terminal([kob, word], cwd=folder, env={"KOBMSG": folder})
    time.sleep(0.5)
    if capture:
        k.type(S_F5)
        time.sleep(0.3)
    k.expect(MARK.encode())
    k.type(b"\n")
    ok = wait_for(lambda: k.seen_at() is not None, 300, 0.001)
    seen = k.seen_at()
    start = float(open(t).read()) if os.path.exists(t) else None
    k.end()
    if host:
        os.killpg(host.pid, signal.SIGKILL)
        host.wait()
    for f in os.listdir(folder):
        if f.endswith(".msg"):
            os.remove(os.path.join(folder, f))
    return seen - start if ok and start else None


def row_capture(a, data):
    text = os.path.join(data, "ascii.txt")
    out = []
    for line in ["pty", "tcp"]:
        if line == "tcp" and not shutil.which("socat"):
            continue
        variants = [
            ("no capture", lambda line=line: kob_cat_captured(a.kob, data, text, line, False)),
            ("capture", lambda line=line: kob_cat_captured(a.kob, data, text, line, True))]
        out.append((f"cat {a.mb} MB ASCII on {line}:", variants, "capture", "no capture"))
    return out


def row_rows(a, data):
    text = os.path.join(data, "ascii.txt")
    variants = [("kob-fmr 80x25", lambda: kob_cat(a.kob_fmr, data, text, [], 80, 25)),
                ("kob-fmr 80x255", lambda: kob_cat(a.kob_fmr, data, text, [], 80, 255))]
    return [(f"cat {a.mb} MB ASCII, kob-fmr", variants, "kob-fmr 80x255", "kob-fmr 80x25")]


def frame_command(data, marker):
    flood = shlex.quote(os.path.join(data, "flood.txt"))
    done = os.path.join(data, "flood.t")
    # The time is taken just before the last bytes go out (printf is the shell's own).
    return done, (f"sleep 0.5; cat {flood}; date +%s.%N > {done}.tmp; printf '%s' {marker}; "
                  f"mv {done}.tmp {done}; exec sleep 3600")


def last_frame(argv_of, data, marker, keys=F1, cleanup=None):
    done, command = frame_command(data, marker)
    if os.path.exists(done):
        os.remove(done)
    term = Terminal(argv_of(command), cwd=data)
    term.expect(marker.encode())
    ok = wait_for(lambda: os.path.exists(done), 120, 0.005)
    if ok:
        wait_for(lambda: term.seen_at() is not None, 10, 0.001)
    seen = term.seen_at()
    last_byte = float(open(done).read()) if ok else None
    if cleanup:
        cleanup()
    term.end(keys)
    if seen is None or last_byte is None:
        return None
    return max(0.0, seen - last_byte) * 1000


def row_frame(a, data):
    counter = [0]

    def marker():
        counter[0] += 1
        # No letter twice in a row: a terminal's repeat sequence would split the text.
        n = counter[0]
        return f"QZXW{chr(0x41 + n % 20)}V{chr(0x41 + n // 20 % 20)}U"


    sock = os.path.join(data, "frame.tmux")
    variants = [(p, lambda k=k: last_frame(lambda c: [k, "pty:" + c], data, marker()))
                for p, k in a.programs]
    if shutil.which("tmux"):
        variants.append(("tmux", lambda: last_frame(
            lambda c: ["tmux", "-S", sock, "-f", "/dev/null", "new-session", "sh", "-c", c],
            data, marker(), keys=None, cleanup=lambda: subprocess.run(
                ["tmux", "-S", sock, "kill-server"], stderr=subprocess.DEVNULL))))
    if shutil.which("screen"):
        variants.append(("screen", lambda: last_frame(
            lambda c: ["screen", "-c", "/dev/null", "-S", "kobframe", "sh", "-c", c],
            data, marker(), keys=None, cleanup=lambda: subprocess.run(
                ["screen", "-S", "kobframe", "-X", "quit"], stderr=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL))))
    return [("last frame after a 2 MB flood (ms)", variants, [p for p, _ in a.programs],
             "tmux")]


def xmodem_run(kob, folder, receive):
    d = tempfile.mkdtemp(dir=folder)
    shutil.copy(os.path.join(folder, "xmodem.bin"), os.path.join(d, "src.bin"))
    done = os.path.join(d, "done.t")
    # sx waits for kob's first NAK, so it runs from the start, as a user starts it before
    # F4. rx starts once the send runs on kob's side, as lrzsz's two ends start together:
    # its first NAK, come before F7, would be shown on the screen, and the send would
    # wait for the next one, ten seconds later.
    start = "" if receive else "while [ ! -e go ]; do sleep 0.005; done; "
    peer = "sx src.bin" if receive else "rx dst.bin"
    line = (f"pty:{start}{peer} 2>/dev/null; "
            f"date +%s.%N > done.tmp; mv done.tmp done.t; exec sleep 3600")
    k = Terminal([kob, line], cwd=d)
    wait_for(lambda: k.seen(b"F10"), 10)
    time.sleep(0.3)
    k.type(F4 if receive else F7)
    time.sleep(0.3)  # the prompt
    if receive:
        t0 = time.time()
        k.type(b"dst.bin\r")
    else:
        k.type(b"src.bin\r")
        time.sleep(0.2)
        t0 = time.time()
        open(os.path.join(d, "go"), "w").close()
    ok = wait_for(lambda: os.path.exists(done), 120, 0.002)
    end = float(open(done).read()) if ok else None
    k.end()
    size = os.path.getsize(os.path.join(d, "dst.bin")) if os.path.exists(
        os.path.join(d, "dst.bin")) else 0
    shutil.rmtree(d, ignore_errors=True)
    return end - t0 if ok and size >= 1 << 20 else None


def lrzsz_itself(folder):
    d = tempfile.mkdtemp(dir=folder)
    shutil.copy(os.path.join(folder, "xmodem.bin"), os.path.join(d, "src.bin"))
    t0 = time.time()
    rc = subprocess.run("socat EXEC:'sx src.bin',pty,raw,echo=0,stderr "
                        "EXEC:'rx dst.bin',pty,raw,echo=0,stderr", shell=True, cwd=d,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    t = time.time() - t0
    ok = rc == 0 and os.path.getsize(os.path.join(d, "dst.bin")) >= 1 << 20
    shutil.rmtree(d, ignore_errors=True)
    return t if ok else None


def row_xmodem(a, data):
    if not all(shutil.which(p) for p in ("sx", "rx", "socat")):
        print("xmodem: lrzsz or socat not installed, skipped")
        return []
    with open(os.path.join(data, "xmodem.bin"), "wb") as f:
        f.write(random.Random(2).randbytes(1 << 20))
    variants = [("lrzsz with itself", lambda: lrzsz_itself(data)),
                ("kob receiving (F4)", lambda: xmodem_run(a.kob, data, True)),
                ("kob sending (F7)", lambda: xmodem_run(a.kob, data, False))]
    return [("XMODEM 1 MiB (s)", variants, ["kob receiving (F4)", "kob sending (F7)"],
             "lrzsz with itself")]


FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def bursts(times, apart=1.0):
    """The first of each run of times less than apart seconds from the one before."""
    out = []
    for t in times:
        if not out or t - last >= apart:
            out.append(t)
        last = t
    return out


class QuietLine:
    """A TCP host on loopback that says nothing and notes when each Xoff arrives."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.xoffs = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        conn, _ = self.listener.accept()
        while True:
            data = conn.recv(4096)
            if not data:
                return
            now = time.monotonic()
            self.xoffs += [now] * data.count(b"\x13")


def idle_once(a, data, token):
    line = QuietLine()
    runs = {"kob": Terminal([a.kob, f"tcp:127.0.0.1:{line.port}"], cwd=data)}
    wait_for(lambda: runs["kob"].seen(b"F10"), 10)
    # The refreshes are seen on a second kob whose wall clock runs fast (not measured for CPU).
    clock_line, clock = QuietLine(), None
    if os.path.exists(FAKETIME_LIB):
        clock = Terminal([a.kob, f"tcp:127.0.0.1:{clock_line.port}"], cwd=data,
                         env={"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "+0 x60",
                              "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
        wait_for(lambda: clock.seen(b"F10"), 10)
    if shutil.which("tmux"):
        sock = os.path.join(data, f"idle{token}.tmux")
        runs["tmux"] = Terminal(["tmux", "-S", sock, "-f", "/dev/null", "new-session", "cat"])
    if shutil.which("screen"):
        runs["screen"] = Terminal(["screen", "-c", "/dev/null", "-S", f"kobidle{token}",
                                   "cat"])
    time.sleep(3)
    pids = {"kob": [runs["kob"].proc.pid]}
    if "tmux" in runs:
        pids["tmux"] = pids_with(f"idle{token}.tmux")
    if "screen" in runs:
        pids["screen"] = pids_with(f"kobidle{token}")
    c0 = {k: [schedstat(p) for p in v] for k, v in pids.items()}
    t0 = time.monotonic()
    time.sleep(a.idle_seconds)
    t1 = time.monotonic()
    c1 = {k: [schedstat(p) for p in v] for k, v in pids.items()}
    share = {k: 100 * sum(b[0] - q[0] for q, b in zip(c0[k], c1[k])) / (t1 - t0)
             for k in pids}
    wakes = {k: sum(b[1] - q[1] for q, b in zip(c0[k], c1[k])) * 12.8 / (t1 - t0)
             for k in pids}
    # Each refresh writes the new minute into the status row: one burst of output.
    gaps = []
    if clock:
        with clock.lock:
            xs = bursts([x for x in clock.writes if t0 <= x <= t1])
        gaps = [b - q for q, b in zip(xs, xs[1:])]
        clock.end()
    runs["kob"].end()
    for name in ("tmux", "screen"):
        if name in runs:
            if name == "tmux":
                subprocess.run(["tmux", "-S", sock, "kill-server"], stderr=subprocess.DEVNULL)
            else:
                subprocess.run(["screen", "-S", f"kobidle{token}", "-X", "quit"],
                               stderr=subprocess.DEVNULL)
            runs[name].end(keys=None)
    return share, wakes, (max(gaps) if gaps else None)


# --- keys and waits ---

class Host:
    """A TCP host on loopback for one connection: reads what comes (keeping when each byte
    count was reached), or reads nothing, or sends nothing, a flood, or NULs."""

    def __init__(self, how="reads"):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.how = how
        self.got = bytearray()
        self.last = None  # when the last byte came
        self.go = threading.Event()
        if how not in ("floods", "nuls", "stray"):
            self.go.set()
        self.stop = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def line(self):
        return f"tcp:127.0.0.1:{self.port}"

    def _serve(self):
        conn, _ = self.listener.accept()
        if self.how == "reads nothing":
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.go.wait()
        flood = b"\x1b[H" * 20000
        while not self.stop.is_set():
            try:
                if self.how == "reads":
                    data = conn.recv(65536)
                    if not data:
                        return
                    self.last = time.time()
                    self.got += data.replace(b"\x11", b"").replace(b"\x13", b"")
                elif self.how == "floods":
                    conn.sendall(flood)
                elif self.how == "nuls":
                    conn.sendall(b"\0" * 16)
                    time.sleep(0.005)
                elif self.how == "stray":
                    conn.sendall(STRAY)
                    time.sleep(0.005)
                else:
                    time.sleep(0.05)
            except OSError:
                return
        conn.close()

    def close(self):
        self.stop.set()
        self.listener.close()


def paste_text(n):
    rng = random.Random(n)
    return bytes(0x21 + rng.randrange(94) for _ in range(n))


def paste_pty(argv_of, folder, text):
    """Paste into `cat > file` on a pty: from the write to the whole text in the file."""
    got = os.path.join(folder, "paste.got")
    if os.path.exists(got):
        os.remove(got)
    term = Terminal(argv_of(f"stty raw -echo; printf READY; exec cat > {got}"), cwd=folder)
    if not wait_for(lambda: term.seen(b"READY"), 10):
        term.end()
        return None
    time.sleep(0.2)
    t0 = time.time()
    os.write(term.master, text)
    ok = wait_for(lambda: os.path.exists(got) and os.path.getsize(got) >= len(text), 120,
                  0.0005)
    t = time.time() - t0
    whole = ok and open(got, "rb").read() == text
    term.end()
    return t if whole else None


def paste_tcp(kob, folder, text, flags):
    host = Host()
    term = Terminal([kob] + flags + [host.line()], cwd=folder)
    if not wait_for(lambda: term.seen(b"F10"), 10):
        term.end()
        host.close()
        return None
    time.sleep(0.3)
    t0 = time.time()
    os.write(term.master, text)
    ok = wait_for(lambda: len(host.got) >= len(text), 120, 0.0005)
    t = (host.last or t0) - t0
    whole = ok and bytes(host.got) == text
    term.end()
    host.close()
    return t if whole else None


CODINGS = [("junet", []), ("euc-japan", ["-e"]), ("ms-kanji", ["-m"]), ("utf-8", ["-u"])]


def row_paste(a, data):
    out = []
    sock = os.path.join(data, "paste.tmux")

    def tmux(c):
        return ["tmux", "-S", sock, "-f", "/dev/null", "new-session", "sh", "-c", c]

    def tmux_end():
        subprocess.run(["tmux", "-S", sock, "kill-server"], stderr=subprocess.DEVNULL)

    for n in (300, 20_000, 100_000):
        text = paste_text(n)
        for line in ("pty", "tcp"):
            variants = []
            for (p, k), (cname, flags) in ((pk, c) for pk in a.programs for c in CODINGS):
                # Each run binds its own text: a late-bound one would be the last size's.
                if line == "pty":
                    run = (lambda k=k, f=flags, t=text: paste_pty(
                        lambda c: [k] + f + ["pty:" + c], data, t))
                else:
                    run = lambda k=k, f=flags, t=text: paste_tcp(k, data, t, f)
                variants.append((f"{p} {cname}", run))
            if line == "pty" and shutil.which("tmux"):
                def run_tmux(t=text):
                    try:
                        return paste_pty(tmux, data, t)
                    finally:
                        tmux_end()
                variants.append(("tmux", run_tmux))
            out.append((f"paste {n} B into cat, {line}: (s)", variants,
                        [v for v, _ in variants if v != "tmux"],
                        "tmux" if line == "pty" and shutil.which("tmux") else "-"))
    return out


def upload_kob(a, folder):
    host = Host()
    src = os.path.join(folder, "upload.bin")
    term = Terminal([a.kob, "-w0", host.line()], cwd=folder)
    if not wait_for(lambda: term.seen(b"F10"), 10):
        term.end()
        host.close()
        return None
    time.sleep(0.3)
    term.type(b"\x1b[17~")  # F6
    time.sleep(0.3)
    t0 = time.time()
    term.type(b"upload.bin\r")
    size = os.path.getsize(src)
    ok = wait_for(lambda: len(host.got) >= size, 120, 0.0005)
    t = (host.last or t0) - t0
    term.end()
    host.close()
    return t if ok else None


def upload_cat(folder):
    host = Host()
    src = os.path.join(folder, "upload.bin")
    size = os.path.getsize(src)
    t0 = time.time()
    subprocess.run(["socat", "-u", f"OPEN:{src}", f"TCP:127.0.0.1:{host.port}"],
                   stderr=subprocess.DEVNULL)
    ok = wait_for(lambda: len(host.got) >= size, 120, 0.0005)
    t = (host.last or t0) - t0
    host.close()
    return t if ok else None


def row_upload(a, data):
    if not shutil.which("socat"):
        print("upload: socat not installed, skipped")
        return []
    # Text without CR, CTRL+Z, Xon or Xoff: every byte goes out as it is.
    rng = random.Random(3)
    line = bytes(0x20 + rng.randrange(95) for _ in range(79)) + b"\n"
    with open(os.path.join(data, "upload.bin"), "wb") as f:
        f.write(line * (1_000_000 // len(line)))
    variants = [("cat into the socket", lambda: upload_cat(data)),
                ("kob -w0 (F6)", lambda: upload_kob(a, data))]
    return [("upload 1 MB into a tcp: host (s)", variants, "kob -w0 (F6)",
             "cat into the socket")]


ABORT_KEYS = [("ESC", b"\x1b"), ("CTRL+G", b"\x07"), ("CTRL+C", b"\x03")]
PEERS = [("nothing", "exec sleep 3600", "sends nothing"),
         ("flood", "yes \"$(printf '\\033[H')\" | tr -d '\\n'", "floods"),
         ("NUL trickle", "while :; do printf '\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0"
                         "\\0\\0\\0\\0\\0\\0'; sleep 0.005; done", "nuls"),
         ("stray bytes", "while :; do printf 'login: \\r\\n+++ATH0\\r\\n'; sleep 0.005; done",
          "stray")]
# What a confused peer might send: no NAK or CAN among it.
STRAY = b"login: \r\n+++ATH0\r\n"


def serial_peer(folder, script):
    """socat's pty pair with `script` at its far end: the device kob opens as a serial port,
    and socat's process."""
    link = os.path.join(folder, "tty")
    if os.path.lexists(link):
        os.remove(link)
    with open(os.path.join(folder, "peer.sh"), "w") as f:
        f.write(script + "\n")
    proc = subprocess.Popen(["socat", f"PTY,link={link},raw,echo=0", "SYSTEM:sh peer.sh"],
                            cwd=folder, start_new_session=True)
    wait_for(lambda: os.path.lexists(link), 10)
    return os.readlink(link), proc


def abort_once(kob, folder, line, peer, key):
    with open(os.path.join(folder, "src.bin"), "wb") as f:
        f.write(b"a" * 1000)
    go = os.path.join(folder, "go")
    if os.path.exists(go):
        os.remove(go)
    host = serial = None
    wait_go = "while [ ! -e go ]; do sleep 0.01; done; "
    env = None
    if line == "tcp":
        host = Host(peer[2])
        argv = [kob, host.line()]
    elif line == "serial":
        device, serial = serial_peer(folder, wait_go + peer[1])
        argv = [kob, device]
        env = {"KOB_LOCK_DIR": folder}
    else:
        argv = [kob, f"pty:stty raw -echo; {wait_go}{peer[1]}"]
    term = Terminal(argv, cwd=folder, env=env)
    try:
        if not wait_for(lambda: term.seen(b"F10"), 10):
            return None
        time.sleep(0.3)
        term.type(F7)
        time.sleep(0.3)
        term.type(b"src.bin\r")
        if not wait_for(lambda: term.seen(b"Sending file"), 10):
            return None
        open(go, "w").close()
        if host:
            host.go.set()
        time.sleep(0.5)
        term.expect(b"No carrier")
        t0 = time.time()
        term.type(key)
        wait_for(lambda: term.seen_at() is not None, 70, 0.0005)
        seen = term.seen_at()
        return (seen - t0) * 1000 if seen else None
    finally:
        term.end()
        if host:
            host.close()
        if serial:
            os.killpg(serial.pid, signal.SIGTERM)
            serial.wait()


def row_abort(a, data):
    out = []
    lines = ("pty", "tcp", "serial") if shutil.which("socat") else ("pty", "tcp")
    for line in lines:
        for peer in PEERS:
            variants = [(f"{os.path.basename(kob)} {name}",
                         lambda l=line, p=peer, k=key, b=kob: abort_once(b, data, l, p, k))
                        for kob in (a.kob, a.kob_fmr) for name, key in ABORT_KEYS]
            out.append((f"abort F7's wait, {line}:, {peer[0]} (ms)", variants, "-", "-"))
    return out


def f1_once(kob, folder):
    term = Terminal([kob, "pty:stty raw -echo; printf READY; exec sleep 3600"], cwd=folder)
    if not wait_for(lambda: term.seen(b"READY"), 10):
        term.end()
        return None
    time.sleep(0.2)
    os.write(term.master, paste_text(1 << 20))
    time.sleep(0.5)
    t0 = time.time()
    term.type(F1)
    try:
        term.proc.wait(30)
    except subprocess.TimeoutExpired:
        term.end(keys=None)
        return None
    t = time.time() - t0
    term.end(keys=None)
    return t * 1000


def row_f1(a, data):
    return [("F1 behind a 1 MB paste, nothing read (ms)",
             [(os.path.basename(kob), lambda b=kob: f1_once(b, data)) for kob in (a.kob, a.kob_fmr)],
             "-", "-")]


def key_once(kob, folder, rounds=50):
    host = Host()
    term = Terminal([kob, host.line()], cwd=folder)
    times = []
    try:
        if not wait_for(lambda: term.seen(b"F10"), 10):
            return None
        time.sleep(0.5)
        for i in range(rounds):
            want = len(host.got) + 1
            t0 = time.time()
            term.type(b"k")
            if not wait_for(lambda: len(host.got) >= want, 5, 0.00005):
                return None
            times.append((host.last - t0) * 1000)
            time.sleep(0.02)
    finally:
        term.end()
        host.close()
    return statistics.median(times)


def row_key(a, data):
    return [("one key to a tcp: host (ms, median of 50)",
             [(os.path.basename(kob), lambda b=kob: key_once(b, data)) for kob in (a.kob, a.kob_fmr)],
             "-", "-")]


def start_once(argv, mark, cleanup=None):
    t0 = time.time()
    term = Terminal(argv)
    term.expect(mark)
    wait_for(lambda: term.seen_at() is not None, 10, 0.0002)
    seen = term.seen_at()
    if cleanup:
        cleanup()
    term.end(keys=None if cleanup else F1)
    return (seen - t0) * 1000 if seen else None


def row_start(a, data):
    sock = os.path.join(data, "start.tmux")
    variants = [(os.path.basename(kob), lambda b=kob: start_once([b, "pty:exec sleep 3600"],
                                                                 b"F10: Connect"))
                for kob in (a.kob, a.kob_fmr)]
    if shutil.which("tmux"):
        variants.append(("tmux new-session", lambda: start_once(
            ["tmux", "-S", sock, "-f", "/dev/null", "new-session",
             "printf 'F10: Connect'; exec sleep 3600"], b"F10: Connect",
            cleanup=lambda: subprocess.run(["tmux", "-S", sock, "kill-server"],
                                           stderr=subprocess.DEVNULL))))
    return [("start-up to the first screen (ms)", variants, "kob",
             "tmux new-session" if shutil.which("tmux") else "-")]


FRAME_GAP = 0.002  # output with no pause this long in it is one frame


def flood_once(kob, data, text):
    """`cat` of text on a pty: line, from the shell's start of cat to the marker on the user's
    terminal: the frames a second that reached the terminal while the flood lasted (a frame
    being output with no pause of FRAME_GAP in it; from the first frame to the last before
    the one that shows the marker, which comes after the line went quiet and which the frame
    row times) and kob's processor time over the whole span."""
    t = os.path.join(data, "flood.start")
    if os.path.exists(t):
        os.remove(t)
    script = (f"sleep 0.3; date +%s.%N > {t}.tmp; mv {t}.tmp {t}; cat {shlex.quote(text)}; "
              f"{MARK_PRINTF}; exec sleep 3600")
    k = Terminal([kob, "pty:" + script], cwd=data)
    with k.lock:
        k.chunks = []
    k.expect(MARK.encode())
    started = wait_for(lambda: os.path.exists(t), 30, 0.0005)
    cpu_start = cpu_seconds(k.proc.pid)
    ok = started and wait_for(lambda: k.seen_at() is not None, 300, 0.0005)
    cpu_end = cpu_seconds(k.proc.pid)
    seen = k.seen_at()
    start = float(open(t).read()) if os.path.exists(t) else None
    with k.lock:
        chunks = list(k.chunks)
    k.end()
    if not (ok and start and seen > start):
        return None
    frames, last = [], None
    for c in chunks:
        if start <= c <= seen:
            if last is None or c - last >= FRAME_GAP:
                frames.append(c)
            last = c
    during = frames[:-1]
    if len(during) < 3:
        return None
    return (len(during) - 1) / (during[-1] - during[0]), cpu_end - cpu_start


def row_flood(a, data):
    text = os.path.join(data, "ascii.txt")
    variants = [(p, lambda k=k: flood_once(k, data, text)) for p, k in a.programs]
    olds = [(f"{p} old", k) for p, k in a.old_programs]
    variants += [(p, lambda k=k: flood_once(k, data, text)) for p, k in olds]
    titles = [f"flood {a.mb} MB: frames a second", f"flood {a.mb} MB: kob's CPU (s)"]
    pairs = [(p, f"{p} old") for p, _ in a.programs if f"{p} old" in dict(olds)]
    return [(titles, variants, pairs, None)]


# --- the table ---

def spread(xs):
    n = len(xs)
    xs = [x for x in xs if x is not None]
    if not xs:
        return "-"
    kept = f"  ({len(xs)} of {n})" if len(xs) < n else ""
    return f"{statistics.median(xs):9.3f}  [{min(xs):.3f} .. {max(xs):.3f}]{kept}"


def cat_paces(results):
    """The cat row's steady ratios again, split by the machine's pace: a shared machine here
    runs the limit at one of two speeds (about 2x apart), and kob's ratio differs between
    them. Rounds whose limit lies below the geometric mean of the fastest and slowest limit
    are the fast ones; with less than 1.5x between those, there is one pace."""
    for title, res in results.items():
        if not title.endswith(": kob/limit"):
            continue
        limits = results.get(title.replace(": kob/limit", ": limit (s)"), {})
        for name, ratios in res.items():
            pairs = [(lim, r) for lim, r in zip(limits.get(name, []), ratios)
                     if lim is not None and r is not None]
            if not pairs:
                continue
            low, high = min(p[0] for p in pairs), max(p[0] for p in pairs)
            if high < 1.5 * low:
                continue
            cut = (low * high) ** 0.5
            for pace, keep in (("fast", lambda x: x < cut), ("slow", lambda x: x >= cut)):
                got = [r for lim, r in pairs if keep(lim)]
                label = f"{title}, {pace}"
                print(f"{label:38s} {name:30s} {spread(got)}  n={len(got)}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", action="append",
                    help="a build folder (given again: each build's programs side by side, "
                         "in the rows cat, frame, paste and flood); the first one's kob "
                         "runs the other rows (default: build)")
    ap.add_argument("--machines", default="kob,kob-fmr",
                    help="the programs of each build in those rows (default: kob,kob-fmr)")
    ap.add_argument("--old", help="a build folder of an older kob, measured in the flood "
                                  "row only, beside the builds")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--idle-seconds", type=float, default=60)
    ap.add_argument("--idle-reps", type=int, default=3)
    ap.add_argument("--mb", type=int, default=20)
    ap.add_argument("--pin", default="auto",
                    help="the cat row's processors, READER,CAT,PROGRAM (taskset -c each), the "
                         "same for the limit and kob; 'auto': the last three this script "
                         "may use; 'none': not pinned (default: auto)")
    ap.add_argument("rows", nargs="*",
                    default=["idle", "cat", "frame", "rows", "colour", "capture", "xmodem",
                             "paste", "upload", "abort", "f1", "key", "start", "flood"])
    a = ap.parse_args()
    builds = a.build or [os.path.join(here, "..", "build")]
    a.kob = os.path.abspath(os.path.join(builds[0], "kob"))
    a.kob_fmr = os.path.abspath(os.path.join(builds[0], "kob-fmr"))
    machines = [m for m in a.machines.split(",") if m]
    a.programs = [(m if len(builds) == 1 else f"{m} [{b}]", os.path.abspath(os.path.join(b, m)))
                  for b in builds for m in machines]
    a.old_programs = [(m, os.path.abspath(os.path.join(a.old, m))) for m in machines] \
        if a.old else []
    pin, a.pin = a.pin, None
    if pin != "none" and shutil.which("taskset"):
        cpus = sorted(os.sched_getaffinity(0))
        given = pin.split(",") if pin != "auto" else [str(c) for c in cpus[-3:]]
        if len(given) != 3:
            ap.error("--pin takes three processors, 'auto' or 'none'")
        a.pin = dict(zip(("reader", "cat", "program"), given))
    data = tempfile.mkdtemp(prefix="kob_compare_")
    a.pty_reader = os.path.join(data, "pty_reader")
    subprocess.run(["cc", "-O2", "-o", a.pty_reader, os.path.join(here, "pty_reader.c"),
                    "-lutil"], check=True)
    os.environ["SCREENDIR"] = os.path.join(data, "screens")
    os.makedirs(os.environ["SCREENDIR"], mode=0o700)
    try:
        for _, name, line_of, _ in STREAMS:
            write_text(os.path.join(data, name), a.mb, line_of)
        write_text(os.path.join(data, "flood.txt"), 2, flood_line)
        rows = []
        for r in a.rows:
            rows += {"cat": row_cat, "rows": row_rows, "frame": row_frame,
                     "colour": row_colour, "capture": row_capture,
                     "xmodem": row_xmodem, "paste": row_paste, "upload": row_upload,
                     "abort": row_abort, "f1": row_f1, "key": row_key,
                     "start": row_start, "flood": row_flood}.get(r, lambda *_: [])(a, data)
        # A row of several titles measures them all in each run: its runs give a tuple.
        rows = [(t if isinstance(t, list) else [t], v, s, r) for t, v, s, r in rows]
        results = {t: {v: [] for v, _ in variants} for ts, variants, _, _ in rows for t in ts}
        for rep in range(a.reps if rows else 0):
            for titles, variants, _, _ in rows:
                turn = variants[rep % len(variants):] + variants[:rep % len(variants)]
                for name, run in turn:
                    got = run()
                    for i, t in enumerate(titles):
                        if len(titles) == 1:
                            results[t][name].append(got)
                        else:
                            results[t][name].append(got[i] if got else None)
            print(f"repetition {rep + 1} of {a.reps} done", file=sys.stderr)
        print(f"\n{'measure':38s} {'variant':30s} {'median':>9s}  [range]")
        for title, variants, subject, reference in ((t, v, s, r) for ts, v, s, r in rows
                                                    for t in ts):
            res = results[title]
            for name, _ in variants:
                print(f"{title:38s} {name:30s} {spread(res[name])}")
            for s in subject if isinstance(subject, list) else [subject]:
                s, reference = s if isinstance(s, tuple) else (s, reference)
                if reference not in res or s not in res:
                    continue
                ref = res[reference]
                if title.startswith("XMODEM"):  # against the loss-free time
                    best = min([x for x in ref if x is not None], default=None)
                    ratios = [x / best if x and best else None for x in res[s]]
                    label = f"{s.split(' (')[0]} / lrzsz best"
                else:
                    ratios = [x / y if x is not None and y else None
                              for x, y in zip(res[s], ref)]
                    label = f"{s} / {reference}"
                print(f"{title:38s} {label:30s} {spread(ratios)}")
        cat_paces(results)
        if "idle" in a.rows:
            shares, wakes, gaps = {}, {}, []
            for rep in range(a.idle_reps):
                share, wake, gap = idle_once(a, data, rep)
                for k, v in share.items():
                    shares.setdefault(k, []).append(v)
                for k, v in wake.items():
                    wakes.setdefault(k, []).append(v)
                gaps.append(gap)
                print(f"idle repetition {rep + 1} of {a.idle_reps} done", file=sys.stderr)
            title = f"idle CPU % over {a.idle_seconds:.0f} s"
            for k, v in shares.items():
                print(f"{title:38s} {k:30s} {spread(v)}")
            for k, v in wakes.items():
                print(f"{'wake-ups per 12.8 s at rest':38s} {k:30s} {spread(v)}")
            print(f"{'longest gap of clock refreshes (s)':38s} {'kob':30s} {spread(gaps)}")
    finally:
        subprocess.run(["tmux", "-S", os.path.join(data, "frame.tmux"), "kill-server"],
                       stderr=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
