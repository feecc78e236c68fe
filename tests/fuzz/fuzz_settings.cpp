// libFuzzer target: the number reading and the word rules of the start-up.
//
// The input is NUL-separated words. Bits 0 to 3 of byte 0 set KOBPHONE, KOBLOGNAME,
// KOBLOGFILE and FILER to the first words, in that order; the other words go through
// settings_word as the command line does, until -h or an invalid option. The record is
// compared field by field with a model of the rules written from their description: texts
// are the very words (or the environment's values), never copies; numbers read by the
// model below; the last word that is no option is the device. read_number is also compared
// with the model on every word and every word's rest, with spaces and tabs in front.
#include "app/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what, const std::string &word) {
    std::fprintf(stderr, "fuzz_settings: %s; word \"%s\"\n", what, word.c_str());
    std::abort();
}

// Spaces and tabs, a sign, decimal digits; the value modulo 65536 as a signed number.
int16_t model_number(const char *p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    bool minus = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        v = (v * 10 + uint32_t(*p - '0')) % 65536;
    if (minus) v = (65536 - v) % 65536;
    return int16_t(v >= 32768 ? int32_t(v) - 65536 : int32_t(v));
}

void check_number(const char *text) {
    if (read_number(text) != model_number(text)) fail("read_number differs from the rule", text);
}

// A text of the record: the very word or value, or a built-in default of the same text (the
// defaults' literals need not be one object across files).
bool same_text(const char *got, const char *want) {
    static const settings_rec defaults;
    bool is_default = want == defaults.device_name || want == defaults.log_file_name ||
                      want == defaults.filer_command;
    return got == want || (is_default && got && !std::strcmp(got, want));
}

// The record against the model: texts by identity, numbers and flags by value.
void compare(const settings_rec &m, const std::string &word) {
    const settings_rec &s = settings;
    if (!same_text(s.device_name, m.device_name) || s.phone_number != m.phone_number ||
        s.login_name != m.login_name || !same_text(s.log_file_name, m.log_file_name) ||
        !same_text(s.filer_command, m.filer_command))
        fail("a text that is not the word, the default or the environment's value", word);
    if (s.recv_buffer_size != m.recv_buffer_size || s.send_buffer_size != m.send_buffer_size ||
        s.upload_wait != m.upload_wait)
        fail("a number", word);
    if (s.selected_coding != m.selected_coding || s.lf_after_cr != m.lf_after_cr ||
        s.local_echo != m.local_echo || s.upload_cr != m.upload_cr ||
        s.upload_no_lf != m.upload_no_lf || s.line_recall != m.line_recall || s.utf8 != m.utf8 ||
        s.coding_given != m.coding_given || s.host_colours != m.host_colours ||
        s.zmodem_autostart != m.zmodem_autostart)
        fail("a flag or the coding", word);
}

const char *const ENV[] = {"KOBPHONE", "KOBLOGNAME", "KOBLOGFILE", "FILER"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> words;
    for (size_t at = 0;;) {
        size_t nul = text.find('\0', at);
        words.push_back(text.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
        if (nul == std::string::npos) break;
        at = nul + 1;
    }
    size_t w = 0;
    const char *env[4] = {};
    for (int i = 0; i < 4; ++i) {
        if ((data[0] >> i & 1) && w < words.size()) {
            // putenv with storage of our own: setenv would leak a copy per run
            static char storage[4][8192];
            std::snprintf(storage[i], sizeof storage[i], "%s=%s", ENV[i], words[w].c_str());
            putenv(storage[i]);
            ++w;
        } else {
            unsetenv(ENV[i]);
        }
        env[i] = getenv(ENV[i]);
    }

    settings_defaults();
    settings_rec m; // the model, from the defaults and the environment
    m.phone_number = env[0];
    m.login_name = env[1];
    if (env[2]) m.log_file_name = env[2];
    if (env[3]) m.filer_command = env[3];
    compare(m, "(the defaults and the environment)");

    for (; w < words.size(); ++w) {
        const std::string &word = words[w];
        const char *p = word.c_str();
        check_number(p);
        static char padded[8192];
        std::snprintf(padded, sizeof padded, "  \t%s", p);
        check_number(padded);
        word_outcome expect = WORD_OK;
        if (p[0] != '-') {
            m.device_name = p;
        } else if (word == "--help") {
            expect = WORD_HELP;
        } else if (word == "--version") {
            expect = WORD_VERSION;
        } else {
            const char *rest = p + 2;
            if (p[1]) check_number(rest);
            switch (p[1]) {
            case 'a': m.lf_after_cr = true; break;
            case 'b': m.local_echo = true; break;
            case 'c': m.upload_cr = true; break;
            case 'd': m.upload_no_lf = true; break;
            case 'e': m.selected_coding = 1, m.coding_given = true; break;
            case 'm': m.selected_coding = 2, m.coding_given = true; break;
            case 'u': m.selected_coding = 3, m.utf8 = true, m.coding_given = true; break;
            case 'o': m.line_recall = true; break;
            case 'C': m.host_colours = true; break;
            case 'z': m.zmodem_autostart = false; break;
            case 'f': m.filer_command = rest; break;
            case 'l': m.log_file_name = rest; break;
            case 'n': m.login_name = rest; break;
            case 'p': m.phone_number = rest; break;
            case 'r': m.recv_buffer_size = model_number(rest); break;
            case 's': m.send_buffer_size = model_number(rest); break;
            case 'w': m.upload_wait = model_number(rest); break;
            case 'h': expect = WORD_HELP; break;
            default: expect = WORD_INVALID; break;
            }
        }
        word_outcome got = settings_word(p);
        if (got != expect) fail("the outcome of a word", word);
        compare(m, word);
        if (got != WORD_OK) break; // later words are not looked at
    }
    return 0;
}
