// XMODEM sender and receiver against a scripted peer; the clock moves a second whenever the
// line is quiet, so timeouts cost no real time.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/xfer/fake_world.h"
#include "tests/xfer/pipe_writer.h"
#include "xfer/xfer.h"

namespace {

const uint8_t SOH = 0x01, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;

std::vector<uint8_t> data_of(uint8_t seed) {
    std::vector<uint8_t> d(128);
    for (int i = 0; i < 128; i++)
        d[size_t(i)] = uint8_t(seed * 31 + i * 7);
    return d;
}

class Xmodem : public ::testing::Test {
  protected:
    std::string file;
    void SetUp() override {
        world_reset();
        std::string dir = std::string(KOB_BINARY_DIR) + "/xfer_scratch/xmodem_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file = dir + "/f.bin";
    }
    void write_file(const std::vector<uint8_t> &bytes) {
        FILE *f = fopen(file.c_str(), "wb");
        if (!bytes.empty())
            fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::vector<uint8_t> file_bytes() {
        std::vector<uint8_t> v;
        FILE *f = fopen(file.c_str(), "rb");
        int c;
        while (f && (c = fgetc(f)) != EOF)
            v.push_back(uint8_t(c));
        if (f)
            fclose(f);
        return v;
    }
    // Runs the receiver with the packets the scripted sender answers in turn.
    bool receive(const std::vector<std::vector<uint8_t>> &answers) {
        for (auto &a : answers)
            world_reply(a);
        dos_stream *s = dos_fopen(file.c_str(), "wb");
        bool ok = xmodem_receive(s);
        dos_fclose(s);
        return ok;
    }
    size_t count_sent(uint8_t b) { return size_t(std::count(world.sent.begin(), world.sent.end(), b)); }
};

// --- the sender ---

TEST_F(Xmodem, SendEmptyFileIsEotAlone) {
    write_file({});
    world.rx = {NAK};
    EXPECT_TRUE(xmodem_send_file(file.c_str()));
    EXPECT_EQ(world.sent, std::vector<uint8_t>{EOT});
    EXPECT_NE(world.shown.find("Done: 0 blocks, Error: 0 blocks  \r"), std::string::npos);
    EXPECT_NE(world.shown.find("File transfer terminated"), std::string::npos);
}

TEST_F(Xmodem, Send130BytesIsTwoBlocksPaddedWithZeros) {
    std::vector<uint8_t> bytes(130);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i + 1);
    write_file(bytes);
    world.rx = {'x', NAK}; // bytes before the NAK are passed over
    world_reply({ACK});
    world_reply({ACK});
    EXPECT_TRUE(xmodem_send_file(file.c_str()));
    auto first = xm_block(1, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 128));
    auto second = xm_block(2, {129, 130});
    std::vector<uint8_t> want = first;
    want.insert(want.end(), second.begin(), second.end());
    want.push_back(EOT);
    EXPECT_EQ(world.sent, want);
}

TEST_F(Xmodem, SenderRepeatsABlockForEveryOtherAnswer) {
    write_file(std::vector<uint8_t>(200, 'a'));
    world.rx = {NAK};
    for (int i = 0; i < 10; i++)
        world_reply({i % 2 ? NAK : uint8_t('?')});
    world_reply({ACK});
    world_reply({ACK});
    dos_stream *s = dos_fopen(file.c_str(), "rb");
    EXPECT_TRUE(xmodem_send(s));
    dos_fclose(s);
    EXPECT_EQ(world.sent.size(), 12 * 132 + 1u);
    EXPECT_NE(world.shown.find("Done: 1 blocks, Error: 10 blocks  \r"), std::string::npos);
}

TEST_F(Xmodem, SenderFailures) {
    struct {
        const char *name;
        std::deque<uint8_t> start;
        std::vector<uint8_t> answer; // to the first block; empty: none
        std::vector<uint16_t> keys;
        const char *message;
    } cases[] = {
        {"no receiver", {}, {}, {}, "No carrier"},
        {"abort key at the start", {}, {}, {'a', 0x03}, "No carrier"},
        {"cancel at the start", {'z', CAN}, {}, {}, "Cancelled by peer"},
        {"cancel as the answer", {NAK}, {CAN}, {}, "Cancelled by peer"},
        {"no answer", {NAK}, {}, {}, "Timeout"},
    };
    for (auto &c : cases) {
        world_reset();
        write_file({1, 2, 3});
        world.rx = c.start;
        if (!c.answer.empty())
            world_reply(c.answer);
        world_keys(c.keys);
        EXPECT_FALSE(xmodem_send_file(file.c_str())) << c.name;
        EXPECT_NE(world.shown.find(std::string("\r\n") + c.message + "\r\n"), std::string::npos)
            << c.name << ": " << world.shown;
        EXPECT_EQ(world.shown.find("terminated"), std::string::npos) << c.name;
    }
}

// What comes right after the start NAK is dropped before the first block: more start NAKs
// cost no repeated block, and a cancel among them ends the send before anything goes.
TEST_F(Xmodem, WhatComesRightAfterTheStartNakIsDropped) {
    write_file({1, 2, 3});
    world.rx = {NAK, NAK, NAK};
    world_reply({ACK});
    EXPECT_TRUE(xmodem_send_file(file.c_str())) << world.shown;
    EXPECT_EQ(world.sent.size(), 132 + 1u);
    EXPECT_NE(world.shown.find("Done: 1 blocks, Error: 0 blocks  \r"), std::string::npos)
        << world.shown;

    world_reset();
    write_file({1, 2, 3});
    world.rx = {NAK, NAK, CAN};
    EXPECT_FALSE(xmodem_send_file(file.c_str()));
    EXPECT_TRUE(world.sent.empty());
    EXPECT_NE(world.shown.find("\r\nCancelled by peer\r\n"), std::string::npos) << world.shown;
}

// A receiver started before F7 sent its first NAK while the name was typed; the next one
// comes up to a minute later and still starts the transfer.
TEST_F(Xmodem, SenderWaitsAMinuteForTheStartNak) {
    write_file({1, 2, 3});
    int32_t start = world.clock;
    EXPECT_FALSE(xmodem_send_file(file.c_str()));
    EXPECT_NE(world.shown.find("\r\nNo carrier\r\n"), std::string::npos);
    EXPECT_GE(world.clock - start, 60);
    EXPECT_LE(world.clock - start, 61);
}

// A receiver that flushes its input after its start NAK can lose the first block when it
// is slow to flush; it sends its next start NAK 14 s later (lrzsz's rx), and the block goes
// again. Later answers come sooner, within the sender's answer wait.
TEST_F(Xmodem, TheFirstBlockLostToTheReceiversFlushGoesAgain) {
    write_file(std::vector<uint8_t>(200, 'b'));
    world.rx = {NAK};
    world_reply({NAK}, 14); // block 1 lost: the next start NAK
    world_reply({ACK});
    world_reply({NAK}, 6); // block 2 lost behind the ACK's flush
    world_reply({ACK});
    EXPECT_TRUE(xmodem_send_file(file.c_str())) << world.shown;
    EXPECT_EQ(world.sent.size(), 4 * 132 + 1u);
    EXPECT_NE(world.shown.find("Done: 2 blocks, Error: 2 blocks  \r"), std::string::npos)
        << world.shown;
}

// An abort key ends each wait at once, also while the peer keeps sending stray bytes.
TEST_F(Xmodem, AbortKeyWhileThePeerKeepsSending) {
    const std::vector<uint8_t> stray(20000, 'y');
    struct {
        const char *name;
        bool nak_first; // the stray bytes answer the first block, not the start
        const char *message;
    } cases[] = {
        {"start wait", false, "No carrier"},
        {"answer wait", true, "Timeout"},
    };
    for (auto &c : cases) {
        world_reset();
        write_file({1, 2, 3});
        if (c.nak_first) {
            world.rx = {NAK};
            world_reply(stray);
        } else {
            world.rx.assign(stray.begin(), stray.end());
        }
        world_keys({0x1B});
        world.keys_after = 100;
        EXPECT_FALSE(xmodem_send_file(file.c_str())) << c.name;
        EXPECT_NE(world.shown.find(std::string("\r\n") + c.message + "\r\n"), std::string::npos)
            << c.name;
        EXPECT_LE(world.taken, 102u) << c.name;
        EXPECT_LE(world.sent.size(), 102u * 132) << c.name << ": blocks sent again";
    }
    // The purge ends at an abort key too.
    world_reset();
    world.rx.assign(stray.begin(), stray.end());
    world_keys({0x07});
    world.keys_after = 100;
    purge_rx();
    EXPECT_EQ(world.taken, 100u);
}

TEST_F(Xmodem, SendCommandPromptsAndRingsOnFailure) {
    world_text_keys("/no/such/file");
    xmodem_send_command();
    EXPECT_EQ(world.shown, "Could not found the file\r\n");
    EXPECT_EQ(world.bells, 1);
    world_reset();
    world_text_keys("");
    xmodem_send_command();
    EXPECT_EQ(world.shown, "");
    EXPECT_EQ(world.bells, 0);
}

// --- the receiver ---

TEST_F(Xmodem, ReceiveThreeBlocksThenEot) {
    EXPECT_TRUE(receive({xm_block(1, data_of(1)), xm_block(2, data_of(2)), xm_block(3, data_of(3)),
                         {EOT}}));
    auto got = file_bytes();
    ASSERT_EQ(got.size(), 384u);
    EXPECT_TRUE(std::equal(got.begin() + 256, got.end(), data_of(3).begin()));
    EXPECT_EQ(world.sent, (std::vector<uint8_t>{NAK, ACK, ACK, ACK, ACK}));
}

TEST_F(Xmodem, BlocksHeldAtAFailureAreNotWritten) {
    // 9 blocks, then the sender falls silent: the first 8 are on the disk, the ninth is not.
    std::vector<std::vector<uint8_t>> answers;
    for (int i = 1; i <= 9; i++)
        answers.push_back(xm_block(uint8_t(i), data_of(uint8_t(i))));
    EXPECT_FALSE(receive(answers));
    EXPECT_NE(world.shown.find("\r\ntimeout\r\n"), std::string::npos);
    EXPECT_EQ(file_bytes().size(), 1024u);
    // The next receive starts with an empty buffer.
    world_reset();
    EXPECT_TRUE(receive({xm_block(1, data_of(7)), {EOT}}));
    EXPECT_EQ(file_bytes(), data_of(7));
}

// A sender that goes away (its carrier drops) ends the transfer at once with "No carrier",
// not after the minute and more of its timeouts; every block taken stays in the file, the
// held ones included. The sender's waits end the same way.
TEST_F(Xmodem, ALostCarrierEndsEitherDirectionAtOnce) {
    int32_t start = world.clock;
    world.carrier_until_sent = 4; // NAK and three ACKs
    EXPECT_FALSE(receive({xm_block(1, data_of(1)), xm_block(2, data_of(2)), xm_block(3, data_of(3))}));
    EXPECT_NE(world.shown.find("\r\nNo carrier\r\n"), std::string::npos) << world.shown;
    EXPECT_LT(world.clock - start, 5) << "no timeout was waited out";
    auto got = file_bytes();
    ASSERT_EQ(got.size(), 384u);
    EXPECT_TRUE(std::equal(got.begin() + 256, got.end(), data_of(3).begin()));
    EXPECT_EQ(count_sent(NAK), 1u);

    world_reset();
    start = world.clock;
    write_file(std::vector<uint8_t>(300, 'x'));
    world.rx = {NAK};
    world_reply({ACK});
    world.carrier_until_sent = 2 * 132; // the second block goes out, and no answer comes
    EXPECT_FALSE(xmodem_send_file(file.c_str()));
    EXPECT_NE(world.shown.find("\r\nNo carrier\r\n"), std::string::npos) << world.shown;
    EXPECT_LT(world.clock - start, 5);
    EXPECT_EQ(world.sent.size(), 2u * 132);
}

TEST_F(Xmodem, RepeatedAndBadPackets) {
    auto good1 = xm_block(1, data_of(1));
    EXPECT_TRUE(receive({
        good1,
        good1,                                // its ACK was lost: acknowledged, not stored
        xm_block(2, data_of(2), 1),           // complement wrong
        xm_block(2, data_of(2), 0, 1),        // checksum wrong
        xm_block(3, data_of(3)),              // out of order
        xm_block(1, data_of(9)),              // number and complement of the last block, other data
        xm_block(2, data_of(2)),
        {EOT},
    }));
    auto got = file_bytes();
    ASSERT_EQ(got.size(), 256u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 128, data_of(1).begin()));
    EXPECT_TRUE(std::equal(got.begin() + 128, got.end(), data_of(2).begin()));
    EXPECT_EQ(world.sent,
              (std::vector<uint8_t>{NAK, ACK, ACK, NAK, NAK, NAK, NAK, ACK, ACK}));
    EXPECT_NE(world.shown.find("Done: 1 blocks, Error: 4 blocks  \r"), std::string::npos);
}

TEST_F(Xmodem, FirstBlockNumberedZeroIsTakenForARepeat) {
    EXPECT_TRUE(receive({xm_block(0, data_of(0)), xm_block(1, data_of(1)), {EOT}}));
    EXPECT_EQ(file_bytes(), data_of(1));
    EXPECT_EQ(world.sent, (std::vector<uint8_t>{NAK, ACK, ACK, ACK}));
}

TEST_F(Xmodem, ShortPacketIsRejectedAfterTheLineIsQuiet) {
    auto cut = xm_block(1, data_of(1));
    cut.resize(100);
    EXPECT_TRUE(receive({cut, xm_block(1, data_of(1)), {EOT}}));
    EXPECT_EQ(file_bytes(), data_of(1));
    EXPECT_EQ(world.sent, (std::vector<uint8_t>{NAK, NAK, ACK, ACK}));
}

TEST_F(Xmodem, TenRejectedPacketsEndTheTransfer) {
    std::vector<std::vector<uint8_t>> answers(10, xm_block(1, data_of(1), 0, 1));
    EXPECT_FALSE(receive(answers));
    EXPECT_NE(world.shown.find("\r\nToo many retries\r\n"), std::string::npos);
    EXPECT_EQ(count_sent(NAK), 11u); // the start, then one for each rejected packet
}

TEST_F(Xmodem, NoSenderMeansEightNaksThenTimeout) {
    int32_t start = world.clock;
    EXPECT_FALSE(receive({}));
    EXPECT_EQ(world.sent, std::vector<uint8_t>(8, NAK));
    EXPECT_NE(world.shown.find("\r\ntimeout\r\n"), std::string::npos);
    // Eight waits of 10 s (each 10 to 11 s) and seven purges of a quiet second.
    EXPECT_GE(world.clock - start, 8 * 10 + 7);
    EXPECT_LE(world.clock - start, 8 * 11 + 7 * 2 + 2);
}

TEST_F(Xmodem, HeaderMissingAfterSohIsTimeout) {
    EXPECT_FALSE(receive({{SOH}}));
    EXPECT_NE(world.shown.find("\r\nTimeout\r\n"), std::string::npos);
}

TEST_F(Xmodem, ReceiveFileEmptiesAnExistingFile) {
    write_file(std::vector<uint8_t>(500, 'o'));
    world_reply({EOT});
    EXPECT_TRUE(xmodem_recv_file(file.c_str()));
    EXPECT_EQ(file_bytes().size(), 0u);
    EXPECT_EQ(world.shown.rfind("Receiving file: ", 0), 0u);
}

} // namespace

namespace {

// --- a file that is a pipe ---

TEST_F(Xmodem, PipeWithoutItsOtherEndCannotBeFound) {
    pipe_writer pipe(file);
    EXPECT_FALSE(xmodem_send_file(file.c_str())) << "no writer";
    EXPECT_FALSE(xmodem_recv_file(file.c_str())) << "no reader";
    EXPECT_EQ(world.shown, "Could not found the file\r\nCould not found the file\r\n");
    EXPECT_TRUE(world.sent.empty());
}

TEST_F(Xmodem, SendFromAPipeFillsEachBlockWhileTheWriterPauses) {
    pipe_writer pipe(file);
    pipe.start({std::string(100, 'a'), std::string(100, 'b')}, 300, true);
    world.rx = {NAK};
    world_reply({ACK});
    world_reply({ACK});
    EXPECT_TRUE(xmodem_send_file(file.c_str()));
    std::vector<uint8_t> first(100, 'a'), second(72, 'b');
    first.insert(first.end(), 28, 'b');
    auto want = xm_block(1, first);
    auto block2 = xm_block(2, second);
    want.insert(want.end(), block2.begin(), block2.end());
    want.push_back(EOT);
    EXPECT_EQ(world.sent, want);
}

TEST_F(Xmodem, AbortKeyEndsASendWhoseWriterStopped) {
    pipe_writer pipe(file);
    pipe.start({"ten bytes."}, 0, false); // never writes again, never closes
    world.rx = {NAK};
    world_late_keys({'a', 0x1B}, 50);
    EXPECT_FALSE(xmodem_send_file(file.c_str()));
    EXPECT_NE(world.shown.find("\r\nTimeout\r\n"), std::string::npos) << world.shown;
    EXPECT_TRUE(world.sent.empty()) << "no block of a file that has not come";
    EXPECT_TRUE(world.keys.empty());
}

} // namespace
