/*
 * Turns a HardwareRecord into reply bytes. Writer maps the reply byte numbers to record offsets.
 * EncodeHardwareRecord fills the generation-1 or full layout, and HardwareRecordReplyBody puts the
 * L field in front and cuts or zero-pads the record to bytesSent.
 */
#include "sim/HardwareRecord.h"

#include "sim/Bytes.h"

namespace mtxsim {

namespace {

// Reply byte numbers; the record starts at reply byte 4.
constexpr size_t kFirstByte = 4;

struct Writer {
    std::array<uint8_t, kFullRecordLength>& out;

    // Reply byte 4 is record offset 0, so Put8(39, v) writes out[35].
    void Put8(size_t replyByte, uint8_t v) { out[replyByte - kFirstByte] = v; }
    void Put16(size_t replyByte, uint16_t v) { PutBe16(out, replyByte - kFirstByte, v); }
    void Put32(size_t replyByte, uint32_t v) { PutBe32(out, replyByte - kFirstByte, v); }
};

} // namespace

std::array<uint8_t, kFullRecordLength> EncodeHardwareRecord(const HardwareRecord& r)
{
    std::array<uint8_t, kFullRecordLength> out{};
    Writer w{out};
    w.Put8(4, r.sizeClass);
    w.Put32(7, r.onBoardFlashSize);
    w.Put8(11, static_cast<uint8_t>(r.modelChar));
    w.Put32(15, r.ramSize);
    w.Put32(23, r.flash2Size);
    w.Put32(31, r.flash3Size);
    w.Put8(37, r.bootDevice);
    w.Put8(38, r.generation);
    // The reported bank, when set, replaces the real one only in the reply; applicationStartBank
    // itself is unchanged.
    w.Put8(39, r.reportedApplicationStartBank.value_or(r.applicationStartBank));
    // Generation 1 puts the model code at 40-41 and stops, so every later record byte stays zero.
    if (r.generation == 1) {
        w.Put16(40, r.modelCode);
        return out;
    }
    w.Put8(40, r.extendedAreaCode);
    w.Put16(43, r.flash2PvtCrc);
    w.Put16(45, r.flash2LctCrc);
    w.Put16(47, r.flash3PvtCrc);
    w.Put16(49, r.flash3LctCrc);
    w.Put8(51, r.flash2LogMarks[0]);
    w.Put8(52, r.flash2LogMarks[1]);
    w.Put8(53, r.flash3LogMarks[0]);
    w.Put8(54, r.flash3LogMarks[1]);
    w.Put16(55, r.modelCode);
    w.Put32(57, r.maxCompressedBlock);
    w.Put32(61, r.compressionBlockSize);
    w.Put8(69, r.board2Override);
    w.Put16(70, r.nandType);
    w.Put16(72, r.nandCount);
    return out;
}

std::vector<uint8_t> HardwareRecordReplyBody(const HardwareRecord& r)
{
    const auto record = EncodeHardwareRecord(r);
    std::vector<uint8_t> body;
    body.reserve(2 + r.bytesSent);
    AppendBe16(body, r.lengthField);
    for (size_t i = 0; i < r.bytesSent; ++i)
        body.push_back(i < record.size() ? record[i] : 0);
    return body;
}

} // namespace mtxsim
