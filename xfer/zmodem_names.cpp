// Names of ZMODEM files: made safe as one name in the download folder, taken from and put
// in the line's coding system.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>

#include "platform/utf8.h"
#include "term/codes.h"
#include "xfer/zmodem.h"

namespace {

const char *charset_of(uint8_t coding) {
    switch (coding) {
    case CODING_EUC: return "EUC-JP";
    case CODING_SJIS: return "CP932";
    case CODING_UTF8: return "UTF-8";
    default: return "ISO-2022-JP";
    }
}

// Converts with iconv; a byte it cannot take becomes '_' when lossy, else the conversion
// fails. The result is NUL-terminated; false on failure or when it does not fit.
bool convert(const char *from, const char *to, const char *in, size_t n, char *out,
             size_t size, bool lossy) {
    if (size == 0) return false;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return false;
    char *src = const_cast<char *>(in);
    size_t left = n;
    char *dst = out;
    size_t room = size - 1;
    bool ok = true;
    while (left > 0) {
        if (iconv(cd, &src, &left, &dst, &room) != size_t(-1)) break;
        if (errno == E2BIG || !lossy) {
            ok = false;
            break;
        }
        // EILSEQ or EINVAL: the byte stands for nothing here.
        if (room == 0) {
            ok = false;
            break;
        }
        *dst++ = '_';
        room--;
        src++;
        left--;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    if (ok && iconv(cd, nullptr, nullptr, &dst, &room) == size_t(-1)) ok = false;
    iconv_close(cd);
    *dst = 0;
    return ok;
}

} // namespace

void zm_name_from_line(const uint8_t *name, size_t n, uint8_t coding, char *out, size_t size) {
    if (!convert(charset_of(coding), "UTF-8", reinterpret_cast<const char *>(name), n, out, size,
                 true))
        out[0] = 0;
}

bool zm_name_to_line(const char *name, uint8_t coding, char *out, size_t size) {
    return convert("UTF-8", charset_of(coding), name, strlen(name), out, size, false);
}

bool zm_safe_name(char *name) {
    char *base = name;
    for (char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    memmove(name, base, strlen(base) + 1);
    size_t n = 0;
    for (unsigned char *p = reinterpret_cast<unsigned char *>(name); *p; p++, n++)
        if (*p < 0x20 || *p == 0x7F) *p = '_';
    if (n == 0 || !strcmp(name, ".") || !strcmp(name, "..")) return false;
    if (name[0] == '.' || name[0] == '-') name[0] = '_';
    if (n > ZM_NAME_MAX) {
        // Cut where a character begins, so that the name stays whole UTF-8.
        size_t cut = ZM_NAME_MAX;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80)
            cut--;
        name[cut] = 0;
    }
    return true;
}

void zm_keep_both_name(const char *name, int k, char *out, size_t size) {
    const char *dot = strrchr(name, '.');
    if (!dot || dot == name) {
        snprintf(out, size, "%s.%d", name, k);
        return;
    }
    snprintf(out, size, "%.*s.%d%s", int(dot - name), name, k, dot);
}
