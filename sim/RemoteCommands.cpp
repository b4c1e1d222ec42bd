/*
 * Builds the modem layout of the reply to 'a' and answers 'N'. ModemSystemInformationBody encodes
 * the record as if it were generation 2 to get that layout of bytes 40-54, puts the true
 * generation back, then fills a buffer of the count plus 108 bytes with the board's header texts
 * and two block sizes. It then copies only as many bytes as the record says were sent. StopSending
 * only leaves a note, since the stream is stopped before handlers run.
 */
#include "sim/RemoteCommands.h"

#include "sim/Bytes.h"
#include "sim/Controller.h"

#include <algorithm>

namespace mtxsim {

namespace {

// replyByte is a byte number of the whole reply, and out starts at reply byte 2, hence the -2.
// Text is cut or padded with spaces to length: "1.02" in 12 becomes four characters and eight
// spaces.
void PutText(std::vector<uint8_t>& out, size_t replyByte, std::string_view text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        out[replyByte - 2 + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// The stream is stopped before any handler runs (Controller::Dispatch); the
// 'M' transfer stays, for the repeat that follows.
std::optional<Reply> StopSending(Controller& c, const Request& r)
{
    // An 'N' without payload is noted as log 0.
    const unsigned log = r.payload.empty() ? 0 : r.payload[0];
    c.Note("'N' for log " + std::to_string(log) + ": stop sending");
    return std::nullopt;
}

} // namespace

std::vector<uint8_t> ModemSystemInformationBody(const BoardProfile& board, const HardwareRecord& record)
{
    // Bytes 40-54 as generations 2 and 3 lay them out.
    HardwareRecord laidOut = record;
    laidOut.generation = 2;
    std::array<uint8_t, kFullRecordLength> serial = EncodeHardwareRecord(laidOut);
    // serial is indexed from record byte 4, so this restores byte 38 to the real generation after
    // laying the record out as generation 2.
    serial[38 - 4] = record.generation;

    // A record of the serial link's full length maps to the modem's 108; a length changed by the
    // controls passes through unchanged, in the field and in the bytes sent.
    const uint16_t length = record.lengthField == kFullRecordLength ? kModemRecordLength : record.lengthField;
    const size_t sent = record.bytesSent == kFullRecordLength ? kModemRecordLength : record.bytesSent;
    std::vector<uint8_t> full(2 + kModemRecordLength, 0);
    PutBe16(full, 0, length);
    // Record bytes 4-54 (51 bytes) land at reply byte 4, just after the count.
    std::copy(serial.begin(), serial.begin() + (55 - 4), full.begin() + 2);
    PutText(full, 55, board.boot.version, 12);
    PutText(full, 67, board.boot.date, 12);
    full[79 - 2] = static_cast<uint8_t>(board.boot.boardCode);
    PutText(full, 80, board.bios.version, 12);
    PutText(full, 92, board.bios.date, 12);
    PutBe32(full, 104 - 2, record.maxCompressedBlock);
    PutBe32(full, 108 - 2, record.compressionBlockSize);

    // The body is the count, then sent bytes from reply byte 4 on; past the buffer's 108 bytes it
    // pads with zeros, so sent = 120 gives 12 zeros at the end.
    std::vector<uint8_t> body(full.begin(), full.begin() + 2);
    for (size_t i = 0; i < sent; ++i)
        body.push_back(2 + i < full.size() ? full[2 + i] : 0);
    return body;
}

void InstallRemoteCommands(Controller& controller)
{
    controller.SetHandler('N', StopSending);
}

} // namespace mtxsim
