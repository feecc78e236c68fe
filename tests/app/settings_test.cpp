// The settings record: number reading, defaults and environment, the rules of the words.
#include "app/settings.h"

#include "app/app.h"
#include "platform/driver/driver.h"
#include "term/codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks how the settings record is filled: settings_defaults lays down the defaults and the
// environment, then settings_word applies one command word at a time over them. The fixture clears
// the environment variables that these defaults read, and its run method does both steps in
// start-up order. Other tests cover the number reader used for option values, the lines that run
// in the user's locale, and the coding system derived from the locale variables. Settings and
// environment are shared by the whole process, so each test sets or clears what it depends on.
TEST(ReadNumber, SkipsBlanksTakesSignAndDigitsWrapsIn16Bits) {
    struct {
        const char *text;
        // Values wrap into 16 bits: 40000 - 65536 = -25536, and 65536 becomes 0. Reading stops at
        // the first character that is not a digit, so a sign followed by a blank gives 0.
        int16_t value;
    } cases[] = {
        {"1024", 1024}, {"  \t64", 64}, {"+12x", 12},    {"-5", -5},         {"abc", 0},
        {"", 0},        {"-", 0},       {"- 3", 0},      {"65536", 0},       {"40000", -25536},
        {"32767", 32767}, {"-32768", -32768}, {"007", 7}, {"12 34", 12},
    };
    for (auto &c : cases) EXPECT_EQ(read_number(c.text), c.value) << '"' << c.text << '"';
}

class Settings : public ::testing::Test {
  protected:
    // Variables from the shell that runs the tests would otherwise show up as defaults.
    void SetUp() override {
        for (const char *v : {"KOBPHONE", "KOBLOGNAME", "KOBLOGFILE", "FILER", "KOBDOWNLOAD"})
            unsetenv(v);
    }
    void TearDown() override { SetUp(); }

    // Runs the words as start-up does; the outcome of the last word looked at.
    word_outcome run(std::vector<std::string> &words) {
        // The words come by reference because the settings keep pointers into them; with a copy,
        // those would dangle once this function returned. Starting from settings_defaults keeps
        // one run's options out of the next.
        settings_defaults();
        for (auto &w : words) {
            word_outcome o = settings_word(w.c_str());
            // The first word that is not WORD_OK ends the run, so later words have no effect: -q
            // before -h gives WORD_INVALID, -h before -q gives WORD_HELP.
            if (o != WORD_OK) return o;
        }
        return WORD_OK;
    }
};

TEST_F(Settings, DefaultsWithoutEnvironment) {
    settings_defaults();
    EXPECT_STREQ(settings.device_name, "aux");
    EXPECT_EQ(settings.recv_buffer_size, 1024);
    EXPECT_EQ(settings.send_buffer_size, 1024);
    EXPECT_EQ(settings.phone_number, nullptr);
    EXPECT_EQ(settings.login_name, nullptr);
    EXPECT_STREQ(settings.log_file_name, "kob.log");
    EXPECT_STREQ(settings.filer_command, "vf.exe");
    EXPECT_EQ(settings.selected_coding, 0);
    EXPECT_FALSE(settings.lf_after_cr || settings.local_echo || settings.upload_cr ||
                 settings.upload_no_lf || settings.line_recall);
    EXPECT_EQ(settings.upload_wait, 0);
    EXPECT_TRUE(settings.zmodem_autostart);
    EXPECT_STREQ(settings.download_folder, ".");
}

// Words are applied after the environment and replace its values. An option's value is the rest of
// the same word, so a bare -p sets an empty phone number over the one from KOBPHONE, and the
// pointer is then not null.
TEST_F(Settings, EnvironmentFirstThenWordsWin) {
    setenv("KOBPHONE", "123-4567", 1);
    setenv("KOBLOGNAME", "dabu", 1);
    setenv("KOBLOGFILE", "env.log", 1);
    setenv("FILER", "mc", 1);
    setenv("KOBDOWNLOAD", "/tmp/in", 1);
    std::vector<std::string> none;
    run(none);
    EXPECT_STREQ(settings.download_folder, "/tmp/in");
    setenv("KOBDOWNLOAD", "", 1); // empty: the folder kob started in
    run(none);
    EXPECT_STREQ(settings.download_folder, ".");
    EXPECT_STREQ(settings.phone_number, "123-4567");
    EXPECT_STREQ(settings.login_name, "dabu");
    EXPECT_STREQ(settings.log_file_name, "env.log");
    EXPECT_STREQ(settings.filer_command, "mc");

    std::vector<std::string> words = {"-lcalls.txt", "-p", "-nroot", "-fvi"};
    EXPECT_EQ(run(words), WORD_OK);
    EXPECT_STREQ(settings.log_file_name, "calls.txt");
    ASSERT_NE(settings.phone_number, nullptr); // an empty value counts as present
    EXPECT_STREQ(settings.phone_number, "");
    EXPECT_STREQ(settings.login_name, "root");
    // The value starts two characters into the word, behind the dash and the letter.
    EXPECT_STREQ(settings.filer_command, "vi");
    // The texts point into the words; they are not copies.
    EXPECT_EQ(settings.log_file_name, words[0].c_str() + 2);
}

// A word without a dash is the device name and the last one wins, so in "-p 123" the 123 names the
// device. Of several coding options the last one decides, but utf8 stays set once -u was seen,
// even if -e follows. Numbers are stored as read, negative ones included, and text that is no
// number gives 0. Letters after -h are ignored, while --help and --version must match exactly,
// case included.
TEST_F(Settings, WordRules) {
    struct {
        std::vector<std::string> words;
        word_outcome outcome;
        const char *device;
        // Here 0 stands for no coding option, 1 for -e, 2 for -m and 3 for -u.
        uint8_t coding;
        int16_t recv, send, wait;
        bool utf8 = false; // utf-8 among the coding systems of F3
    } cases[] = {
        {{"-e", "-r64", "-s16", "aux2"}, WORD_OK, "aux2", 1, 64, 16, 0},
        {{"aux1", "aux2"}, WORD_OK, "aux2", 0, 1024, 1024, 0},
        {{"-ex"}, WORD_OK, "aux", 1, 1024, 1024, 0},
        {{"-m", "-e"}, WORD_OK, "aux", 1, 1024, 1024, 0},
        {{"-e", "-m"}, WORD_OK, "aux", 2, 1024, 1024, 0},
        {{"-u"}, WORD_OK, "aux", 3, 1024, 1024, 0, true},
        {{"-u", "-e"}, WORD_OK, "aux", 1, 1024, 1024, 0, true},
        {{"-m", "-u"}, WORD_OK, "aux", 3, 1024, 1024, 0, true},
        {{"-p", "123"}, WORD_OK, "123", 0, 1024, 1024, 0},
        {{"-r0", "-s-5"}, WORD_OK, "aux", 0, 0, -5, 0},
        {{"-rx", "-w-3"}, WORD_OK, "aux", 0, 0, 1024, -3},
        {{"-E"}, WORD_INVALID, "aux", 0, 1024, 1024, 0},
        {{"-"}, WORD_INVALID, "aux", 0, 1024, 1024, 0},
        {{"-q", "-h"}, WORD_INVALID, "aux", 0, 1024, 1024, 0},
        {{"-h", "-q"}, WORD_HELP, "aux", 0, 1024, 1024, 0},
        {{"-hx"}, WORD_HELP, "aux", 0, 1024, 1024, 0},
        {{"--help", "-q"}, WORD_HELP, "aux", 0, 1024, 1024, 0},
        {{"-e", "--version", "-h"}, WORD_VERSION, "aux", 1, 1024, 1024, 0},
        {{"--helpx"}, WORD_INVALID, "aux", 0, 1024, 1024, 0},
        {{"--Version"}, WORD_INVALID, "aux", 0, 1024, 1024, 0},
        {{"--"}, WORD_INVALID, "aux", 0, 1024, 1024, 0},
    };
    for (auto &c : cases) {
        std::string name;
        // The joined words tell in a failure message which row it was.
        for (auto &w : c.words) name += w + " ";
        EXPECT_EQ(run(c.words), c.outcome) << name;
        EXPECT_STREQ(settings.device_name, c.device) << name;
        EXPECT_EQ(settings.selected_coding, c.coding) << name;
        EXPECT_EQ(settings.recv_buffer_size, c.recv) << name;
        EXPECT_EQ(settings.send_buffer_size, c.send) << name;
        EXPECT_EQ(settings.upload_wait, c.wait) << name;
        EXPECT_EQ(settings.utf8, c.utf8) << name;
    }
}

// Device names and other flags leave coding_given false. Letters after the option do not matter:
// -ux counts like -u.
TEST_F(Settings, OnlyACodingOptionCountsAsChosen) {
    struct {
        std::vector<std::string> words;
        bool given;
    } cases[] = {
        {{}, false}, {{"-a", "-ob", "pty:"}, false}, {{"-e"}, true},
        {{"-m"}, true}, {{"-u", "aux"}, true},      {{"-ux"}, true},
    };
    for (auto &c : cases) {
        EXPECT_EQ(run(c.words), WORD_OK);
        EXPECT_EQ(settings.coding_given, c.given) << (c.words.empty() ? "" : c.words[0]);
    }
}

// The user's shell behind aux (KOBAUX unset or empty) and pty: lines run in the user's
// locale; a line that KOBAUX names, and every other kind, do not.
TEST(UsersLocale, LinesWhoseFarEndRunsInIt) {
    struct {
        const char *name;
        const char *kobaux; // nullptr: unset
        bool runs;
    } cases[] = {
        {"aux", nullptr, true},      {"AUX", nullptr, true},       {"aux", "", true},
        {"aux", "pty:", false},      {"aux", "tcp:h:1", false},    {"aux1", nullptr, false},
        {"pty:", nullptr, true},     {"pty:vim x", "modem:", true}, {"modem:", nullptr, false},
        {"tcp:127.0.0.1:23", nullptr, false}, {"/dev/ttyS0", nullptr, false},
        {"auxx", nullptr, false},
    };
    for (auto &c : cases) {
        if (c.kobaux)
            setenv("KOBAUX", c.kobaux, 1);
        else
            unsetenv("KOBAUX");
        EXPECT_EQ(driver_runs_in_users_locale(c.name), c.runs)
            << c.name << " KOBAUX=" << (c.kobaux ? c.kobaux : "(unset)");
    }
    // Left set, KOBAUX would reach the tests that run after this one in the same process.
    unsetenv("KOBAUX");
}

// LC_ALL before LC_CTYPE before LANG, as the C library takes them; the Japanese locales of
// the system are tested end to end, where they are made.
TEST(UsersLocale, CodingOfTheCharacterSet) {
    struct {
        const char *lc_all, *lc_ctype, *lang;
        uint8_t coding;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, CODING_UTF8},
        {nullptr, "C.UTF-8", "C", CODING_UTF8},
        {nullptr, nullptr, "C.UTF-8", CODING_UTF8},
        {"C", "C.UTF-8", nullptr, CODING_JUNET},
        {"POSIX", nullptr, nullptr, CODING_JUNET},
        {nullptr, nullptr, nullptr, CODING_JUNET},
        {"xx_NONE.UTF-8", nullptr, nullptr, CODING_JUNET}, // not on the system
    };
    const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    // A null entry unsets its variable, which is different from setting it to an empty text.
    auto set = [&](const char *const values[3]) {
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
    };
    // The old values are copied, since the text that getenv returns may be overwritten or freed by
    // a later setenv.
    std::string kept[3];
    const char *before[3];
    for (int i = 0; i < 3; ++i) {
        const char *v = getenv(names[i]);
        kept[i] = v ? v : "";
        // The null is kept apart from an empty value so that a variable that was unset ends up
        // unset again.
        before[i] = v ? kept[i].c_str() : nullptr;
    }
    for (auto &c : cases) {
        const char *values[] = {c.lc_all, c.lc_ctype, c.lang};
        set(values);
        EXPECT_EQ(locale_coding(), c.coding)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    set(before);
}

// Each of these flags is known by its letter alone; what follows in the word is skipped. Autostart
// is on by default, and -zq turns it off just as -z would.
TEST_F(Settings, FlagsIgnoreTheRestOfTheWord) {
    std::vector<std::string> words = {"-axyz", "-b", "-c", "-d", "-o", "-Cx", "-zq"};
    EXPECT_EQ(run(words), WORD_OK);
    EXPECT_TRUE(settings.lf_after_cr && settings.local_echo && settings.upload_cr &&
                settings.upload_no_lf && settings.line_recall && settings.host_colours);
    EXPECT_FALSE(settings.zmodem_autostart);
}

// Case matters here: -c is accepted as a word of its own and leaves the colours off.
TEST_F(Settings, HostColoursOnlyWithCapitalC) {
    struct {
        std::vector<std::string> words;
        word_outcome outcome;
        bool colours;
    } cases[] = {
        {{}, WORD_OK, false}, {{"-C"}, WORD_OK, true}, {{"-e", "-C", "aux"}, WORD_OK, true},
        {{"-c"}, WORD_OK, false},
    };
    for (auto &c : cases) {
        EXPECT_EQ(run(c.words), c.outcome);
        EXPECT_EQ(settings.host_colours, c.colours) << (c.words.empty() ? "" : c.words[0]);
    }
}

} // namespace
