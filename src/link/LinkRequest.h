#pragma once
// A request to the controller as a value, and the one table of the command
// set: per command the payload's layout, the reply time-out and the number of
// resends allowed, with the rules that depend on the request (the erase
// time-out grows with the flash steps of the upload, a data frame's with its
// length, a compressed block's with the compression sizes). The frame is
// built from the value by a pure function, so a resend is the same value
// built again.
//
// A request frame: address, command, payload (numbers big-endian), then
// CRC-16/MODBUS over everything before it, low byte first.
#include <cstdint>
#include <span>
#include <vector>

namespace k32 {

struct LinkRequest {
    uint8_t address = 0;
    uint8_t command = 0;
    uint32_t value = 0;   // an address, a bank, a code, a password...
    uint32_t length = 0;  // a byte count, a flash number, a count...
    // The L bytes of 'G', '9', '7' and '8'.
    std::vector<uint8_t> data;
    // The first payload byte of '9' (the T-memory mode) and of 'K', 'L',
    // 'M' (the flash of the logs).
    uint8_t typeByte = 0;
    // What the timing needs: the flash steps of the upload ('F'), the
    // controller's compression block size and the length of the compressed
    // block being sent ('7', '8'; the '7' frame carries it too).
    uint32_t stepCount = 0;
    uint32_t compressionBlockSize = 0;
    uint32_t compressedLength = 0;
    // The closing block of a BIOS written to a board with a file table: its
    // reply has exactly seven bytes.
    bool finalBiosBlock = false;
    // A password request is not answered; its resend is this poll.
    uint8_t pollAfterPassword = 0;
};

// Its reply is a write reply of five to seven bytes, taken as soon as it is
// whole ('7', '8').
bool WriteReplyCommand(uint8_t command);
// Its resends are shown in the upload window ('F', 'G', '7', 'E', '8', 'M').
bool ResendShown(uint8_t command);

// A request without data.
LinkRequest Request(uint8_t address, uint8_t command, uint32_t value = 0, uint32_t length = 0);
// The password request, whose resend polls with pollCommand.
LinkRequest PasswordRequest(uint8_t address, uint16_t password, uint8_t pollCommand);

// The frame of a request; empty when it cannot be one (fewer data bytes
// than its length, or larger than the frame buffer of maxFrame bytes).
std::vector<uint8_t> BuildRequestFrame(const LinkRequest& request, size_t maxFrame);

struct RequestTiming {
    // Reckoned in 64 bits: sizes reported by a controller cannot wrap it.
    uint64_t replyTimeout = 200;
    uint32_t firstByteWait = 100;  // after sending, before the port is looked at
    uint32_t quietGap = 50;        // the silence after the last byte that ends a reply
    uint16_t retryLimit = 4;
};

// The timing of a request. shortWaits: compression is ticked and the
// controller takes it, so '7' and '8' replies are looked for at once and end
// after 2 ms of quiet.
RequestTiming TimingOf(const LinkRequest& request, bool shortWaits);
// The timing of a two-byte request sent in a frame of its own (a broadcast).
RequestTiming ShortRequestTiming(uint8_t command);

// Any of the first `length` bytes (at most the span's) differs from 0xFF:
// erased flash need not be written.
bool BlockHasData(std::span<const uint8_t> data, uint32_t length);

} // namespace k32
