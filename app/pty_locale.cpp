// The locale that programs on a pty: line get for the coding system that kob starts in, so
// that a program that follows its locale writes what kob reads.
#include "app/app.h"
#include "term/term.h"

#include <locale.h>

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
