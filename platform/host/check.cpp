// Whether the user's terminal can play the machine's screen, and whether the locale can show
// Japanese text: found before the host layer takes the terminal, so that the answers can
// still be written on a normal terminal.
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include <langinfo.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

#include "platform/host/host.h"
#include "platform/host/host_internal.h"

const char *terminal_type(bool *addressable) {
    *addressable = false;
    const char *env = getenv("TERM");
    const char *const candidates[] = {env != nullptr && *env ? env : nullptr, "xterm", "vt100"};
    for (const char *name : candidates) {
        if (name == nullptr) continue;
        int err = 0;
        if (setupterm(name, STDOUT_FILENO, &err) != OK) continue;
        const char *cup = tigetstr("cup");
        *addressable = cup != nullptr && cup != reinterpret_cast<char *>(-1) && *cup;
        del_curterm(cur_term);
        return name;
    }
    return nullptr;
}

namespace {

const char *find_terminal_problem() {
    if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    static char text[200];
    bool addressable;
    const char *type = terminal_type(&addressable);
    const char *term = getenv("TERM");
    if (type == nullptr) {
        if (term == nullptr || !*term) return "TERM is not set, and terminfo knows no xterm";
        snprintf(text, sizeof text, "terminfo knows no terminal type %.100s", term);
        return text;
    }
    if (!addressable) {
        snprintf(text, sizeof text, "TERM=%.100s cannot move the cursor", type);
        return text;
    }
    return nullptr;
}

} // namespace

// Found once, before the terminal is taken: looking up the terminal type again would replace
// the terminal that curses draws on.
const char *host_terminal_problem() {
    static bool found;
    static const char *problem;
    if (!found) {
        problem = find_terminal_problem();
        found = true;
    }
    return problem;
}

bool locale_shows_japanese(const char **charset) {
    setlocale(LC_CTYPE, "");
    *charset = nl_langinfo(CODESET);
    char bytes[MB_LEN_MAX];
    mbstate_t state{};
    return wcrtomb(bytes, wchar_t(0x65E5), &state) != size_t(-1); // the kanji for "day"
}
