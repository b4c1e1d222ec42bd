#pragma once
// The controller link's command set: the command bytes and, per command, the
// reply time-out and the number of resends allowed before the request counts
// as lost.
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
constexpr uint8_t Poll = 'U';
constexpr uint8_t Restore = 'Z';
constexpr uint8_t DontRestore = '[';
constexpr uint8_t Password = 0x60;
constexpr uint8_t HardwareRecord = 'a';
constexpr uint8_t PollBeforeCompressed = 'f';
constexpr uint8_t SpeedChange = 'p';
constexpr uint8_t PollReplyAlt = 0xD5;  // a poll may be answered with bit 7 set
} // namespace cmd

// Speed codes of the 'p' request.
constexpr uint8_t kSpeedCode115200 = 11;
constexpr uint8_t kSpeedCode28800 = 6;

} // namespace k32
