#!/usr/bin/env python3
"""A host that starts ZMODEM as sz does and times the answer: it sends sz's first header
(ZRQINIT) and measures the time until the receiver's ZRINIT arrives, then cancels.

    zmodem_start_peer.py OUT_FILE      (run on the line's pty; writes the seconds to OUT_FILE)
"""
import os, sys, time, termios, tty

fd = 0
tty.setraw(fd)
time.sleep(0.2)  # the receiver's side is ready to read
zrqinit = b"rz\r**\x18B00000000000000\r\x8a\x11"
t0 = time.perf_counter()
os.write(1, zrqinit)
seen = b""
while b"**\x18B01" not in seen:
    seen += os.read(fd, 256)
took = time.perf_counter() - t0
os.write(1, b"\x18" * 8 + b"\x08" * 8)
with open(sys.argv[1], "w") as f:
    f.write(f"{took:.6f}\n")
time.sleep(0.3)
