#pragma once
// What the controller keeps of its logs in one log flash (2, the expansion
// memory, or 3, the on-board memory), and how it hands them out.
//
// A log area holds the public-variables file and the log project file as they
// were stored, and the data of each log by its ID_STO (kind in bits 5-7,
// index in bits 0-4). A log's data is the stream of its log memory: records
// (L, time, entries, check word, L again) with whatever lies between them
// (filler, marks). The controller counts records: the first record a log ever
// wrote has index 1, and the index reached is the index of the newest.
//
// 'K' and 'L' send a file in numbered packets (packet 0 first) of a size the
// controller chooses (LogPacketLimits). 'M' sends a log from a record index on, in packets
// of whole records: each packet carries the numbers of its first and last
// record counted within the transfer (FROM and TO, the first record being 1),
// and the first packet starts with a 6-byte head: the ID_STO (16-bit) and
// the index reached (32-bit). The bytes between records travel with the
// record after them; those after the last record, with the last packet.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtxsim {

// The flash numbers of the log requests.
constexpr uint8_t kExpansionLogFlash = 2;
constexpr uint8_t kOnBoardLogFlash = 3;

// A stored public-variables file or log project fills at most its 64 KB area.
constexpr size_t kLogFileAreaSize = 0x10000;

// The reply frame holds at most 1500 bytes: 'K' and 'L' carry 12 bytes
// around their data, 'M' 16.
constexpr size_t kMaxFilePacketBytes = 1500 - 12;
constexpr size_t kMaxLogPacketBytes = 1500 - 16;

constexpr size_t kDefaultPacketBytes = 1024;
// The program takes at most 123 records a packet (TO - FROM up to 122).
constexpr uint32_t kDefaultPacketRecords = 123;

// The head of a log transfer's first packet: ID_STO, index reached.
constexpr size_t kLogHeadLength = 6;

// One record and the bytes before it that are not a record.
struct LogItem {
    std::vector<uint8_t> lead;
    std::vector<uint8_t> record;
};

struct LogData {
    std::vector<LogItem> items;  // record index i + 1 is items[i]
    std::vector<uint8_t> tail;   // after the last record

    uint32_t IndexReached() const { return static_cast<uint32_t>(items.size()); }
    // The stream as it stands in the log memory.
    std::vector<uint8_t> Stream() const;
};

// The length word of a record at pos, when a sound record starts there: its
// length L below 0xFFF4, L again in its last two bytes, and the check word
// (at L - 4) equal to the 16-bit sum of all its other bytes.
std::optional<uint16_t> RecordAt(std::span<const uint8_t> stream, size_t pos);

// Splits a stream into records and the bytes between them.
LogData ParseLogData(std::span<const uint8_t> stream);

// A record's check word, as the controller writes it: the 16-bit sum of all
// its bytes but the check word itself.
uint16_t RecordCheckWord(std::span<const uint8_t> record);

// The parts of a record: an event entry is the code, the final value, the
// code again and the initial value; a variable entry the code and the value.
struct EventEntry {
    uint16_t code = 0;
    uint16_t finalValue = 0;
    uint16_t initialValue = 0;
};
struct VariableEntry {
    uint16_t code = 0;
    uint16_t value = 0;
};

// A record as the controller writes it: time in seconds since 1970-01-01.
// Event logs write event entries before the variables, frequency logs none.
std::vector<uint8_t> LogRecord(uint32_t time, std::span<const EventEntry> events,
                               std::span<const VariableEntry> variables);

// Marks: 8 bytes, four equal words.
std::vector<uint8_t> LogMark(uint16_t word);
constexpr uint16_t kFillerMark = 0x0000;
constexpr uint16_t kDisabledMark = 0x0002;
constexpr uint16_t kEndMark = 0xFFFF;

// Writes the records of a stream after the log's last record. Bytes after
// the last record (an end mark, say) stay after the new ones, unless the
// stream ends in bytes of its own.
void AppendLogData(LogData& log, std::span<const uint8_t> stream);

// Writes count more records into the log: copies of its records in turn,
// each stepSeconds after the newest record so far, as a log that goes on
// logging. Nothing when the log holds no record.
void AddRecordCopies(LogData& log, uint32_t count, uint32_t stepSeconds);

struct LogArea {
    std::optional<std::vector<uint8_t>> publicVariables;
    std::optional<std::vector<uint8_t>> logProject;
    std::map<uint8_t, LogData> logs; // by ID_STO

    bool Empty() const { return !publicVariables && !logProject && logs.empty(); }
    // Empty when the area can be served; else what is wrong with it (a file
    // larger than its area, a record that no packet can hold).
    std::string Check() const;
};

// How much one packet carries: 'K' and 'L' packets hold bytes of the file,
// 'M' packets whole records within both limits (a single record goes alone
// even when it is larger than bytes).
struct LogPacketLimits {
    size_t bytes = kDefaultPacketBytes;
    uint32_t records = kDefaultPacketRecords;
};

// One 'M' packet: records first .. first + count - 1 of the transfer.
struct LogPacket {
    uint32_t first = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data;
    uint32_t Last() const { return first + count - 1; }
};

// A log on its way out, from the request that started it. The records it
// sends are fixed at the start; the packets are cut as they are asked for.
class LogTransfer {
public:
    // The records after index `from` (all the log holds when `from` lies
    // beyond the index reached: the log was started anew).
    LogTransfer(uint8_t flash, uint8_t id, const LogData& log, uint32_t from, LogPacketLimits limits);

    uint8_t Flash() const { return flash_; }
    uint8_t Id() const { return id_; }
    uint32_t RecordCount() const { return static_cast<uint32_t>(items_.size()); }
    uint32_t IndexReached() const { return indexReached_; }

    // Packet n (0 the first): nothing past the last one. Packets are cut
    // from record 1 on, and again from a record where a repeat began
    // (RestartAt).
    const LogPacket* Packet(size_t n);
    // The packet that begins with record `first`, cutting the packets from
    // there anew when none does; its number. Nothing past the last record.
    std::optional<size_t> RestartAt(uint32_t first);
    // Packets cut so far.
    size_t PacketsCut() const { return packets_.size(); }
    // Whether packet n (cut already) holds the transfer's last record.
    bool IsLast(size_t n) const;

    // The packet to send for "the next one", and what was sent last.
    size_t next = 0;
    std::optional<size_t> lastSent;

private:
    LogPacket Cut(uint32_t first) const;

    uint8_t flash_;
    uint8_t id_;
    std::vector<LogItem> items_;
    std::vector<uint8_t> tail_;
    uint32_t indexReached_;
    LogPacketLimits limits_;
    std::vector<LogPacket> packets_;
};

} // namespace mtxsim
