// Japanese typed in the user's terminal (tmux send-keys of kanji and kana, as an input
// method or a paste delivers them) reaches the host in the line's coding system, in both
// builds and both FM-R keyboard modes, with local echo and line recall; and a program on a
// pty: line speaks the coding system through its locale.
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// text from charset into UTF-8 by glibc; "(undecodable)" when it is not valid there.
std::string to_utf8(const std::string &text, const char *charset) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == iconv_t(-1)) return "(no converter)";
    std::string out(text.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(text.data()), *op = out.data();
    size_t il = text.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || il != 0) return "(undecodable)";
    out.resize(out.size() - ol);
    return out;
}

// What the host has received once the data ends with suffix (or 20 s have passed).
std::string read_until(line_peer &peer, const std::string &suffix) {
    std::string got;
    wait_until([&] {
        got += peer.read_data(1, 50, 200);
        return got.size() >= suffix.size() &&
               got.compare(got.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
    return got;
}

struct kob_on_tcp {
    line_peer peer;
    kob_session k;
    kob_on_tcp(const std::string &program, std::vector<std::string> words) {
        k.program = program;
        words.push_back(peer.name());
        k.start(words, {"LC_ALL=C.UTF-8"});
        EXPECT_TRUE(peer.accept_line());
        EXPECT_TRUE(k.shows("Connect to your site"));
    }
    void end() {
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
};

struct build_case {
    const char *program;
    std::vector<std::string> words;
};
const build_case BUILDS[] = {
    {"kob", {}},
    {"kob-fmr", {}},
    {"kob-fmr", {"-o"}},
};

TEST(TypedText, ArrivesInTheLinesCodingSystemAndEchoesAsSent) {
    struct coding_case {
        const char *option; // "" for junet
        const char *charset;
        bool has_euro;
    } codings[] = {
        {"", "ISO-2022-JP-3", false},
        {"-e", "EUC-JP-MS", false},
        {"-m", "CP932", false},
        {"-u", "UTF-8", true},
    };
    const std::string typed = "日本語のｶﾀｶﾅa";
    for (const build_case &b : BUILDS) {
        for (const coding_case &c : codings) {
            std::vector<std::string> words = b.words;
            words.push_back("-b");
            if (*c.option) words.push_back(c.option);
            SCOPED_TRACE(std::string(b.program) + " " + testing::PrintToString(words));
            kob_on_tcp t(b.program, words);
            t.k.literal(typed);
            std::string got = read_until(t.peer, "a");
            EXPECT_EQ(to_utf8(got, c.charset), typed) << testing::PrintToString(got);
            // Local echo shows it as sent, decoded in the same coding system.
            EXPECT_TRUE(t.k.shows("日本語のｶﾀｶﾅ")) << t.k.text();
            // The euro sign has a code in utf-8 alone: elsewhere nothing goes out for it.
            t.k.literal("€");
            t.k.literal("z");
            EXPECT_EQ(read_until(t.peer, "z"), c.has_euro ? "€z" : "z");
            t.end();
        }
    }
}

// BS takes back the whole kanji, as the host's line editing does: the recalled line is the
// one sent without the kanji's code and the BS.
TEST(TypedText, LineRecallSendsTheTypedLineWhole) {
    const struct {
        const char *option;
        std::string hon; // 本 in the coding system; junet's designations around it stay
    } cases[] = {{"-e", "\xcb\xdc"}, {"-m", "\x96\x7b"}, {"-u", "\xe6\x9c\xac"}, {"", "K\\"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        std::vector<std::string> words = {"-o"};
        if (*c.option) words.push_back(c.option);
        kob_on_tcp t("kob-fmr", words);
        t.k.literal("ls ｶ日本");
        std::string line; // the kanji sent before BS is pressed
        wait_until([&] {
            line += t.peer.read_data(1, 50, 200);
            return line.find(c.hon) != std::string::npos;
        });
        t.k.keys("BSpace");
        t.k.literal("語");
        t.k.keys("Enter");
        line += read_until(t.peer, "\r");
        size_t bs = line.find('\x08');
        ASSERT_NE(bs, std::string::npos) << line;
        std::string recalled = line.erase(bs, 1);
        recalled.erase(recalled.rfind(c.hon, bs), c.hon.size());
        t.k.keys("C-j");
        EXPECT_EQ(read_until(t.peer, "\r"), "\x15" + recalled);
        t.end();
    }
}

// The locales are made for the test with localedef, into a folder of its own (LOCPATH).
TEST(PtyLocale, TheProgramSpeaksTheCodingSystem) {
    char tmpl[] = "/tmp/kob_locales_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    int made = std::system(("localedef -i ja_JP -f EUC-JP " + dir + "/ja_JP.eucJP 2>/dev/null && " +
                            "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS " + dir +
                            "/ja_JP.SJIS 2>/dev/null")
                               .c_str());
    if (made != 0) {
        std::system(("rm -rf " + sh_quote(dir)).c_str());
        GTEST_SKIP() << "localedef cannot make the Japanese locales here";
    }
    // glibc's newlocale loses the list that it makes of LOCPATH's folders: not kob's leak.
    std::ofstream(dir + "/lsan") << "leak:__argz_add_sep\n";
    struct {
        const char *option;
        const char *charmap;
    } cases[] = {
        {"-e", "EUC-JP"},
        {"-m", "SHIFT_JIS"},
        {"-u", "UTF-8"},
        {"", "UTF-8"}, // utf-8 from the locale kob got, which the program keeps whole
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        kob_session k;
        std::vector<std::string> words;
        if (*c.option) words.push_back(c.option);
        // iconv without -t writes the locale's character set; the other categories keep
        // what LC_ALL gave them.
        words.push_back("pty:locale charmap; echo \"messages $(locale | grep LC_MESSAGES)\"; "
                        "printf '\\346\\227\\245\\346\\234\\254\\n' | iconv -f UTF-8; "
                        "exec sleep 1000");
        k.start(words,
                {"LOCPATH=" + dir, "LC_ALL=C.UTF-8", "LSAN_OPTIONS=suppressions=" + dir + "/lsan"});
        EXPECT_TRUE(k.shows(std::string("\n") + c.charmap + "\n")) << k.text();
        EXPECT_TRUE(k.shows("messages LC_MESSAGES=\"C.UTF-8\"")) << k.text();
        EXPECT_TRUE(k.shows("日本")) << k.text();
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
    std::system(("rm -rf " + sh_quote(dir)).c_str());
}

// The coding system on the status line, "j", "e", "m" or "u".
char coding_letter(const kob_session &k) {
    vram_image v = k.vram_until([](const vram_image &v) { return v.status()[3] == '['; });
    return v.ok() ? v.status()[4] : '?';
}

// The user's shell behind aux and a program on a pty: line are started in the user's
// locale: without a coding option kob reads that locale's coding system. Typed Japanese
// then reaches the shell as the locale has it, not as JIS bytes that hold a '|'.
TEST(PtyLocale, TheUsersShellSpeaksTheUsersLocale) {
    kob_session k;
    k.start({}, {"LC_ALL=C.UTF-8", "KOBAUX=", "SHELL=/bin/sh", "PS1=$ "});
    EXPECT_EQ(coding_letter(k), 'u');
    ASSERT_TRUE(k.shows("$"));
    k.literal("echo 日本語; echo ok$((6*7))");
    k.keys("Enter");
    EXPECT_TRUE(k.shows("\n日本語\nok42")) << k.text();
    EXPECT_EQ(k.text().find("not found"), std::string::npos) << k.text();
    // F3 steps through all four, utf-8 included.
    std::string seen;
    for (int i = 0; i < 4; ++i) {
        k.keys("F3");
        char want = "jemu"[i];
        vram_image v = k.vram_until([&](const vram_image &v) { return v.status()[4] == want; });
        seen += v.ok() ? v.status()[4] : '?';
    }
    EXPECT_EQ(seen, "jemu");
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

// Which lines follow the locale, and which keep junet; the options win. The Japanese
// locales are made with localedef as above, and skipped where it cannot make them.
TEST(PtyLocale, WithoutACodingOptionOnlyTheUsersProgramsFollowTheLocale) {
    char tmpl[] = "/tmp/kob_locales_XXXXXX";
    std::string dir = mkdtemp(tmpl);
    bool japanese =
        std::system(("localedef -i ja_JP -f EUC-JP " + dir + "/ja_JP.eucJP 2>/dev/null && " +
                     "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS " + dir +
                     "/ja_JP.SJIS 2>/dev/null")
                        .c_str()) == 0;
    std::ofstream(dir + "/lsan") << "leak:__argz_add_sep\n";
    const std::string shows_charmap = "pty:locale charmap; exec sleep 1000";
    struct {
        std::vector<std::string> words;
        std::string lc_all, kobaux; // kobaux "-": unset
        char letter;
        const char *charmap; // what the program's locale says, where it runs one
    } cases[] = {
        {{}, "C.UTF-8", "-", 'u', nullptr},
        {{}, "C", "-", 'j', nullptr},
        {{"-e"}, "C.UTF-8", "", 'e', nullptr},
        {{"-m", "aux"}, "C.UTF-8", "-", 'm', nullptr},
        {{shows_charmap}, "C.UTF-8", "-", 'u', "UTF-8"},
        {{shows_charmap}, "C", "-", 'j', "ANSI_X3.4-1968"},
        {{"-u", shows_charmap}, "C", "-", 'u', "UTF-8"},
        {{}, "C.UTF-8", shows_charmap, 'j', "UTF-8"}, // a line that KOBAUX names
        {{"modem:"}, "C.UTF-8", "-", 'j', nullptr},
        {{shows_charmap}, "ja_JP.eucJP", "-", 'e', "EUC-JP"},
        {{}, "ja_JP.SJIS", "", 'm', nullptr},
    };
    for (auto &c : cases) {
        bool needs_japanese = c.lc_all.rfind("ja_JP", 0) == 0;
        if (needs_japanese && !japanese) continue;
        std::string name = c.lc_all + " KOBAUX=" + c.kobaux;
        for (auto &w : c.words) name += " " + w;
        SCOPED_TRACE(name);
        kob_session k;
        std::vector<std::string> env = {"LOCPATH=" + dir, "LC_ALL=" + c.lc_all,
                                        "SHELL=/bin/sh", "LSAN_OPTIONS=suppressions=" + dir +
                                                             "/lsan"};
        if (c.kobaux != "-") env.push_back("KOBAUX=" + c.kobaux);
        k.start(c.words, env);
        EXPECT_EQ(coding_letter(k), c.letter);
        if (c.charmap) {
            std::string want = c.charmap;
            vram_image v = k.vram_until([&](const vram_image &v) {
                for (int r = 1; r < v.rows; ++r)
                    if (v.row_text(r) == want) return true;
                return false;
            });
            bool found = false;
            for (int r = 1; v.ok() && r < v.rows; ++r) found |= v.row_text(r) == want;
            EXPECT_TRUE(found) << c.charmap;
        }
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0);
    }
    std::system(("rm -rf " + sh_quote(dir)).c_str());
    if (!japanese) GTEST_SKIP() << "localedef cannot make the Japanese locales here";
}

} // namespace
