#pragma once
// The reply handling of the reads, without the link: each machine builds
// its next request, takes one reply and says what follows. The data they
// accept go to a sink (the job's file), nothing else does.
//
//   MemoryReads   job 3: an area read with 'A' (or 'B' for P memory) in
//                 blocks of the controller's read block size, the last one
//                 shorter; a reply whose count is not the block asked for is
//                 a bad frame, resent by the link.
//   LogFileReads  jobs 19 and 20: the public variables ('K') or the log
//                 project ('L') in numbered packets from 0; a packet that
//                 is not the one expected is asked for again.
//   LogDataReads  job 21: one log's records ('M'), asked for from the index
//                 its last download reached, then packet by packet; after a
//                 problem the packets again from the last good record; more
//                 than 20 problems in a row, or a packet that cannot be
//                 written, end the log.
#include "link/LinkRequest.h"

#include <cstdint>
#include <functional>
#include <span>

namespace k32 {

// Writes accepted data; false when not every byte could be written.
using DataSink = std::function<bool(std::span<const uint8_t>)>;

class MemoryReads {
public:
    // An area from `start`, `length` bytes long, in blocks of `blockSize`.
    void Begin(uint32_t start, uint32_t length, uint32_t blockSize, bool pMemory);
    // The read of the next block.
    LinkRequest Request(uint8_t address) const;

    enum class Outcome {
        BadReply,     // not the block asked for: nothing written
        WriteFailed,  // the block came and could not be written
        More,         // written; Request() is the next block
        Complete,     // written, and it was the last block
    };
    // A reply 'A' or 'B' (the whole frame).
    Outcome OnReply(std::span<const uint8_t> frame, const DataSink& write);

    uint32_t ReadAddress = 0;
    uint32_t ReadBlockLength = 0;
    uint32_t DownloadRemaining = 0;
    uint32_t BlockSize = 1024;
    bool PMemory = false;
};

class LogFileReads {
public:
    // command 'K' or 'L'; flash: the log flash asked for (2 or 3).
    void Begin(uint8_t command, uint8_t flash);
    // The packet PacketCounter.
    LinkRequest Request(uint8_t address) const;

    enum class Outcome {
        Again,        // rejected: Request() asks for the same packet again
        Next,         // saved; Request() asks for the next one
        Last,         // saved, and it was the last
        WriteFailed,  // the packet was the one expected; its data could not be written
    };
    Outcome OnReply(std::span<const uint8_t> frame, const DataSink& write);
    // The number of the packet saved by the last OnReply.
    uint32_t SavedPacket = 0;

    uint8_t Command = 'K';
    uint8_t LogFlash = 0;
    uint32_t PacketCounter = 0;
};

class LogDataReads {
public:
    // The log `id` (its ID_STO) from the record after index `lastRecord`.
    void Begin(uint8_t flash, uint16_t id, uint32_t lastRecord);
    // The request LogRequestCode / LogRequestValue.
    LinkRequest Request(uint8_t address) const;

    enum class End {
        None,             // Request() is the next request
        Last,             // the last packet came and all of it is written
        NextLog,          // the window asked for the next log
        TooManyProblems,  // more than 20 problems in a row; Request() went out once more
        WriteFailed,      // a packet that continues the records could not be written
    };
    struct Outcome {
        End end = End::None;
        bool saved = false;  // a packet's records were written: records from..to
        uint32_t from = 0;
        uint32_t to = 0;
    };
    Outcome OnReply(std::span<const uint8_t> frame, const DataSink& write, bool nextLogRequest);

    // The request codes of 'M' beside an ID_STO.
    static constexpr uint16_t kNextPacket = 256;
    static constexpr uint16_t kRepeatFrom = 512;
    static constexpr uint32_t kMaxProblems = 20;
    // TO - FROM: at most 123 records a packet.
    static constexpr uint32_t kMaxRecordSpan = 122;

    uint8_t LogFlash = 0;
    uint16_t LogRequestCode = 0;
    uint32_t LogRequestValue = 0;
    bool FirstLogPacket = true;
    uint32_t LogIndexReached = 0;
    uint32_t LastRecordReceived = 0;
    uint32_t PacketFrom = 0;
    uint32_t PacketTo = 0;
    uint32_t ProblemCount = 0;

private:
    uint16_t firstCode_ = 0;
    uint32_t firstValue_ = 0;
};

} // namespace k32
