// The call clock on a clock the test sets: unit lengths, the charge, the call log record.
#include "app/app.h"
#include "app/settings.h"
#include "comm/comm.h"
#include "platform/dos/dos.h"
#include "tests/app/line_peer.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Plays calls on a frozen DOS clock and checks what the call clock makes of them: the deadline and
// charge in call_clock, and the bytes of the log file. The fixture opens one tcp: line for the
// whole suite, while settings, call_clock, carrier_seen and a scratch directory are set anew
// before each test. A call runs as freeze, carrier on, call_clock_start, refreshes, carrier off,
// call_clock_stop; the time must be frozen before each step that reads it. Expected times are
// built as local time, so they hold only in the zone that the suite sets.
int32_t local_time(int year, int mon, int day, int h, int m, int s) {
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so March 1997 is stored as 97 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    // A negative value lets mktime work out from the zone whether summer time applies.
    t.tm_isdst = -1;
    return int32_t(mktime(&t));
}

// Binary mode keeps the CR LF pairs as they are in the file. A file that cannot be opened gives an
// empty string, which matches no expected log.
std::string file_bytes(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

const char *const HEADER = "  Date     Begin    End     Total    Charge\r\n"
                           "--------  ------- -------  -------  --------\r\n";

class CallClock : public ::testing::Test {
  protected:
    static line_peer *peer;

    static void SetUpTestSuite() {
        // The sign in TZ is the POSIX one: JST-9 lies nine hours ahead of UTC, with no summer
        // time. It must be set before the first local_time, or the limits at 8:00 and 23:00 would
        // fall elsewhere.
        setenv("TZ", "JST-9", 1);
        tzset();
        peer = new line_peer;
        // Static, so that the pointer handed to comm_open stays valid after this function returns.
        static std::string name = peer->name();
        ASSERT_TRUE(comm_open(name.c_str(), 1024, 1024));
        // The peer has been listening since its constructor, so the connection made by comm_open
        // waits in its queue and one thread can do both ends in turn.
        ASSERT_TRUE(peer->accept_line());
    }
    static void TearDownTestSuite() {
        comm_close();
        delete peer;
        peer = nullptr;
    }
    void SetUp() override {
        settings_defaults();
        // mkdtemp writes the final name over the X letters, so it needs a writable array. The new
        // directory holds no log yet, which is why a test's first record comes with the header.
        char tmpl[] = "/tmp/kob_clock_XXXXXX";
        dir = mkdtemp(tmpl);
        log = dir + "/kob.log";
        // The setting is a bare pointer; log is a member so that the text lives as long as the
        // test. It has to follow settings_defaults, which sets this field too.
        settings.log_file_name = log.c_str();
        call_clock = call_clock_rec{};
        carrier_seen = false;
        peer->read_bytes(0, 50);
    }
    void TearDown() override {
        dos_clock_thaw();
        // rmdir removes only an empty directory, so the log goes first.
        std::remove(log.c_str());
        rmdir(dir.c_str());
    }

    // A call from begin to end, refreshed every `step` seconds (none when step is 0).
    void call(int32_t begin, int32_t end, int32_t step) {
        dos_clock_freeze(begin);
        carrier_seen = true;
        call_clock_start();
        // Refreshes stay strictly before end. Units are added only by refreshes, so step 0 leaves
        // the charge at the first unit however long the call is.
        if (step > 0)
            for (int32_t t = begin + step; t < end; t += step) {
                dos_clock_freeze(t);
                call_clock_refresh();
            }
        dos_clock_freeze(end);
        carrier_seen = false;
        call_clock_stop();
    }

    std::string dir, log;
};
line_peer *CallClock::peer;

// The clock is read inside a line hold: Xoff and Xon around it on a serial port, nothing on
// a line the system buffers (the refresh would type CTRL+S and CTRL+Q into a remote program).
TEST_F(CallClock, ClockIsReadInsideALineHold) {
    int32_t t = local_time(1997, 3, 14, 12, 0, 0);
    dos_clock_freeze(t);
    EXPECT_EQ(clock_read(), t);
    // Two bytes are asked for and none should come, so this waits out the default timeout of 20000
    // ms before it returns the empty string.
    EXPECT_EQ(peer->read_bytes(2), "") << "tcp: is never held";

    // The suite's line gives way to a pseudo-terminal here and is opened again at the end, because
    // the tests that follow use it.
    comm_close();
    char tmpl[] = "/tmp/kob_locks_XXXXXX";
    std::string locks = mkdtemp(tmpl);
    setenv("KOB_LOCK_DIR", locks.c_str(), 1);
    int master = -1, port = -1;
    ASSERT_EQ(openpty(&master, &port, nullptr, nullptr, nullptr), 0);
    char name[PATH_MAX];
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    ASSERT_TRUE(comm_open(name, 1024, 1024));
    EXPECT_EQ(clock_read(), t);
    // Zero-filled, and the reads leave the last byte alone, so the result is a terminated string
    // for EXPECT_STREQ.
    char got[8] = {};
    pollfd p{master, POLLIN, 0};
    ssize_t n = 0;
    // The two bytes may come in separate reads, so the loop goes on until both are there or 5
    // seconds pass without one.
    while (n < 2 && poll(&p, 1, 5000) > 0) {
        ssize_t r = read(master, got + n, sizeof got - 1 - size_t(n));
        if (r <= 0) break;
        n += r;
    }
    EXPECT_STREQ(got, "\x13\x11") << "a serial port is held";
    comm_close();
    close(master);
    close(port);
    unsetenv("KOB_LOCK_DIR");
    rmdir(locks.c_str());
    // The suite's line again.
    static std::string tcp = peer->name();
    ASSERT_TRUE(comm_open(tcp.c_str(), 1024, 1024));
    // The new connection is already queued at the listener. The old one is closed first because
    // accept_line overwrites conn, and its descriptor would be lost.
    peer->hang_up();
    ASSERT_TRUE(peer->accept_line());
}

// A unit's length depends only on its start: 180 s on a weekday from 8:00 until before 23:00,
// otherwise 240 s. A unit begun at 22:59:59 still lasts 180 s, though nearly all of it lies in the
// night. The 17th is a Monday, back at the day length.
TEST_F(CallClock, UnitLengthByTheLocalTimeOfItsStart) {
    struct {
        int day, h, m, s; // March 1997: the 14th a Friday, the 15th a Saturday, the 16th a Sunday
        int32_t length;
    } cases[] = {
        {14, 14, 0, 0, 180},  {14, 22, 59, 30, 180}, {14, 22, 59, 59, 180}, {14, 23, 0, 0, 240},
        {14, 7, 59, 59, 240}, {14, 8, 0, 0, 180},    {14, 0, 0, 0, 240},    {15, 12, 0, 0, 240},
        {16, 15, 0, 0, 240},  {17, 8, 0, 0, 180},
    };
    for (auto &c : cases) {
        int32_t t = local_time(1997, 3, c.day, c.h, c.m, c.s);
        charge_next_deadline(t);
        EXPECT_EQ(call_clock.charge_deadline - t, c.length)
            << c.day << " " << c.h << ":" << c.m << ":" << c.s;
    }
}

// A refresh charges only when the time is past the deadline: with a 180 s unit, second 180 still
// shows 10 and second 181 shows 20. The next deadline is 360, not 361, so late refreshes do not
// stretch the units. In the long pause, second 1000 lies past the deadlines 180, 360, 540, 720 and
// 900; five refreshes add 10 each, and the sixth finds 1080 and adds nothing.
TEST_F(CallClock, OneUnitPerRefreshTheNextFromTheOldDeadline) {
    struct {
        const char *what;
        int32_t begin;
        std::vector<int32_t> refresh_at; // seconds after the begin
        std::vector<int16_t> charge;     // after each refresh
    } cases[] = {
        {"weekday afternoon", local_time(1997, 3, 14, 14, 0, 0), {180, 181, 360, 361},
         {10, 20, 20, 30}},
        {"Sunday afternoon", local_time(1997, 3, 16, 15, 0, 0), {181, 240, 241}, {10, 10, 20}},
        // The day unit of 22:59:30 ends at 23:02:30; the night unit from there lasts 240 s.
        {"into the night", local_time(1997, 3, 14, 22, 59, 30), {181, 420, 421}, {20, 20, 30}},
        // Missed units come one per refresh until the deadline has caught up.
        {"after a long pause", local_time(1997, 3, 14, 14, 0, 0),
         {1000, 1000, 1000, 1000, 1000, 1000}, {20, 30, 40, 50, 60, 60}},
    };
    for (auto &c : cases) {
        // No case ends with call_clock_stop, so the charge and deadline of the one before must be
        // cleared here.
        call_clock = call_clock_rec{};
        dos_clock_freeze(c.begin);
        carrier_seen = true;
        call_clock_start();
        EXPECT_EQ(call_clock.charge, 10) << c.what;
        for (size_t i = 0; i < c.refresh_at.size(); ++i) {
            dos_clock_freeze(c.begin + c.refresh_at[i]);
            call_clock_refresh();
            EXPECT_EQ(call_clock.clock_now, c.begin + c.refresh_at[i]) << c.what;
            EXPECT_EQ(call_clock.charge, c.charge[i]) << c.what << " refresh " << i;
        }
    }
}

// SetUp zeroed the record, so a clock_now of 0 shows that the refresh left it alone.
TEST_F(CallClock, RefreshDoesNothingWithoutCarrier) {
    dos_clock_freeze(local_time(1997, 3, 14, 14, 0, 0));
    carrier_seen = false;
    call_clock_refresh();
    EXPECT_EQ(call_clock.clock_now, 0);
    EXPECT_EQ(call_clock.charge, 0);
    EXPECT_EQ(peer->read_bytes(0, 200), ""); // not even the clock was read
}

// The example call starts at 22:58:10 with 10. Its deadlines are 23:01:10 (day unit), then
// 23:05:10 and 23:09:10 (night units); the refreshes after them bring 20, 30 and 40. The date is
// that of the begin, also past midnight, and the year is counted from 1900, so 2001 prints as 101.
TEST_F(CallClock, RecordsOfTheLog) {
    struct {
        const char *what;
        int32_t begin, end, step;
        const char *record;
    } cases[] = {
        {"the example call", local_time(1997, 3, 14, 22, 58, 10), local_time(1997, 3, 14, 23, 9, 40),
         10, "97/03/14  (22:58)-(23:09)  [00:11]  {\\  40}\r\n"},
        {"shorter than a unit", local_time(1997, 3, 14, 14, 0, 0), local_time(1997, 3, 14, 14, 2, 59),
         10, "97/03/14  (14:00)-(14:02)  [00:02]  {\\  10}\r\n"},
        {"past midnight", local_time(1997, 3, 14, 23, 55, 0), local_time(1997, 3, 15, 0, 5, 0), 10,
         "97/03/14  (23:55)-(00:05)  [00:10]  {\\  30}\r\n"},
        {"seconds dropped", local_time(1997, 3, 14, 10, 0, 0), local_time(1997, 3, 14, 13, 5, 59),
         0, "97/03/14  (10:00)-(13:05)  [03:05]  {\\  10}\r\n"},
        {"a later century", local_time(2001, 1, 2, 9, 0, 0), local_time(2001, 1, 2, 9, 1, 0), 0,
         "101/01/02  (09:00)-(09:01)  [00:01]  {\\  10}\r\n"},
    };
    for (auto &c : cases) {
        std::remove(log.c_str());
        call(c.begin, c.end, c.step);
        EXPECT_EQ(file_bytes(log), std::string(HEADER) + c.record) << c.what;
        // Stopping clears the charge and leaves the deadline at the end time.
        EXPECT_EQ(call_clock.charge, 0) << c.what;
        EXPECT_EQ(call_clock.charge_deadline, c.end) << c.what;
    }
}

TEST_F(CallClock, HeaderOnlyWhenTheFileIsNew) {
    int32_t t = local_time(1997, 3, 14, 14, 0, 0);
    call(t, t + 60, 0);
    call(t + 120, t + 180, 0);
    std::string two = std::string(HEADER) + "97/03/14  (14:00)-(14:01)  [00:01]  {\\  10}\r\n" +
                      "97/03/14  (14:02)-(14:03)  [00:01]  {\\  10}\r\n";
    EXPECT_EQ(file_bytes(log), two);
    std::remove(log.c_str());
    call(t + 240, t + 300, 0);
    EXPECT_EQ(file_bytes(log), std::string(HEADER) + "97/03/14  (14:04)-(14:05)  [00:01]  {\\  10}\r\n");
}

// Stopping must clear the charge even when no record can be written; otherwise the next call would
// start on top of this one's units.
TEST_F(CallClock, LogThatCannotBeOpenedLosesTheRecordSilently) {
    std::string missing = dir + "/no/such/dir/kob.log";
    settings.log_file_name = missing.c_str();
    int32_t t = local_time(1997, 3, 14, 14, 0, 0);
    call(t, t + 600, 10);
    EXPECT_FALSE(dos_file_exists(missing.c_str()));
    EXPECT_EQ(call_clock.charge, 0);
    // The next call is charged afresh.
    dos_clock_freeze(t + 700);
    carrier_seen = true;
    call_clock_start();
    EXPECT_EQ(call_clock.charge, 10);
}

} // namespace

namespace {

// A log that is a named pipe: without a reader the record is lost as for any log that
// cannot be opened, and the call ends without waiting; with one, the record goes to it.
TEST_F(CallClock, LogIntoAPipeNeedsItsReader) {
    std::string pipe = dir + "/log.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    settings.log_file_name = pipe.c_str();
    int32_t t = local_time(1997, 3, 14, 14, 0, 0);
    call(t, t + 60, 0);
    // Opened only after the first call, which has to find no reader. O_NONBLOCK lets the open
    // return although nothing has the pipe open for writing.
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    char buf[256];
    EXPECT_LE(read(reader, buf, sizeof buf), 0) << "no record without a reader";
    call(t + 120, t + 180, 0);
    ssize_t n = read(reader, buf, sizeof buf);
    // The pipe exists before the call, so no header is expected, only the record. The length falls
    // back to 0 when the read fails.
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)),
              "97/03/14  (14:02)-(14:03)  [00:01]  {\\  10}\r\n");
    close(reader);
    std::remove(pipe.c_str());
}

} // namespace
