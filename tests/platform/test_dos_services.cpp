// The clock, the environment, the command interpreter and character devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos/dos.h"
#include "platform/driver/driver.h"
#include "line_peer.h"
#include "temp_dir.h"

TEST(DosClock, FrozenClockAndLocalTime) {
    dos_clock_freeze(857433600); // 1997-03-04 00:00:00 UTC, a Tuesday
    EXPECT_EQ(dos_time(), 857433600);
    setenv("TZ", "UTC0", 1);
    // The C library may keep the zone it has already worked out, so each change of TZ is followed
    // by tzset.
    tzset();
    struct tm t = {};
    ASSERT_TRUE(dos_localtime(dos_time(), &t));
    EXPECT_EQ(t.tm_year, 97);
    EXPECT_EQ(t.tm_mon, 2);
    EXPECT_EQ(t.tm_mday, 4);
    EXPECT_EQ(t.tm_wday, 2);
    // Two days back from Tuesday midnight is Sunday midnight, and one second less falls on
    // Saturday.
    ASSERT_TRUE(dos_localtime(857433600 - 2 * 86400 - 1, &t)); // Saturday 23:59:59
    EXPECT_EQ(t.tm_wday, 6);
    EXPECT_EQ(t.tm_hour, 23);
    // POSIX counts the offset westwards, so JST-9 is nine hours ahead of UTC and midnight there
    // reads as 9.
    setenv("TZ", "JST-9", 1);
    tzset();
    ASSERT_TRUE(dos_localtime(857433600, &t));
    EXPECT_EQ(t.tm_hour, 9);
    dos_clock_thaw();
    int32_t now = int32_t(std::time(nullptr));
    EXPECT_LE(std::abs(dos_time() - now), 2);
}

TEST(DosEnvironment, VariablesAsSet) {
    setenv("KOB_TEST_VARIABLE", "value", 1);
    EXPECT_STREQ(dos_getenv("KOB_TEST_VARIABLE"), "value");
    unsetenv("KOB_TEST_VARIABLE");
    EXPECT_EQ(dos_getenv("KOB_TEST_VARIABLE"), nullptr);
}

TEST(DosSystem, RunsTheLineThroughTheInterpreter) {
    temp_dir dir;
    unsetenv("COMSPEC");
    EXPECT_EQ(dos_system("exit 3"), 3);
    // $$ is the interpreter's own process, so it dies of SIGTERM, number 15, and the result is 128
    // + 15 = 143, the way shells report it.
    EXPECT_EQ(dos_system("kill -TERM $$"), 128 + 15);
    std::string out = dir.file("out");
    EXPECT_EQ(dos_system(("echo ran > '" + out + "'").c_str()), 0);
    EXPECT_EQ(file_bytes(out), "ran\n");

    // COMSPEC names the interpreter; it gets -c and the line.
    std::string interp = dir.file("interp");
    // The script records its first two arguments with a bar between them. "-c|vf.exe a b" then
    // proves that the whole line came as one argument, not split at its spaces.
    write_file(interp, "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > '" + out + "'\nexit 5\n");
    chmod(interp.c_str(), 0755);
    setenv("COMSPEC", interp.c_str(), 1);
    EXPECT_EQ(dos_system("vf.exe a b"), 5);
    EXPECT_EQ(file_bytes(out), "-c|vf.exe a b");
    setenv("COMSPEC", dir.file("none").c_str(), 1);
    // An interpreter that cannot be started gives -1, which no exit code can be mistaken for.
    EXPECT_EQ(dos_system("exit 0"), -1);
    unsetenv("COMSPEC");
}

TEST(DosDevice, TheDriverAnswersTheControlRecord) {
    // The test never accepts the connection: the kernel completes it for a listening socket, and
    // that is enough for the open and for the carrier.
    tcp_listener peer = listen_loopback();
    std::string name = "tcp:127.0.0.1:" + std::to_string(peer.port);
    int h = dos_open(name.c_str(), 2);
    ASSERT_GE(h, 5);

    uint8_t rec[10] = {};
    put_word(rec, DRV_CONTROL_REQUEST);
    uint16_t got = 0;
    ASSERT_TRUE(dos_ioctl_read(h, rec, 10, &got));
    EXPECT_EQ(got, 10);
    // The answer holds a far pointer at byte 2 and a segment at byte 6. The pointer leads to
    // DRV_ENTRIES words, each the offset of one driver entry, to be called in that segment.
    const uint8_t *table = far_span(get_far(rec + 2), DRV_ENTRIES * 2);
    ASSERT_NE(table, nullptr);
    uint16_t seg = get_word(rec + 6);
    EXPECT_GE(seg, FAR_CODE_SEGMENT);
    // Starts the log empty, so that the call of entry e is found at calls[e].
    drv_calls_clear();
    for (int e = 0; e < DRV_ENTRIES; ++e) far_call(far_ptr{get_word(table + 2 * e), seg}, {0});
    ASSERT_EQ(drv_calls.count, uint32_t(DRV_ENTRIES));
    for (int e = 0; e < DRV_ENTRIES; ++e) EXPECT_EQ(drv_calls.calls[e].entry, e);
    EXPECT_EQ(drv_calls.calls[DRV_ENTRY_STATUS].result & DRV_STATUS_CARRIER, DRV_STATUS_CARRIER);

    uint8_t wrong[10] = {0x99};
    EXPECT_FALSE(dos_ioctl_read(h, wrong, 10, &got));
    // Puts the request back into the record, which held the earlier answer, so that the length of
    // 9 is the only thing wrong with the next call.
    put_word(rec, DRV_CONTROL_REQUEST);
    EXPECT_FALSE(dos_ioctl_read(h, rec, 9, &got));
    EXPECT_FALSE(dos_ioctl_read(h + 1, rec, 10, &got));
    EXPECT_EQ(dos_open(name.c_str(), 3), -1);
    dos_close(h);
    EXPECT_FALSE(dos_ioctl_read(h, rec, 10, &got));

    drv_calls_clear();
    far_call(far_ptr{get_word(table + 2 * DRV_ENTRY_STATUS), seg}, {0});
    EXPECT_EQ(drv_calls.calls[0].entry, 0xFF); // the closed line's entries are gone
    close_listener(peer);
}
