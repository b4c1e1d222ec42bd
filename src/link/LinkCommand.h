#pragma once
// The controller link's command set: the command bytes of the requests, the
// command bytes of the replies to flash operations, and the status byte of a
// reply. (The payload and timing of each command: LinkRequest.h.)
#include <cstdint>

namespace k32 {

namespace cmd {
constexpr uint8_t Resend = 2;           // not on the wire: repeat the last request
constexpr uint8_t CompressedBlock = '7';
constexpr uint8_t CompressedContinuation = '8';
constexpr uint8_t TMemoryWrite = '9';
constexpr uint8_t ReadMemory = 'A';
constexpr uint8_t ReadPMemory = 'B';
constexpr uint8_t BootWriteEnable = 'C';
constexpr uint8_t PollBeforeTransfer = 'D';
constexpr uint8_t WriteEnable = 'E';
constexpr uint8_t Erase = 'F';
constexpr uint8_t WriteBlock = 'G';
constexpr uint8_t LogPublicVariables = 'K';
constexpr uint8_t LogProject = 'L';
constexpr uint8_t LogData = 'M';
constexpr uint8_t StopSending = 'N';    // over a modem: the controller stops a stream
constexpr uint8_t Poll = 'U';
constexpr uint8_t Restore = 'Z';
constexpr uint8_t DontRestore = '[';
constexpr uint8_t Password = 0x60;
constexpr uint8_t HardwareRecord = 'a';
constexpr uint8_t PollBeforeCompressed = 'f';
constexpr uint8_t SpeedChange = 'p';
constexpr uint8_t PollReplyAlt = 0xD5;  // a poll may be answered with bit 7 set
} // namespace cmd

// A pending one-shot restore request (the serial link's RestoreRequest, the
// remote link's host's): which of the two commands goes out next.
constexpr uint8_t kRestoreNone = 0;
constexpr uint8_t kRestoreController = 1;   // cmd::Restore to the controller
constexpr uint8_t kDontRestore = 4;         // cmd::DontRestore, broadcast

// Reply command bytes of the flash requests: the request's with bit 7 set.
namespace reply {
constexpr uint8_t BootEnable = 0xC3;
constexpr uint8_t Enable = 0xC5;
constexpr uint8_t Erase = 0xC6;
constexpr uint8_t Write = 0xC7;      // 'G' and '9'
constexpr uint8_t QueueReset = 0xC9; // also taken as the end of the queue reset
constexpr uint8_t BlockWritten = 0xB7; // a compressed block is whole and written
constexpr uint8_t SendMore = 0xB8;     // more of the compressed block is expected
} // namespace reply

// The status byte (byte 2) of a reply.
namespace status {
// To a poll 'U'.
constexpr uint8_t PollAccepted = 0;
constexpr uint8_t PasswordWanted = 1;
constexpr uint8_t PasswordInvalid = 2;
// To a flash operation.
constexpr uint8_t EraseFailed = 4;
constexpr uint8_t Done = 5;
constexpr uint8_t FailedWithCause = 7;  // a compressed write failed; byte 3 tells why
constexpr uint8_t Failed = 8;           // an erase or a write failed
constexpr uint8_t AllWritten = 9;       // the reply to the closing, empty block
// To a speed change 'p'.
constexpr uint8_t SpeedSwitched = 5;
constexpr uint8_t SpeedRefused = 7;
} // namespace status

// Byte 3 of a compressed write's failure: why it failed.
namespace cause {
constexpr uint8_t Compression = 1;
constexpr uint8_t Write = 2;
constexpr uint8_t CompressionAndFlash = 3;
} // namespace cause

// Speed codes of the 'p' request.
constexpr uint8_t kSpeedCode115200 = 11;
constexpr uint8_t kSpeedCode28800 = 6;

} // namespace k32
