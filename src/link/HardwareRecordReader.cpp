/*
 * Reads the fields of a hardware record reply into a HardwareRecord and derives a board's area
 * layout from that record. The constructor fixes two limits once: the end of the bytes before the
 * CRC, and the record length L from bytes 2-3. Has checks a field against both limits. ReadSizes
 * and ReadLogFields read each field only after Has agrees, so from there U8, U16 and U32 only
 * touch bytes inside the reply.
 */
#include "link/HardwareRecordReader.h"

#include <algorithm>

namespace k32 {

// The last two bytes of the reply are its CRC, so frameEnd_ is length - 2, kept within the span. A
// length below 2 makes it 0, and then no Has holds. L_ is 0 when the reply is shorter than 4
// bytes.
HardwareRecordReader::HardwareRecordReader(std::span<const uint8_t> reply, uint32_t length)
    : reply_(reply),
      frameEnd_(length >= 2 ? std::min<uint32_t>(length - 2, static_cast<uint32_t>(reply.size())) : 0),
      L_(reply.size() >= 4 ? (uint32_t{reply[2]} << 8) | reply[3] : 0)
{
}

bool HardwareRecordReader::Has(uint32_t first, uint32_t last) const
{
    // Record bytes run from 4 to L+3. With L = 35, Has(38, 38) holds but Has(39, 39) does not.
    return last < frameEnd_ && last <= L_ + 3 && first >= 4;
}

uint16_t HardwareRecordReader::U16(uint32_t at) const
{
    return static_cast<uint16_t>((reply_[at] << 8) | reply_[at + 1]);
}

uint32_t HardwareRecordReader::U32(uint32_t at) const
{
    return (uint32_t{reply_[at]} << 24) | (uint32_t{reply_[at + 1]} << 16) | (uint32_t{reply_[at + 2]} << 8) |
           reply_[at + 3];
}

std::string HardwareRecordReader::Text(uint32_t at, uint32_t length) const
{
    return std::string(reinterpret_cast<const char*>(reply_.data() + at), length);
}

bool HardwareRecordReader::ReadSizes(HardwareRecord& r) const
{
    // With L = 0 nothing is read and the record keeps every field it had.
    if (L_ == 0)
        return false;
    if (Has(4, 4))
        r.SizeClass = U8(4);
    if (Has(7, 10))
        r.OnBoardFlashSize = U32(7);
    if (Has(11, 11))
        r.ModelChar = U8(11);
    if (Has(15, 18))
        r.RamSize = U32(15);
    if (Has(23, 26))
        r.Flash2Size = U32(23);
    if (Has(31, 34))
        r.Flash3Size = U32(31);
    if (Has(37, 37))
        r.BootDevice = U8(37);
    if (Has(38, 38))
        r.ControllerGeneration = U8(38);
    if (Has(39, 39))
        r.ApplicationStartBank = U8(39);
    return true;
}

void HardwareRecordReader::ReadLogFields(HardwareRecord& r) const
{
    // An L of 39 or less cannot cover byte 40, so no field is tried.
    if (L_ <= 39)
        return;
    if (Has(40, 40))
        r.ExtendedAreaCode = U8(40);
    if (Has(43, 44))
        r.Flash2PvtCrc = U16(43);
    if (Has(45, 46))
        r.Flash2LctCrc = U16(45);
    if (Has(47, 48))
        r.Flash3PvtCrc = U16(47);
    if (Has(49, 50))
        r.Flash3LctCrc = U16(49);
    if (Has(51, 52))
        r.Flash2LogMarks = {U8(51), U8(52)};
    if (Has(53, 54))
        r.Flash3LogMarks = {U8(53), U8(54)};
}

AreaLayout BuildAreaLayout(const HardwareRecord& r, bool dualBank)
{
    AreaLayout a;
    const uint32_t n = r.ApplicationStartBank;
    const bool twoMb = r.OnBoardFlashSize == 0x200000;
    a.BiosAreaStart = 0x10000;
    a.BiosFirstBank = dualBank ? 8 : 4;
    a.SetBiosBanks(n);
    a.LastOnBoardBank = twoMb ? (dualBank ? 38 : 34) : 18;
    // No controller leaves no bank to its BIOS or to its application: such a
    // record makes the application area unusable, and no length wraps.
    a.Usable = n >= 1 && a.ApplicationFirstBank <= a.LastOnBoardBank;
    const uint32_t areaBanks = twoMb ? 31 : 15;
    // Example: a 2 MB board with n = 5 gets (31 - 5) * 0x10000 = 0x1A0000 bytes, and a
    // one-megabyte length of (15 - 5) * 0x10000 = 0xA0000. A start bank at or past the bank count
    // gives 0, not a wrapped length.
    a.ApplicationAreaLength = a.Usable && n < areaBanks ? (areaBanks - n) * 0x10000 : 0;
    a.OneMbApplicationLength = a.Usable && n < 15 ? (15 - n) * 0x10000 : 0;
    a.Flash3TestStart = 0x600000;
    a.Flash3TestFirstBank = 0;
    // A 2 MB flash 3 ends its test area at bank 34; any other size ends it at bank 18.
    a.Flash3TestLastBank = r.Flash3Size == 0x200000 ? 34 : 18;
    return a;
}

} // namespace k32
