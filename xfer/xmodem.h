// XMODEM's control bytes and block layout, shared by the sender and the receiver.
//
//   bytes     XM_SOH, XM_EOT, XM_ACK, XM_NAK, XM_CAN
//   block     XM_DATA (128 data bytes), XM_PACKET (132 bytes on the line), XM_HELD (8)
//   timeouts  XM_START_WAIT, XM_ANSWER_WAIT, XM_HEADER_WAIT, XM_BYTE_WAIT (seconds)
//   limits    XM_MAX_TRIES, XM_MAX_TIMEOUTS
//   helpers   xm_checksum
#pragma once
#include <cstdint>

constexpr uint8_t XM_SOH = 0x01;
constexpr uint8_t XM_EOT = 0x04;
constexpr uint8_t XM_ACK = 0x06;
constexpr uint8_t XM_NAK = 0x15;
constexpr uint8_t XM_CAN = 0x18;

constexpr int XM_DATA = 128;
constexpr int XM_PACKET = XM_DATA + 4;
constexpr int XM_HELD = 8;

// The start NAK: a receiver started before the send (the usual order: `rx FILE` on the host,
// then F7) sent its first NAK while the user was still typing the name, and standard
// receivers send the next one 10 to 15 s later; the wait outlasts several such intervals.
constexpr int XM_START_WAIT = 60;
// The answer to a block. A receiver that flushes its input after its NAK (lrzsz's rx) loses
// a block that arrives before the flush; the first block's answer is then its next start
// NAK, 14 s later with rx, so that one is waited for as long as the start NAK.
constexpr int XM_ANSWER_WAIT = 10;
constexpr int XM_HEADER_WAIT = 10;
constexpr int XM_BYTE_WAIT = 1;

constexpr int XM_MAX_TRIES = 10;
// The quiet after the receiver's start NAK before the first block, and the most waits for
// it while bytes keep coming (xmodem_send).
constexpr int XM_SETTLE_MS = 20;
constexpr int XM_SETTLE_MAX = 64;
constexpr int XM_MAX_TIMEOUTS = 6; // the receiver gives up at the timeout after this many

// The sum of the data bytes modulo 256.
inline uint8_t xm_checksum(const uint8_t *data) {
    uint8_t sum = 0;
    for (int i = 0; i < XM_DATA; i++)
        sum = uint8_t(sum + data[i]);
    return sum;
}
