// The file-name prompt in the status field.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/xfer/fake_world.h"
#include "xfer/xfer.h"

namespace {

// The buffer works both ways: the prompt goes in and status_prompt leaves the answer in its place,
// so the prompt and its NUL must fit in NAME_BUFFER. The last key given must be the one that ends
// the prompt, since a key left over fails the check on world.keys.
std::string ask(const char *prompt, const std::vector<uint16_t> &keys) {
    world_reset();
    world_keys(keys);
    char buffer[NAME_BUFFER];
    strcpy(buffer, prompt);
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
        {"38-column prompt takes nothing", "0123456789012345678901234567890123456:",
         {'y', 'y', 0x0D}, ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(ask(c.prompt, c.keys), c.answer) << c.name;
}

// Each limit comes to 38 of the field's 40 columns: 6 + 32 for "Down: ", 8 + 30 for "Upload: ".
TEST(StatusPrompt, ColumnsAfterEachPrompt) {
    struct {
        const char *prompt;
        size_t room;
    } limits[] = {{"Down: ", 32}, {"Upload: ", 30}, {"Xsend: ", 31}, {"Xrecv: ", 31}};
    std::string many(40, 'n');
    for (auto &l : limits) {
        EXPECT_EQ(ask(l.prompt, chars(many)), std::string(l.room, 'n')) << l.prompt;
        // BS frees one column for one more character.
        auto keys = chars(many + "\b" + "z");
        // After "Down: " the first 32 n are kept and 8 dropped; BS removes the 32nd and z takes
        // its column, which gives 31 n and z.
        EXPECT_EQ(ask(l.prompt, keys), std::string(l.room - 1, 'n') + "z") << l.prompt;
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

TEST(StatusPrompt, LongQuestionStaysInsideTheField) {
    // The add? question for a name of 32 characters: 44 columns, cut at the field's edge.
    std::string name(32, 'f');
    std::string question = name + "; add? y/n: ";
    // At 32 + 12 = 44 columns the prompt leaves no room for typing, so the y is not taken.
    EXPECT_EQ(ask(question.c_str(), {'y', 0x0D}), "");
    bool shown = false;
    for (auto &f : world.fields)
        shown |= f == question.substr(0, 40);
    EXPECT_TRUE(shown);
}

} // namespace
