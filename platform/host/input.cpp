// The user's keys: bytes from the terminal, decoded into the read-ahead, from which the
// platform's wait tops up the machine's keyboard as the program takes keys. Bytes wait
// here while the read-ahead is full, and the terminal keeps the rest, so typed-ahead and
// pasted text is neither lost nor reordered.
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "platform/host/host.h"
#include "platform/host/host_internal.h"
#include "platform/host/keyseq.h"

namespace {

// How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
constexpr int64_t ESC_WAIT_NS = 60'000'000;

uint8_t pending[4096]; // read, not yet decoded
int pending_len;
int64_t last_byte_ns;
keyseq_terminal terminal_keys; // the key strings of the terminal type curses runs on
bool terminal_keys_read;
keyseq_state decoding;

// The read-ahead: decoded keys in the order typed.
host_key ahead[HOST_KEYS_AHEAD];
int ahead_head, ahead_count;

// Reads once what the terminal has (the caller's poll found it readable). False when it
// is gone.
bool read_terminal(int64_t now_ns) {
    if (pending_len == int(sizeof pending)) return true;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, pending + pending_len, sizeof pending - pending_len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        pending_len += int(n);
        last_byte_ns = now_ns;
        return true;
    }
}

// Decodes the bytes that wait into the read-ahead, as far as it has room.
void decode_pending(bool settled) {
    int at = 0;
    while (at < pending_len && ahead_count < HOST_KEYS_AHEAD) {
        host_key k;
        int used = 0;
        keyseq_result r =
            keyseq_decode(&decoding, pending + at, pending_len - at, settled, &k, &used);
        if (r == KEYSEQ_MORE) break;
        if (r == KEYSEQ_KEY) ahead[(ahead_head + ahead_count++) % HOST_KEYS_AHEAD] = k;
        at += used;
    }
    memmove(pending, pending + at, size_t(pending_len - at));
    pending_len -= at;
}

} // namespace

bool input_poll(int64_t now_ns, bool readable) {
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
    bool alive = !readable || read_terminal(now_ns);
    decode_pending(now_ns - last_byte_ns >= ESC_WAIT_NS || !alive);
    return alive;
}

int64_t input_due() {
    return pending_len > 0 && ahead_count < HOST_KEYS_AHEAD ? last_byte_ns + ESC_WAIT_NS : 0;
}

const host_key *input_peek() { return ahead_count > 0 ? &ahead[ahead_head] : nullptr; }

void input_pop() {
    if (ahead_count == 0) return;
    ahead_head = (ahead_head + 1) % HOST_KEYS_AHEAD;
    --ahead_count;
}

int input_count() { return ahead_count; }

// Room for the terminal's bytes: the read-ahead is not full and the bytes read before have
// been decoded into it.
bool input_room() {
    return ahead_count < HOST_KEYS_AHEAD && pending_len < int(sizeof pending);
}

void input_forget() {
    pending_len = 0;
    decoding.dropping = KEYSEQ_DROP_NONE;
}
