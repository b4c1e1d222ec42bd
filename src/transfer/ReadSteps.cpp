/*
 * Runs the three kinds of read as small state machines that know nothing of the link. Each one's
 * Begin sets its state, Request builds the next request from that state, and OnReply parses one
 * whole frame, passes accepted data to the sink and moves the state on only after the sink accepts
 * it. A caller alternates Request and OnReply after one Begin, and the Outcome tells it whether to
 * send Request again, go on, or stop.
 */
#include "ReadSteps.h"

#include "link/LinkCommand.h"
#include "transfer/ReadReplies.h"

#include <algorithm>

namespace k32 {

namespace {

// A packet larger than this never fits a reply frame.
constexpr uint32_t kFrameLimit = 1500;

LinkRequest LogRequest(uint8_t address, uint8_t command, uint8_t flash, uint16_t code, uint32_t value)
{
    // Request takes the value before the code; the log flash travels in the request's type byte.
    LinkRequest r = Request(address, command, value, code);
    r.typeByte = flash;
    return r;
}

} // namespace

// --- Job 3 ---

void MemoryReads::Begin(uint32_t start, uint32_t length, uint32_t blockSize, bool pMemory)
{
    BlockSize = blockSize;
    PMemory = pMemory;
    ReadAddress = start;
    DownloadRemaining = length;
    // The first block is the smaller of the block size and the whole length; for example, 2500
    // bytes in blocks of 1024 are read as 1024, 1024, then 452.
    ReadBlockLength = std::min(BlockSize, DownloadRemaining);
}

LinkRequest MemoryReads::Request(uint8_t address) const
{
    return k32::Request(address, PMemory ? cmd::ReadPMemory : cmd::ReadMemory, ReadAddress, ReadBlockLength);
}

MemoryReads::Outcome MemoryReads::OnReply(std::span<const uint8_t> frame, const DataSink& write)
{
    // A bad reply returns before anything advances, so Request asks for the same block again.
    const auto data = MemoryReadData(frame, ReadBlockLength);
    if (!data)
        return Outcome::BadReply;
    if (!write(*data))
        return Outcome::WriteFailed;
    ReadAddress += ReadBlockLength;
    DownloadRemaining -= ReadBlockLength;
    if (DownloadRemaining == 0)
        return Outcome::Complete;
    ReadBlockLength = std::min(BlockSize, DownloadRemaining);
    return Outcome::More;
}

// --- Jobs 19 and 20 ---

void LogFileReads::Begin(uint8_t command, uint8_t flash)
{
    Command = command;
    LogFlash = flash;
    PacketCounter = 0;
    SavedPacket = 0;
}

LinkRequest LogFileReads::Request(uint8_t address) const
{
    return LogRequest(address, Command, LogFlash, 0, PacketCounter);
}

LogFileReads::Outcome LogFileReads::OnReply(std::span<const uint8_t> frame, const DataSink& write)
{
    const auto p = ParseLogFilePacket(frame);
    // A rejected packet leaves PacketCounter unchanged, so Request repeats it; packets of zero
    // length or of at least kFrameLimit bytes are refused as well.
    if (!p || p->flash != LogFlash || p->number != PacketCounter || p->length == 0 || p->length >= kFrameLimit)
        return Outcome::Again;
    if (!write(p->data))
        return Outcome::WriteFailed;
    SavedPacket = p->number;
    ++PacketCounter;
    // A last flag other than 0 and 1 counts as "more".
    return p->last == 1 ? Outcome::Last : Outcome::Next;
}

// --- Job 21 ---

void LogDataReads::Begin(uint8_t flash, uint16_t id, uint32_t lastRecord)
{
    LogFlash = flash;
    firstCode_ = LogRequestCode = id;
    firstValue_ = LogRequestValue = lastRecord;
    FirstLogPacket = true;
    LogIndexReached = LastRecordReceived = PacketFrom = PacketTo = ProblemCount = 0;
}

LinkRequest LogDataReads::Request(uint8_t address) const
{
    return LogRequest(address, cmd::LogData, LogFlash, LogRequestCode, LogRequestValue);
}

LogDataReads::Outcome LogDataReads::OnReply(std::span<const uint8_t> frame, const DataSink& write,
                                            bool nextLogRequest)
{
    Outcome out;
    const auto p = ParseLogDataPacket(frame);
    // Each packet must start at the record after the last one received; after Begin that is record
    // 1.
    bool problem = !p || p->flash != LogFlash || p->from != LastRecordReceived + 1;
    // A packet of zero length is neither written nor saved, but its last flag still ends the log.
    if (!problem && p->length > 0) {
        PacketFrom = p->from;
        PacketTo = p->to;
        // The first test keeps the unsigned subtraction from wrapping; for example, from 10 to 132
        // is a span of 122 and passes, while to 133 is a problem.
        problem = p->to < p->from || p->to - p->from > kMaxRecordSpan;
        // A packet that cannot be written ends the log: the disk, not the
        // line, is at fault, and asking again would not help.
        if (!problem && !write(p->data)) {
            out.end = End::WriteFailed;
            return out;
        }
        if (!problem) {
            out.saved = true;
            out.from = p->from;
            out.to = p->to;
            LastRecordReceived = p->to;
            ProblemCount = 0;
            // The first packet of a log begins with its ID_STO and the index
            // of its newest record.
            if (FirstLogPacket && p->data.size() >= 6)
                LogIndexReached = (uint32_t{p->data[2]} << 24) | (uint32_t{p->data[3]} << 16) |
                                  (uint32_t{p->data[4]} << 8) | p->data[5];
            FirstLogPacket = false;
        }
    }
    if (!problem && p->last == 1) {
        out.end = End::Last;
        return out;
    }
    // This is checked after the last packet, which wins, but before the retry, so even a bad
    // packet ends with NextLog.
    if (nextLogRequest) {
        out.end = End::NextLog;
        return out;
    }
    if (!problem) {
        LogRequestCode = kNextPacket;
        LogRequestValue = 0;
        return out;
    }
    ++ProblemCount;
    // With no good record yet, the opening request goes out again; otherwise the packets are asked
    // for from the last good record.
    if (LastRecordReceived == 0) {
        LogRequestCode = firstCode_;
        LogRequestValue = firstValue_;
    } else {
        LogRequestCode = kRepeatFrom;
        LogRequestValue = LastRecordReceived;
    }
    // ProblemCount returns to 0 on every saved packet, so the 21st problem in a row ends the log,
    // with the retry already set in Request.
    if (ProblemCount > kMaxProblems)
        out.end = End::TooManyProblems;
    return out;
}

} // namespace k32
