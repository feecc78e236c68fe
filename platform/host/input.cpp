// The user's keys: bytes from the terminal, decoded and handed to the machine's keyboard.
// Bytes wait here while the machine's buffer is full, and the terminal keeps the rest, so
// typed-ahead and pasted text is not lost.
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "platform/host/host_internal.h"
#include "platform/host/keyseq.h"

namespace {

// How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
constexpr int64_t ESC_WAIT_NS = 60'000'000;

uint8_t pending[256];
int pending_len;
int64_t last_byte_ns;
keyseq_terminal terminal_keys; // the key strings of the terminal type curses runs on
bool terminal_keys_read;
keyseq_state decoding;

// Reads what the terminal has, without waiting. False when it is gone.
bool read_terminal(int64_t now_ns) {
    while (pending_len < int(sizeof pending)) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return true;
        if (!(p.revents & POLLIN)) return !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
        ssize_t n = read(STDIN_FILENO, pending + pending_len, sizeof pending - pending_len);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        pending_len += int(n);
        last_byte_ns = now_ns;
    }
    return true;
}

// Decodes the bytes that wait and hands their keys to the machine, as far as it takes them.
void decode_pending(bool settled) {
    int at = 0;
    while (at < pending_len) {
        host_key k;
        int used = 0;
        keyseq_result r =
            keyseq_decode(&decoding, pending + at, pending_len - at, settled, &k, &used);
        if (r == KEYSEQ_MORE) break;
        if (r == KEYSEQ_KEY && !machine_key(k)) break; // the machine's buffer is full
        at += used;
    }
    memmove(pending, pending + at, size_t(pending_len - at));
    pending_len -= at;
}

} // namespace

bool input_poll(int64_t now_ns) {
    if (!terminal_keys_read) {
        terminal_keys_read = true;
        terminfo_keys_load(nullptr, &terminal_keys);
        decoding.terminal = &terminal_keys;
    }
    // After a pause, what came before it is complete, whatever comes now: a lone ESC is the
    // Escape key, and a string or sequence being dropped ended unfinished.
    if (now_ns - last_byte_ns >= ESC_WAIT_NS) {
        decode_pending(true);
        if (pending_len == 0) decoding.dropping = KEYSEQ_DROP_NONE;
    }
    bool alive = read_terminal(now_ns);
    decode_pending(now_ns - last_byte_ns >= ESC_WAIT_NS || !alive);
    return alive;
}

void input_forget() {
    pending_len = 0;
    decoding.dropping = KEYSEQ_DROP_NONE;
}
