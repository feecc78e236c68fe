// The transcript viewer in the pane: after 10 and after 200 scrolled lines.
#include "tests/app/line_peer.h"
#include "tests/e2e/session.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

std::string numbered(int i, int width) {
    char b[16];
    snprintf(b, sizeof b, "L%0*d", width, i);
    return b;
}

struct viewer {
    line_peer peer;
    kob_session k;
    int width;
    // Clears the screen from the host and sends lines 1 to n, each ended by CR LF.
    viewer(int n, int w) : width(w) {
        k.start({peer.name()});
        EXPECT_TRUE(peer.accept_line());
        std::string s = "\x1b[2J";
        for (int i = 1; i <= n; ++i) s += numbered(i, w) + "\r\n";
        peer.send_bytes(s);
        EXPECT_TRUE(k.vram_until([&](const vram_image &v) { return v.row_text(23) == numbered(n, w); }).ok());
    }
    // Waits until the region shows lines first, first+1, ... (row 24 blank past `last`).
    vram_image shows_from(int first, int last) {
        auto ok = [&](const vram_image &v) {
            for (int r = 1; r <= 24; ++r) {
                int n = first + r - 1;
                if (v.row_text(r) != (n <= last ? numbered(n, width) : "")) return false;
            }
            return true;
        };
        vram_image v = k.vram_until(ok);
        EXPECT_TRUE(ok(v)) << "row 1: " << v.row_text(1) << ", expected " << numbered(first, width);
        return v;
    }
    void press(const char *key, int times) {
        for (int i = 0; i < times; ++i) k.keys(key);
    }
};

TEST(Viewer, AfterTenScrolledLines) {
    viewer t(33, 2); // lines 1 to 10 have scrolled off; 11 to 33 are on the screen
    vram_image before = t.shows_from(11, 33);
    t.k.keys("F8");
    for (int i = 1; i <= 10; ++i) {
        t.k.keys("k");
        t.shows_from(11 - i, 33);
    }
    t.press("K", 3); // nothing older: the screen stays
    t.k.keys("F3");  // an ignored key, then a probe that the keys were all taken
    t.k.keys("j");
    t.shows_from(2, 33);
    t.press("j", 12); // forward to the newest lines, and no further
    t.shows_from(11, 33);
    t.k.keys("k");
    t.shows_from(10, 33);
    t.k.keys("q");
    vram_image after = t.k.vram_until([&](const vram_image &v) { return v.area() == before.area(); });
    EXPECT_EQ(after.area(), before.area());
    EXPECT_EQ(after.cursor_row, before.cursor_row);
    // The host's text goes on where it stood; the status line was not touched.
    t.peer.send_bytes("next\r\n");
    vram_image v = t.k.vram_until([](const vram_image &v) { return v.row_text(23) == "next"; });
    EXPECT_EQ(v.row_text(22), "L33");
    EXPECT_EQ(v.status().substr(3, 3), "[j]");
    t.k.keys("F1");
    EXPECT_EQ(t.k.exit_status(), 0);
}

TEST(Viewer, AfterTwoHundredScrolledLinesAtMost95Older) {
    viewer t(200, 3); // 177 lines scrolled off; 178 to 200 on the screen
    vram_image before = t.shows_from(178, 200);
    t.k.keys("F8");
    // 120 slots less the 24 copies of the screen and the empty slot: 95 older lines.
    for (int done = 0; done < 100; done += 10) {
        t.press("k", 10);
        int shown = std::min(done + 10, 95);
        t.shows_from(178 - shown, 200);
    }
    t.shows_from(83, 200);
    t.k.keys("Escape");
    vram_image after = t.k.vram_until([&](const vram_image &v) { return v.area() == before.area(); });
    EXPECT_EQ(after.area(), before.area());
    t.k.keys("F1");
    EXPECT_EQ(t.k.exit_status(), 0);
}

} // namespace
