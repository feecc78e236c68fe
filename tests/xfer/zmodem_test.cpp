// ZMODEM's frames, escaping, checks, the watch and the names, without a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "term/codes.h"
#include "xfer/zmodem.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes built(const zm_out &o) { return bytes(o.bytes, o.bytes + o.n); }

// The headers the watch looks for, and one it does not start on, as the peers send them.
const uint8_t NO_FLAGS[4] = {}, RINIT_FLAGS[4] = {0, 0, 0, 0x23};
bytes header(uint8_t format, uint8_t type, const uint8_t hdr[4]) {
    zm_out o;
    zm_put_header(o, format, type, hdr);
    return built(o);
}

// Every event the parser reports for the bytes, in order.
struct fed {
    std::vector<zm_event> events;
    std::vector<uint8_t> types;
    std::vector<bytes> data;
    std::vector<uint8_t> ends;
};
bool operator==(const fed &a, const fed &b) {
    return a.events == b.events && a.types == b.types && a.data == b.data && a.ends == b.ends;
}
// With run 0 one byte at a time (zm_feed), else in pieces of run bytes (zm_feed_run).
fed feed_all(const bytes &in, bool headers_only = false, size_t run = 0) {
    static zm_parser p;
    p.headers_only = headers_only;
    zm_parser_reset(p);
    fed f;
    auto note = [&](zm_event e) {
        f.events.push_back(e);
        if (e == ZM_EV_HEADER) f.types.push_back(p.type);
        if (e == ZM_EV_DATA) {
            f.data.emplace_back(p.data, p.data + p.len);
            f.ends.push_back(p.end);
        }
    };
    if (run == 0) {
        for (uint8_t b : in)
            if (zm_event e = zm_feed(p, b); e != ZM_EV_NONE) note(e);
        return f;
    }
    for (size_t at = 0; at < in.size();) {
        size_t n = std::min(run, in.size() - at);
        while (n > 0) {
            size_t used = 0;
            zm_event e = zm_feed_run(p, in.data() + at, n, &used);
            EXPECT_GT(used, 0u);
            at += used;
            n -= used;
            if (e != ZM_EV_NONE) note(e);
        }
    }
    return f;
}

TEST(ZmodemCheck, KnownValues) {
    const uint8_t text[] = "123456789";
    EXPECT_EQ(zm_crc16_run(0, text, 9), 0x31C3);
    EXPECT_EQ(~zm_crc32_run(0xFFFFFFFFu, text, 9), 0xCBF43926u);
}

// A run gives what its bytes give one at a time, whatever its length and where it starts
// (the run takes eight bytes at a time, then the rest).
TEST(ZmodemCheck, RunAsEachByte) {
    uint8_t data[64];
    for (size_t i = 0; i < sizeof data; i++) data[i] = uint8_t(i * 37 + 11);
    for (size_t from : {0, 1, 3, 7}) {
        for (size_t n = 0; from + n <= sizeof data; n++) {
            uint32_t one = 0xFFFFFFFFu;
            uint16_t one16 = 0;
            for (size_t i = 0; i < n; i++) {
                one = zm_crc32(one, data[from + i]);
                one16 = zm_crc16(one16, data[from + i]);
            }
            EXPECT_EQ(zm_crc32_run(0xFFFFFFFFu, data + from, n), one) << from << "+" << n;
            EXPECT_EQ(zm_crc16_run(0, data + from, n), one16) << from << "+" << n;
        }
    }
    // Bytes with every bit pattern in each place of the eight.
    uint8_t all[256];
    for (int i = 0; i < 256; i++) all[i] = uint8_t(255 - i);
    uint32_t one = 0x12345678u;
    for (uint8_t b : all) one = zm_crc32(one, b);
    EXPECT_EQ(zm_crc32_run(0x12345678u, all, sizeof all), one);
}

// The headers that lrzsz's sz and rz send first, byte for byte.
TEST(ZmodemHeader, HexAsLrzszSendsIt) {
    struct case_rec {
        uint8_t type;
        uint8_t hdr[4];
        const char *line;
    } cases[] = {
        {ZM_RQINIT, {0, 0, 0, 0}, "**\x18" "B00000000000000\r\x8a\x11"},
        {ZM_RINIT, {0, 0, 0, 0x23}, "**\x18" "B0100000023be50\r\x8a\x11"},
        {ZM_FIN, {0, 0, 0, 0}, "**\x18" "B0800000000022d\r\x8a"},
    };
    for (auto &c : cases) {
        zm_out o;
        zm_put_header(o, ZM_HEX, c.type, c.hdr);
        EXPECT_EQ(std::string(o.bytes, o.bytes + o.n), c.line) << int(c.type);
    }
}

TEST(ZmodemEscape, EachByte) {
    struct case_rec {
        uint8_t last, b;
        bytes line;
    } cases[] = {
        {0, 0x18, {0x18, 0x58}}, {0, 0x10, {0x18, 0x50}}, {0, 0x11, {0x18, 0x51}},
        {0, 0x13, {0x18, 0x53}}, {0, 0x90, {0x18, 0xD0}}, {0, 0x91, {0x18, 0xD1}},
        {0, 0x93, {0x18, 0xD3}}, {0, 0x0D, {0x0D}},       {'@', 0x0D, {0x18, 0x4D}},
        {'@', 0x8D, {0x18, 0xCD}}, {0, 'A', {'A'}},       {0, 0x00, {0x00}},
        {0, 0x7F, {0x7F}},       {0, 0xFF, {0xFF}},       {0, 0x98, {0x98}},
    };
    for (auto &c : cases) {
        zm_out o;
        o.last = c.last;
        zm_put_escaped(o, c.b);
        EXPECT_EQ(built(o), c.line) << std::hex << int(c.b) << " after " << int(c.last);
    }
    // With every control character escaped, as a receiver may ask.
    zm_out o;
    o.escape_ctl = true;
    zm_put_escaped(o, 0x01);
    zm_put_escaped(o, 0x81);
    EXPECT_EQ(built(o), (bytes{0x18, 0x41, 0x18, 0xC1}));
}

// Headers of each format come back as they went, with flow-control bytes and noise around.
TEST(ZmodemParser, HeadersOfEachFormat) {
    for (uint8_t format : {ZM_HEX, ZM_BIN16, ZM_BIN32}) {
        for (uint8_t type : {ZM_RQINIT, ZM_RINIT, ZM_ACK, ZM_RPOS, ZM_EOF, ZM_FIN}) {
            uint8_t hdr[4] = {0x18, 0x11, 0x91, type};
            zm_out o;
            const char noise[] = "text ** with pads\r\n";
            for (const char *c = noise; *c; c++) o.bytes[o.n++] = uint8_t(*c);
            zm_put_header(o, format, type, hdr);
            fed f = feed_all(built(o));
            ASSERT_EQ(f.events, std::vector<zm_event>{ZM_EV_HEADER}) << format << int(type);
            EXPECT_EQ(f.types[0], type);
        }
    }
}

// Subpackets of each end and check, behind a header of each format (a hex one ends with CR
// LF and XON, and CRC-16 subpackets follow it), the data all 256 byte values and runs of
// the escaped ones: each comes back whole; the frame ends where ZCRCE or ZCRCW says.
TEST(ZmodemParser, SubpacketsOfEachEndAndCheck) {
    bytes data;
    for (int i = 0; i < 256; i++) data.push_back(uint8_t(i));
    for (int i = 0; i < 64; i++) data.push_back(i % 2 ? 0x18 : 0x11);
    for (uint8_t format : {ZM_HEX, ZM_BIN16, ZM_BIN32}) {
        bool crc32 = format == ZM_BIN32;
        for (uint8_t end : {ZM_CRCE, ZM_CRCG, ZM_CRCQ, ZM_CRCW}) {
            zm_out o;
            uint8_t hdr[4] = {};
            zm_put_header(o, format, ZM_DATA, hdr);
            zm_put_data(o, crc32, data.data(), data.size(), end);
            zm_put_data(o, crc32, data.data(), 10, ZM_CRCE);
            fed f = feed_all(built(o));
            bool goes_on = end == ZM_CRCG || end == ZM_CRCQ;
            std::vector<zm_event> want = {ZM_EV_HEADER, ZM_EV_DATA};
            if (goes_on) want.push_back(ZM_EV_DATA);
            ASSERT_EQ(f.events, want) << format << end;
            EXPECT_EQ(f.data[0], data);
            EXPECT_EQ(f.ends[0], end);
            if (goes_on) {
                EXPECT_EQ(f.data[1], bytes(data.begin(), data.begin() + 10));
            }
        }
    }
}

// Any one byte changed in a header or subpacket: it is never taken with other content.
TEST(ZmodemParser, OneByteWrongIsNeverTaken) {
    std::mt19937 rng(11);
    for (bool crc32 : {false, true}) {
        bytes data(200);
        for (auto &b : data) b = uint8_t(rng());
        zm_out o;
        uint8_t hdr[4] = {1, 2, 3, 4};
        zm_put_header(o, crc32 ? ZM_BIN32 : ZM_BIN16, ZM_DATA, hdr);
        zm_put_data(o, crc32, data.data(), data.size(), ZM_CRCW);
        bytes good = built(o);
        for (size_t i = 0; i < good.size(); i++) {
            for (uint8_t flip : {0x01, 0x40, 0x80}) {
                bytes bad = good;
                bad[i] ^= flip;
                fed f = feed_all(bad);
                size_t d = 0;
                for (zm_event e : f.events) {
                    if (e == ZM_EV_DATA) {
                        EXPECT_EQ(f.data[d++], data) << i;
                    }
                }
                if (!f.types.empty()) {
                    EXPECT_EQ(f.types[0], ZM_DATA) << i;
                }
            }
        }
    }
}

// Bytes fed in runs, split anywhere, come out as they do one at a time: good and damaged
// subpackets, escapes split across pieces, over-long subpackets, cancels, noise.
TEST(ZmodemParser, RunsAsOneByteAtATime) {
    std::mt19937 rng(5);
    std::vector<bytes> streams;
    for (bool crc32 : {false, true}) {
        bytes data(3000);
        for (auto &b : data) b = uint8_t(rng() % 4 ? rng() : 0x18); // many escapes
        zm_out o;
        uint8_t hdr[4] = {};
        zm_put_header(o, crc32 ? ZM_BIN32 : ZM_BIN16, ZM_DATA, hdr);
        zm_put_data(o, crc32, data.data(), 1024, ZM_CRCG);
        zm_put_data(o, crc32, data.data() + 1024, 1024, ZM_CRCQ);
        zm_put_data(o, crc32, data.data() + 2048, 952, ZM_CRCE);
        bytes good = built(o);
        streams.push_back(good);
        for (int k = 0; k < 24; k++) { // a byte changed, dropped or doubled; flow control
            bytes bad = good;
            size_t i = rng() % bad.size();
            if (k % 4 == 0) bad[i] ^= uint8_t(1 << (rng() % 8));
            else if (k % 4 == 1) bad.erase(bad.begin() + long(i));
            else if (k % 4 == 2) bad.insert(bad.begin() + long(i), bad[i]);
            else bad.insert(bad.begin() + long(i), k % 8 == 3 ? 0x11 : 0x93);
            streams.push_back(bad);
        }
        bytes cancel = good;
        cancel.insert(cancel.begin() + 700, 5, 0x18);
        streams.push_back(cancel);
    }
    bytes long_one; // a subpacket longer than any taken
    {
        zm_out o;
        uint8_t hdr[4] = {};
        zm_put_header(o, ZM_BIN32, ZM_DATA, hdr);
        long_one = built(o);
        long_one.insert(long_one.end(), ZM_MAX_DATA + 100, 'x');
        streams.push_back(long_one);
    }
    bytes noise(5000);
    for (auto &b : noise) b = uint8_t(rng());
    streams.push_back(noise);
    for (const bytes &s : streams) {
        fed one = feed_all(s);
        for (size_t run : {size_t(1), size_t(2), size_t(7), size_t(1024), s.size()}) {
            EXPECT_TRUE(feed_all(s, false, run) == one) << "run " << run;
        }
    }
}

// Data put in a frame at once is the frame of the bytes put one at a time, whatever came
// before a CR and with or without every control character escaped.
TEST(ZmodemEscape, DataAsEachByte) {
    std::mt19937 rng(8);
    bytes data(2000);
    for (auto &b : data) {
        uint32_t r = rng();
        b = r % 5 == 0 ? '@' : r % 5 == 1 ? uint8_t(0x0D | (r & 0x80)) : uint8_t(r >> 8);
    }
    for (bool ctl : {false, true}) {
        for (uint8_t last : {uint8_t(0), uint8_t('@')}) {
            zm_out at_once, each;
            at_once.escape_ctl = each.escape_ctl = ctl;
            at_once.last = each.last = last;
            zm_put_data(at_once, true, data.data(), data.size(), ZM_CRCW);
            for (uint8_t b : data) zm_put_escaped(each, b);
            bytes head(each.bytes, each.bytes + each.n);
            bytes all = built(at_once);
            ASSERT_GE(all.size(), head.size());
            EXPECT_EQ(bytes(all.begin(), all.begin() + long(head.size())), head)
                << "ctl " << ctl << " last " << int(last);
        }
    }
}

TEST(ZmodemParser, FiveCanCancel) {
    struct case_rec {
        bytes line;
        bool cancels;
    } cases[] = {
        {bytes(5, 0x18), true},
        {bytes(4, 0x18), false},
        {{0x18, 0x18, 0x18, 0x18, 'x', 0x18}, false},
        {{'a', 0x18, 0x18, 0x18, 0x18, 0x18, 8, 8}, true},
    };
    for (auto &c : cases) {
        fed f = feed_all(c.line);
        bool cancelled = !f.events.empty() && f.events.back() == ZM_EV_CANCEL;
        EXPECT_EQ(cancelled, c.cancels);
    }
}

// The main loop's watch: only a whole valid ZRQINIT or ZRINIT starts anything.
TEST(ZmodemWatch, OnlyAWholeValidHeaderStarts) {
    bytes rq = header(ZM_HEX, ZM_RQINIT, NO_FLAGS), ri = header(ZM_HEX, ZM_RINIT, RINIT_FLAGS);
    bytes file = header(ZM_BIN32, ZM_FILE, NO_FLAGS), bad = rq;
    bad[10] = '1'; // a digit changed: the check fails
    std::string text = "see **this** and ** B00000000000000 or *\x18" "B0000";
    struct case_rec {
        bytes before;
        bytes header;
        int type;
    } cases[] = {
        {bytes(text.begin(), text.end()), {}, -1},
        {bytes(text.begin(), text.end()), rq, ZM_RQINIT},
        {{'r', 'z', '\r'}, rq, ZM_RQINIT},
        {{}, ri, ZM_RINIT},
        {{'x'}, file, -1},
        {{'x'}, bad, -1},
    };
    for (auto &c : cases) {
        bytes all = c.before;
        all.insert(all.end(), c.header.begin(), c.header.end());
        all.push_back('y');
        // In one block, and split at every place into two.
        for (size_t split = 0; split <= all.size(); split++) {
            zm_watch w;
            zm_watch_reset(w);
            size_t from = 99, at = 99;
            uint8_t hdr[4];
            int type = zm_watch_block(w, all.data(), split, &from, &at, hdr);
            size_t base = 0;
            if (type < 0) {
                type = zm_watch_block(w, all.data() + split, all.size() - split, &from, &at, hdr);
                base = split;
            }
            ASSERT_EQ(type, c.type) << "split " << split;
            if (type < 0) continue;
            size_t header_end = c.before.size() + c.header.size();
            // The hex header's CR LF XON trail it; the watch reports it at its check.
            EXPECT_LE(base + at, header_end);
            EXPECT_GE(base + at, header_end - 3);
            EXPECT_EQ(base + from, base ? std::max(base, c.before.size()) : c.before.size());
        }
    }
}

// The watch skips what cannot start a header; it must find what a parser fed every byte
// finds, at the same places, and leave the same state for the next block. Texts of ZPADs
// (with and without the top bit), ZDLEs (also CANs), format letters, digits and whole or
// cut headers, in blocks of every size.
TEST(ZmodemWatch, SkipsAsFeedingEveryByteWould) {
    const bytes headers[] = {
        header(ZM_HEX, ZM_RQINIT, NO_FLAGS), header(ZM_HEX, ZM_RINIT, RINIT_FLAGS),
        header(ZM_BIN32, ZM_FILE, NO_FLAGS), header(ZM_BIN16, ZM_RINIT, RINIT_FLAGS)};
    const bytes pieces[] = {{'*'}, {0xAA}, {0x18}, {'*', '*'}, {'B'}, {'A'}, {'C'}, {'0'},
                            {'x'}, {'\r'}, {'*', 0x18}, {0xAA, 0x18, 'B'}, {0x18, 0x18}};
    std::mt19937 rng(24);
    int found = 0;
    for (int round = 0; round < 400; round++) {
        bytes all;
        while (all.size() < 600) {
            if (rng() % 8 == 0) {
                const bytes &h = headers[rng() % 4];
                // Whole, or cut short, or with one byte changed.
                size_t len = rng() % 3 ? h.size() : rng() % h.size();
                bytes part(h.begin(), h.begin() + long(len));
                if (!part.empty() && rng() % 5 == 0) part[rng() % part.size()] ^= 0x01;
                all.insert(all.end(), part.begin(), part.end());
            } else {
                const bytes &p = pieces[rng() % (sizeof pieces / sizeof pieces[0])];
                all.insert(all.end(), p.begin(), p.end());
            }
        }
        size_t block = 1 + rng() % 64;
        zm_watch w, ref;
        zm_watch_reset(w);
        zm_watch_reset(ref);
        for (size_t b0 = 0; b0 < all.size(); b0 += block) {
            size_t n = std::min(block, all.size() - b0);
            size_t start = 0;
            while (start < n) {
                uint64_t block_start = ref.p.count;
                int want = -1;
                size_t want_at = n - start, want_from = 0;
                for (size_t i = start; i < n; i++) {
                    zm_event e = zm_feed(ref.p, all[b0 + i]);
                    if (e == ZM_EV_HEADER && (ref.p.type == ZM_RQINIT || ref.p.type == ZM_RINIT)) {
                        want = ref.p.type;
                        want_at = i + 1 - start;
                        want_from = ref.p.start > block_start ? size_t(ref.p.start - block_start)
                                                              : 0;
                        break;
                    }
                }
                size_t from = 99, at = 99;
                uint8_t hdr[4];
                int type = zm_watch_block(w, all.data() + b0 + start, n - start, &from, &at, hdr);
                ASSERT_EQ(type, want) << "round " << round << " block at " << b0 + start;
                if (type < 0) {
                    // The next block goes on from the same state.
                    ASSERT_EQ(w.p.state, ref.p.state) << "round " << round << " at " << b0;
                    ASSERT_EQ(w.p.count, ref.p.count) << "round " << round << " at " << b0;
                    if (w.p.state != 0) {
                        ASSERT_EQ(w.p.start, ref.p.start) << "round " << round;
                    }
                    break;
                }
                found++;
                EXPECT_EQ(at, want_at);
                EXPECT_EQ(from, want_from);
                EXPECT_EQ(0, memcmp(hdr, ref.p.hdr, 4));
                start += at;
                zm_watch_reset(w);
                zm_watch_reset(ref);
            }
        }
    }
    // The texts hold headers that start, too.
    EXPECT_GT(found, 400);
}

TEST(ZmodemNames, SafeName) {
    std::string long_kana;
    while (long_kana.size() < 300) long_kana += "あ";
    struct case_rec {
        std::string in;
        bool ok;
        std::string out;
    } cases[] = {
        {"plain.txt", true, "plain.txt"},
        {"../x", true, "x"},
        {"/etc/passwd", true, "passwd"},
        {"a/b", true, "b"},
        {"dir\\win.txt", true, "win.txt"},
        {"-rf", true, "_rf"},
        {".bashrc", true, "_bashrc"},
        {"a\x01" "b\x1b[2Jc\x7f", true, "a_b_[2Jc_"},
        {"..", false, ""},
        {".", false, ""},
        {"", false, ""},
        {"dir/", false, ""},
        {std::string(300, 'x'), true, std::string(ZM_NAME_MAX, 'x')},
        // cut where a character begins: 66 kana of 3 bytes fit in 200
        {long_kana, true, long_kana.substr(0, 198)},
        {"ほげ.txt", true, "ほげ.txt"},
    };
    for (auto &c : cases) {
        char buf[512];
        snprintf(buf, sizeof buf, "%s", c.in.c_str());
        EXPECT_EQ(zm_safe_name(buf), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(std::string(buf), c.out) << c.in;
        }
    }
}

TEST(ZmodemNames, KeepBoth) {
    struct case_rec {
        const char *in;
        int k;
        const char *out;
    } cases[] = {
        {"a.txt", 1, "a.1.txt"}, {"a", 2, "a.2"}, {"_profile", 1, "_profile.1"},
        {"x.tar.gz", 3, "x.tar.3.gz"}, {"ほげ.txt", 1, "ほげ.1.txt"},
    };
    for (auto &c : cases) {
        char out[64];
        zm_keep_both_name(c.in, c.k, out, sizeof out);
        EXPECT_STREQ(out, c.out);
    }
}

// ほげ.txt in each coding system's bytes, to UTF-8 and back; bytes that mean nothing in
// the coding system become '_'.
TEST(ZmodemNames, EachCodingSystem) {
    struct case_rec {
        uint8_t coding;
        std::string line;
    } cases[] = {
        {CODING_JUNET, "\x1b$B$[$2\x1b(B.txt"},
        {CODING_EUC, "\xa4\xdb\xa4\xb2.txt"},
        {CODING_SJIS, "\x82\xd9\x82\xb0.txt"},
        {CODING_UTF8, "ほげ.txt"},
    };
    for (auto &c : cases) {
        char out[64];
        zm_name_from_line(reinterpret_cast<const uint8_t *>(c.line.data()), c.line.size(),
                          c.coding, out, sizeof out);
        EXPECT_STREQ(out, "ほげ.txt") << int(c.coding);
        char back[64];
        ASSERT_TRUE(zm_name_to_line("ほげ.txt", c.coding, back, sizeof back));
        EXPECT_EQ(std::string(back), c.line) << int(c.coding);
    }
    char out[64];
    const uint8_t broken[] = {'a', 0xFF, 'b'};
    zm_name_from_line(broken, 3, CODING_UTF8, out, sizeof out);
    EXPECT_STREQ(out, "a_b");
    zm_name_from_line(broken, 3, CODING_EUC, out, sizeof out);
    EXPECT_STREQ(out, "a_b");
}

} // namespace
