// The platform's one wait, run as the machine's interrupts would run: one poll() over the
// user's terminal, the lines, the files that had nothing yet to read (dos_wait_fds) and the
// signals' self-pipe, then its services in a fixed order.
//
//   waiting     platform_wait: until the deadline or what the caller wants;
//               WANT_KEY, WANT_RX, WANT_TX_ROOM, WANT_TX_DONE, WANT_SETTLED,
//               WANT_ANY, WAIT_FOREVER
//   the sense   platform_sense_idle: a keyboard sense found no key (the machine's idle
//               pacing: at rest the program sleeps until input or the clock refresh)
//   clock       platform_now_ns (monotonic)
//   snapshot    snapshot_write: the VRAM snapshot file (KOBVRAM, on SIGUSR1)
//
// The services, on every wake-up:
//   1. the line: every open line sends what waits in its send ring and fills its receive
//      ring (platform/driver: driver_serve);
//   2. the keyboard: what the terminal sent is decoded into the host's read-ahead, which
//      tops up the machine's key buffer as far as it takes keys (machine_key);
//   3. the retrace: a frame of the machine's screen, at most FRAME_NS apart while the line
//      brings bytes, and at once when the line has gone quiet for QUIET_NS;
//   4. the break: a quit request of the host raises the DOS break flag, and the wait returns.
// Both machines' libraries carry this file; the BIOS calls it (a key sense with no key, a
// key read), and so do the program's timed waits (sending, XMODEM) through key_available,
// read_key and the waits of comm/.
#pragma once
#include <cstdint>

constexpr uint32_t WANT_KEY = 0x01;     // the machine has a key
constexpr uint32_t WANT_RX = 0x02;      // a line has received bytes for the program
constexpr uint32_t WANT_TX_ROOM = 0x04; // every open line's send ring has room
constexpr uint32_t WANT_ANY = 0x08;     // anything came: a key, a byte, a signal, a change
constexpr uint32_t WANT_TX_DONE = 0x10; // every open line has sent all it was given
constexpr uint32_t WANT_SETTLED = 0x20; // no line has an operation in progress (an answer)
constexpr int64_t WAIT_FOREVER = INT64_MAX;

constexpr int64_t FRAME_NS = 1'000'000'000 / 60; // frames while bytes keep coming
constexpr int64_t QUIET_NS = 1'000'000;          // the line quiet this long: the frame now
// The clock refresh comes every 65536th idle pass of the main loop; idle passes are paced
// so that those take REST_NS, as on the machine.
constexpr int64_t REST_NS = 12'800'000'000;
constexpr uint32_t IDLE_PASSES = 65536;

int64_t platform_now_ns();
// Runs the services until deadline (platform_now_ns clock; 0 or a time gone by: one look
// without waiting) or until one of wants holds; always returns on the break flag. True when
// one of wants holds on return.
bool platform_wait(int64_t deadline_ns, uint32_t wants);
// A keyboard sense that found no key: one look without waiting; every IDLE_PASSES such
// senses in a row take REST_NS in all, slept in one wait that ends at once on input.
void platform_sense_idle();
bool snapshot_write(const char *path);
