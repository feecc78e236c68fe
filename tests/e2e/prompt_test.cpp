// File names at the status field's prompt, as a user types them in tmux: a long path is
// taken whole, the field shows its end, and the key that does not fit rings at once.
#include "tests/robust/robust.h"

#include <sys/stat.h>

namespace {

bool bell_rang(const kob_session &k) {
    return tmux_query(k, "#{window_bell_flag}") == "1";
}

// The status field as the user's terminal shows it: the last 40 columns of the top row.
std::string field_shown(const kob_session &k) {
    std::string pane = k.text();
    std::string top = pane.substr(0, pane.find('\n'));
    top.resize(80, ' ');
    return top.substr(40);
}

bool field_shows(const kob_session &k, const std::string &want) {
    return wait_until([&] { return field_shown(k) == want; });
}

std::string padded(const std::string &s) {
    return s + std::string(40 - s.size(), ' ');
}

TEST(Prompt, ALongNameIsTakenWholeAndItsEndShows) {
    on_tcp_line t{{}};
    // 71 bytes, relative to kob's folder.
    std::string folder = "a_folder_whose_name_is_long_enough";
    std::string name = folder + "/and_a_file_name_that_is_long_too.txt";
    ASSERT_EQ(name.size(), 71u);
    ASSERT_EQ(mkdir(t.k.path(folder).c_str(), 0755), 0);
    {
        std::ofstream f(t.k.path(name));
        f << "sent from a long name\n";
    }
    t.k.keys("F6");
    ASSERT_TRUE(field_shows(t.k, padded("Upload: | ")));
    t.k.literal(name.substr(0, 30));
    EXPECT_TRUE(field_shows(t.k, "Upload: " + name.substr(0, 30) + "| "));
    t.k.literal(name.substr(30));
    EXPECT_TRUE(field_shows(t.k, "<" + name.substr(name.size() - 37) + "| ")) << field_shown(t.k);
    t.k.keys("Enter");
    EXPECT_EQ(t.peer.read_data(22), "sent from a long name\n");
    EXPECT_FALSE(bell_rang(t.k));
    t.end();
}

TEST(Prompt, TheFirstKeyThatDoesNotFitRings) {
    on_tcp_line t{{}};
    std::string name(79, 'n');
    t.k.keys("F5");
    ASSERT_TRUE(field_shows(t.k, padded("Down: | ")));
    t.k.literal(name);
    ASSERT_TRUE(field_shows(t.k, "<" + name.substr(0, 37) + "| "));
    EXPECT_FALSE(bell_rang(t.k));
    t.k.literal("x");
    EXPECT_TRUE(wait_until([&] { return bell_rang(t.k); }));
    EXPECT_EQ(field_shown(t.k), "<" + name.substr(0, 37) + "| ");
    // BS frees a byte: the next key is taken.
    t.k.keys("BSpace");
    t.k.literal("z");
    EXPECT_TRUE(field_shows(t.k, "<" + name.substr(0, 36) + "z| "));
    t.k.keys("C-g");
    // The status line is back.
    EXPECT_TRUE(wait_until([&] { return field_shown(t.k).rfind("   [j](", 0) == 0; }))
        << field_shown(t.k);
    t.end();
}

} // namespace
