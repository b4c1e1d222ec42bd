#pragma once
// What the controller answers over a modem beside the serial link's
// commands: the system information 'a' in the modem layout, and 'N'.
//
// The modem layout of the reply to 'a' (byte numbers from the reply's first
// byte, numbers big-endian):
//
//   0 address, 1 'a', 2-3 L (108)
//   4-54     the hardware record's bytes 4-54 as on the serial link, bytes
//            40-54 in the layout of generations 2 and 3 whatever the
//            generation
//   55-66    boot version text (12 characters)
//   67-78    boot date text
//   79       board code
//   80-91    BIOS version text, 92-103 BIOS date text
//   104-107  largest compressed block, 108-111 compression block size
//   112-113  CRC
//
// The texts are those of the board's headers. The record's L field and the
// bytes sent follow the controls record-length and record-bytes when they
// were changed from the serial record's 70.
//
// 'N' (log number, length, value, as 'K'): stop sending; a running log
// transfer ends. No reply.
#include "sim/Boards.h"
#include "sim/HardwareRecord.h"

#include <cstdint>
#include <vector>

namespace mtxsim {

class Controller;

constexpr uint16_t kModemRecordLength = 108;

// The reply from byte 2 up to the CRC.
std::vector<uint8_t> ModemSystemInformationBody(const BoardProfile& board, const HardwareRecord& record);

void InstallRemoteCommands(Controller& controller);

} // namespace mtxsim
