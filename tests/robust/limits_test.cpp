// The limits that guard buffers where the form was ours to choose: a long capture name and a
// charge of five digits in the status field, long prompts, a KOBMSG too long for the date
// name's buffer, and long names at every prompt. On the real PC-9801 console
// (nothing outside the status field may change) and in kob itself.
#include "tests/robust/robust.h"

#include "app/app.h"
#include "app/settings.h"
#include "platform/machine/machine.h"
#include "platform/pc98/pc98.h"
#include "term/keyboard.h"
#include "term/term.h"
#include "xfer/xfer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

class OnTheConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool ready = term_init();
        ASSERT_TRUE(ready);
        settings_defaults();
        pc98_key_flush();
        std::memset(pc98_text_code, 0x5A, sizeof pc98_text_code);
        std::memset(pc98_text_attr, 0x5A, sizeof pc98_text_attr);
    }
    // True when every byte outside the status field (screen columns 40 to 79 of row 0) is
    // still the pattern SetUp wrote.
    static bool outside_untouched() {
        for (int i = 0; i < PC98_PLANE_BYTES; ++i) {
            bool field = i >= 80 && i < PC98_ROW_BYTES;
            if (!field && (pc98_text_code[i] != 0x5A || pc98_text_attr[i] != 0x5A)) return false;
        }
        return true;
    }
    static std::string field() {
        std::string s;
        for (int c = 40; c < 80; ++c)
            s += char(pc98_text_code[c * 2]);
        return s;
    }
};

TEST_F(OnTheConsole, LongCaptureNamesAndWideChargesStayInTheStatusField) {
    const char *names[] = {"abcdefghijkl", "abcdefghijklm",
                           "a-capture-name-of-seventy-nine-"
                           "characters-that-no-field-could-"
                           "ever-hold-at-all!"};
    for (int16_t charge : {int16_t(9999), int16_t(10000), int16_t(32767), int16_t(-32768)}) {
        for (const char *name : names) {
            ASSERT_LT(std::strlen(name), size_t(NAME_BUFFER)); // the longest is 79
            SetUp();
            carrier_seen = true;
            call_clock.charge = charge;
            capture_on = true;
            std::snprintf(capture_name, sizeof capture_name, "%s", name);
            keypad_mode = true;
            status_draw();
            EXPECT_TRUE(outside_untouched()) << charge << " " << name;
            // The name's first twelve characters in its brackets, at the field's end.
            EXPECT_EQ(field().substr(26), std::string("[").append(name, 0, 12).append("]"))
                << charge << " " << name;
        }
    }
    capture_on = false;
    capture_name[0] = 0;
    carrier_seen = false;
    call_clock = call_clock_rec{};
    keypad_mode = false;
}

void type(const char *text) {
    for (const char *p = text; *p; ++p) {
        host_key k;
        k.kind = *p == '\r' ? HK_ENTER : HK_CHAR;
        k.value = uint8_t(*p);
        ASSERT_TRUE(machine_key(k));
    }
}

TEST_F(OnTheConsole, LongPromptsStayInTheStatusField) {
    struct {
        size_t prompt;
        const char *answer; // of the keys typed: 14 letters, then CR
    } cases[] = {
        // Every prompt takes the answer; the field shows the end of what passes its columns.
        {30, "yyyyyyyyyyyyyy"}, {37, "yyyyyyyyyyyyyy"}, {38, "yyyyyyyyyyyyyy"},
        {39, "yyyyyyyyyyyyyy"}, {40, "yyyyyyyyyyyyyy"}, {41, "yyyyyyyyyyyyyy"},
        {79, "yyyyyyyyyyyyyy"},
    };
    for (auto &c : cases) {
        SetUp();
        char buffer[NAME_BUFFER];
        std::memset(buffer, 'p', c.prompt);
        buffer[c.prompt] = 0;
        type("yyyyyyyyyyyyyy\r");
        status_prompt(0, buffer);
        EXPECT_STREQ(buffer, c.answer) << c.prompt;
        EXPECT_TRUE(outside_untouched()) << c.prompt;
        EXPECT_FALSE(key_available()) << c.prompt; // every key was read
    }
}

// kob on a line that stays quiet, the banner drawn.
void start_quiet(kob_session &k, const std::vector<std::string> &env = {}) {
    k.start({"pty:exec sleep 1000"}, env);
    ASSERT_EQ(k.vram_until([](const vram_image &v) { return v.cursor_row == 20; }).cursor_row, 20);
}

// F2 twice, and the mark back off: every key typed before has been acted on.
void settle(const kob_session &k) {
    for (uint8_t mark : {0xDB, 0x20}) {
        k.keys("F2");
        auto shown = [&](const vram_image &v) { return uint8_t(v.status()[2]) == mark; };
        ASSERT_TRUE(shown(k.vram_until(shown)));
    }
}

bool bell_rang(const kob_session &k) {
    return tmux_query(k, "#{window_bell_flag}") == "1";
}

// Capture files anywhere under a folder.
int msg_files(const std::string &dir) {
    std::system(("find " + sh_quote(dir) + " -name '*.msg' > " + sh_quote(dir + "/found")).c_str());
    std::string found = read_file(dir + "/found");
    return int(std::count(found.begin(), found.end(), '\n'));
}

// SHIFT+F5 with KOBMSG naming a folder whose name, with the separator and the date name,
// fits the 80-byte name buffer or does not. The folders exist, so that only the length
// decides; a name that does not fit rings the bell and captures nothing.
TEST(Limits, KobmsgLongerThanTheDateNameBufferFailsAsAFailedOpen) {
    struct {
        size_t length; // of KOBMSG
        bool slash;    // KOBMSG ends in '/'
        bool captures;
    } cases[] = {{68, false, true},
                 {69, false, false},
                 {69, true, true},
                 {70, true, false},
                 {300, false, false}};
    for (auto &c : cases) {
        kob_session k;
        size_t folder = c.length - (c.slash ? 1 : 0);
        std::string dir = k.dir;
        while (dir.size() < folder) {
            size_t n = std::min<size_t>(folder - dir.size(), 60) - 1;
            dir.append("/").append(n, 'd');
            mkdir(dir.c_str(), 0755);
        }
        std::string kobmsg = dir + (c.slash ? "/" : "");
        ASSERT_EQ(kobmsg.size(), c.length);
        start_quiet(k, {"KOBMSG=" + kobmsg});
        k.keys("S-F5");
        settle(k);
        vram_image v = k.vram();
        EXPECT_EQ(status_of(v)[26], c.captures ? '[' : ' ') << c.length;
        EXPECT_EQ(bell_rang(k), !c.captures) << c.length;
        EXPECT_EQ(msg_files(k.dir), c.captures ? 1 : 0) << c.length;
        k.keys("F1");
        EXPECT_EQ(k.exit_status(), 0) << c.length;
    }
}

// Long names at every prompt: each takes the whole name, and the commands go on with it.
TEST(Limits, LongNamesAtEveryPrompt) {
    kob_session k;
    start_quiet(k);
    std::string name(60, 'n');
    // F5: the capture runs, its name cut to twelve in the field.
    k.keys("F5");
    k.literal(name);
    k.keys("Enter");
    settle(k);
    EXPECT_EQ(status_of(k.vram()).substr(26), "[" + name.substr(0, 12) + "]");
    EXPECT_TRUE(file_exists(k.path(name)));
    EXPECT_FALSE(bell_rang(k));
    // F5 again stops it; F5 with the same name asks "; add? y/n: " after a bell: 72
    // columns, of which the field shows the end, and y starts the capture again.
    k.keys("F5");
    k.keys("F5");
    k.literal(name);
    k.keys("Enter");
    std::string question = name + "; add? y/n: ";
    std::string shown = "<" + question.substr(question.size() - 37) + "| ";
    vram_image v = k.vram_until([&](const vram_image &v) { return v.status() == shown; });
    EXPECT_EQ(status_of(v), shown);
    EXPECT_EQ(v.row_codes(0).substr(0, 40), std::string(40, '\0'));
    EXPECT_TRUE(bell_rang(k));
    k.keys("y Enter");
    settle(k);
    EXPECT_EQ(status_of(k.vram()).substr(26), "[" + name.substr(0, 12) + "]");
    k.keys("F5");
    settle(k);
    EXPECT_EQ(status_of(k.vram())[26], ' ');
    // F6: a file that does not exist: nothing is sent.
    std::string missing(60, 'm');
    k.keys("F6");
    k.literal(missing);
    k.keys("Enter");
    settle(k);
    // F7: not found.
    k.keys("F7");
    k.literal(missing);
    k.keys("Enter");
    EXPECT_TRUE(k.shows("Could not found the file"));
    // F4: the file is made; ESC ends each wait for a sender.
    std::string received(59, 'r');
    k.keys("F4");
    k.literal(received);
    k.keys("Enter");
    EXPECT_TRUE(k.shows("Receiving file: " + received));
    EXPECT_TRUE(wait_until([&] {
        k.keys("Escape");
        return k.text().find("timeout") != std::string::npos;
    }));
    EXPECT_TRUE(file_exists(k.path(received)));
    k.keys("F1");
    EXPECT_EQ(k.exit_status(), 0);
}

} // namespace
