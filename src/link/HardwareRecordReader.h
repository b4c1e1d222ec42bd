#pragma once
// Reads the hardware record out of a reply to 'a': the part both links
// share (reply bytes 4 to 54), field by field, and any field after it.
//
// Byte numbers count from the reply's first byte (the address); numbers are
// big-endian; L is the record length in bytes 2-3. A field is read only when
// the reply really carried it (its bytes lie before the CRC) and L covers it:
// a short or lying record leaves the fields it does not hold as they were.
#include "link/ControllerInfo.h"

#include <cstdint>
#include <span>
#include <string>

namespace k32 {

class HardwareRecordReader {
public:
    // reply: the reply's bytes; length: how many the reply had, CRC included.
    HardwareRecordReader(std::span<const uint8_t> reply, uint32_t length);

    uint32_t Length() const { return L_; }

    // Bytes 4-39 when L > 0: the size class, the four flash and RAM sizes,
    // the model character, the boot device, the generation and the
    // application start bank. False (nothing read) when L is 0.
    bool ReadSizes(HardwareRecord& r) const;
    // Bytes 40-54 when L > 39: the extended area code, the four CRCs of the
    // stored public variables and log projects, the two pairs of log marks.
    void ReadLogFields(HardwareRecord& r) const;

    // The reply carried bytes first to last, and L covers them.
    bool Has(uint32_t first, uint32_t last) const;
    uint8_t U8(uint32_t at) const { return reply_[at]; }
    uint16_t U16(uint32_t at) const;
    uint32_t U32(uint32_t at) const;
    std::string Text(uint32_t at, uint32_t length) const;

private:
    std::span<const uint8_t> reply_;
    uint32_t frameEnd_ = 0;
    uint32_t L_ = 0;
};

// Where BIOS and application lie on a board with a file table, by its
// record: the BIOS area from 0x10000 (its first bank 4, or 8 on a dual-bank
// flash), ApplicationStartBank banks of BIOS, the application after them up
// to the last on-board bank. A start bank that leaves no bank to the BIOS
// or to the application makes the application area unusable.
AreaLayout BuildAreaLayout(const HardwareRecord& r, bool dualBank);

} // namespace k32
