// The file-name prompt in the status field.
#include <gtest/gtest.h>

#include <cstring>

#include "term/keyboard.h"
#include "tests/xfer/fake_world.h"
#include "xfer/xfer.h"

namespace {

std::string ask(const char *prompt, const std::vector<uint16_t> &keys, bool typed = false) {
    world_reset();
    world_keys(keys);
    char buffer[NAME_BUFFER];
    strcpy(buffer, prompt);
    if (typed)
        status_prompt_typed(0, buffer);
    else
        status_prompt(0, buffer);
    EXPECT_EQ(world.field, std::string(40, ' ')) << "the field is blank on return";
    EXPECT_TRUE(world.keys.empty()) << "the prompt ended early";
    return buffer;
}

// Meant for ASCII text: where char is signed, a byte 0xE0 would widen to the key code 0xFFE0.
std::vector<uint16_t> chars(const std::string &s, uint16_t end = 0x0D) {
    std::vector<uint16_t> k(s.begin(), s.end());
    k.push_back(end);
    return k;
}

struct prompt_case {
    const char *name;
    const char *prompt;
    std::vector<uint16_t> keys;
    std::string answer;
};

TEST(StatusPrompt, Answers) {
    const uint16_t BS = 0x08, DEL = 0x7F, ESC = 0x1B, TAB = 0x09, G = 0x07;
    std::vector<prompt_case> cases = {
        {"CR at once", "Down: ", {0x0D}, ""},
        {"typing and BS", "Down: ", {'a', 'b', 'c', BS, 'd', 0x0D}, "abd"},
        {"DEL erases too", "Down: ", {'a', 'b', DEL, 0x0D}, "a"},
        {"BS at the prompt does nothing", "Down: ", {BS, BS, 'x', 0x0D}, "x"},
        {"CTRL+G abandons", "Down: ", {'a', 'b', G}, ""},
        {"ESC and TAB are ignored", "Down: ", {'a', ESC, TAB, 'b', 0x0D}, "ab"},
        {"command keys and high bytes are ignored", "Xrecv: ",
         {'a', 0xFFAF, 0xFFFF, 0x00E0, 0x0A, 'b', 0x0D}, "ab"},
        {"a 38-column prompt takes an answer too", "0123456789012345678901234567890123456:",
         {'y', 'y', 0x0D}, "yy"},
    };
    for (auto &c : cases)
        EXPECT_EQ(ask(c.prompt, c.keys), c.answer) << c.name;
}

// The typed-text prompt (Zsend) takes typed text beyond ASCII as it came, shows each of its
// bytes as '?', and BS takes back a run of it whole; the other prompts drop it.
TEST(StatusPrompt, TypedTextOnlyWhereAsked) {
    const uint16_t BS = 0x08, T = KEY_TEXT;
    // ほ in EUC-JP is A4 DB, げ A4 B2.
    std::vector<uint16_t> hoge = {T | 0xA4, T | 0xDB, T | 0xA4, T | 0xB2};
    auto with = [&](std::vector<uint16_t> before, std::vector<uint16_t> after) {
        before.insert(before.end(), hoge.begin(), hoge.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    struct {
        const char *name;
        std::vector<uint16_t> keys;
        bool typed;
        std::string answer, field;
    } cases[] = {
        {"taken", with({'a'}, {'.', 't', 0x0D}), true, "a\xA4\xDB\xA4\xB2.t",
         "Zsend: a????.t| "},
        {"BS takes the run back", with({'a'}, {BS, 'b', 0x0D}), true, "ab", "Zsend: ab| "},
        {"then BS a byte", with({'a'}, {BS, BS, 0x0D}), true, "", "Zsend: | "},
        {"dropped elsewhere", with({'a'}, {'b', 0x0D}), false, "ab", "Zsend: ab| "},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask("Zsend: ", c.keys, c.typed), c.answer);
        ASSERT_GE(world.fields.size(), 2u);
        std::string field = world.fields[world.fields.size() - 2];
        EXPECT_EQ(field.substr(0, c.field.size()), c.field);
    }
}

// Every prompt takes an answer of the answer buffer's 79 bytes; the first key that does not
// fit rings the bell, and so does each one after it, until BS frees a byte.
TEST(StatusPrompt, AnswersFillTheBufferAndTheFirstRefusedKeyRings) {
    const size_t MAX = NAME_BUFFER - 1;
    std::string full(MAX, 'n');
    for (const char *prompt : {"Down: ", "Upload: ", "Xsend: ", "Xrecv: "}) {
        SCOPED_TRACE(prompt);
        EXPECT_EQ(ask(prompt, chars(full)), full);
        EXPECT_EQ(world.bells, 0);
        EXPECT_EQ(ask(prompt, chars(full + "x")), full);
        EXPECT_EQ(world.bells, 1);
        EXPECT_EQ(ask(prompt, chars(full + "xyz")), full);
        EXPECT_EQ(world.bells, 3);
        EXPECT_EQ(ask(prompt, chars(full + "x\bz")), std::string(MAX - 1, 'n') + "z");
        EXPECT_EQ(world.bells, 1);
    }
}

// The field shows the end of the prompt and the answer, the cursor mark after it; a line
// longer than the 38 columns before the mark starts with '<'.
TEST(StatusPrompt, TheFieldShowsTheEndOfALongName) {
    struct {
        const char *prompt;
        std::string typed, field;
    } cases[] = {
        {"Down: ", std::string(32, 'a'), "Down: " + std::string(32, 'a') + "| "},
        {"Down: ", std::string(32, 'a') + "b", "<wn: " + std::string(32, 'a') + "b| "},
        {"Upload: ", "/tmp/dir/" + std::string(40, 'x') + "/name.txt",
         "<" + std::string(28, 'x') + "/name.txt| "},
        {"Upload: ", std::string(31, 'a') + "\b", "Upload: " + std::string(30, 'a') + "| "},
        {"Xrecv: ", "", "Xrecv: | " + std::string(31, ' ')},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.field);
        ask(c.prompt, chars(c.typed));
        ASSERT_GE(world.fields.size(), 2u);
        EXPECT_EQ(world.fields[world.fields.size() - 2], c.field);
    }
}

TEST(StatusPrompt, DrawsPromptAnswerAndMark) {
    ask("Down: ", {'a', 'b', 'c', 0x08, 'd', 0x0D});
    // The field just before CR: the prompt, the answer and the cursor mark over the old c.
    std::string before_cr = world.fields[world.fields.size() - 2];
    // The columns add up to 40: 6 of prompt, 3 of answer, the mark and 30 blanks.
    EXPECT_EQ(before_cr, "Down: abd| " + std::string(29, ' '));
    EXPECT_EQ(world.fields[1].substr(0, 6), "Down: ");
}

TEST(StatusPrompt, LongQuestionShowsItsEndAndTakesTheAnswer) {
    // The add? question for a name of 79 characters: 91 columns, of which the field shows
    // the end, the question itself included.
    std::string name(NAME_BUFFER - 1, 'f');
    std::string question = name + "; add? y/n: ";
    char buffer[NAME_BUFFER + 16];
    strcpy(buffer, question.c_str());
    world_reset();
    world_keys({'y', 0x0D});
    status_prompt(0, buffer);
    EXPECT_STREQ(buffer, "y");
    ASSERT_GE(world.fields.size(), 3u);
    EXPECT_EQ(world.fields[1], "<" + question.substr(question.size() - 37) + "| ");
    EXPECT_EQ(world.fields[2], "<" + question.substr(question.size() - 36) + "y| ");
    for (auto &f : world.fields)
        EXPECT_EQ(f.size(), 40u) << "nothing outside the field";
}

} // namespace
