// The locale that programs on a pty: line get for the coding system that kob starts in, so
// that a program that follows its locale writes what kob reads; and the coding system of
// the user's own locale, for the lines whose far end is a program started in it.
#include "app/app.h"
#include "term/term.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace {

bool have_locale(const char *name) {
    locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(0));
    if (!l) return false;
    freelocale(l);
    return true;
}

} // namespace

const char *pty_locale(uint8_t coding) {
    static const char *const euc[] = {"ja_JP.eucJP", nullptr};
    static const char *const sjis[] = {"ja_JP.SJIS", "ja_JP.SHIFT_JIS", nullptr};
    static const char *const utf8[] = {"ja_JP.UTF-8", "C.UTF-8", nullptr};
    const char *const *names = coding == CODING_EUC    ? euc
                               : coding == CODING_SJIS ? sjis
                               : coding == CODING_UTF8 ? utf8
                                                       : nullptr;
    for (; names && *names; ++names)
        if (have_locale(*names)) return *names;
    return nullptr;
}

uint8_t locale_coding() {
    locale_t l = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (!l) return CODING_JUNET; // a locale the system lacks: the C library runs in C
    const char *set = nl_langinfo_l(CODESET, l);
    static const char *const sjis[] = {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J",
                                       "SHIFT_JISX0213"};
    uint8_t coding = CODING_JUNET;
    if (strcasecmp(set, "UTF-8") == 0) coding = CODING_UTF8;
    if (strcasecmp(set, "EUC-JP") == 0 || strcasecmp(set, "EUC-JISX0213") == 0)
        coding = CODING_EUC;
    for (const char *name : sjis)
        if (strcasecmp(set, name) == 0) coding = CODING_SJIS;
    freelocale(l);
    return coding;
}
