/*
 * Splits log-memory streams into validated records and the bytes between them, builds records and
 * marks, and cuts log transfers into packets. RecordAt accepts a record only when its length word
 * appears at both ends and its check word matches. ParseLogData tries that at every offset and
 * gathers rejected bytes as the next record's lead or as the tail. A LogTransfer copies the
 * records after a start index and cuts packets lazily, caching them in packets_. Later requests
 * therefore get the same bytes until RestartAt recuts from a record inside a packet.
 */
#include "sim/LogArea.h"

#include "sim/Bytes.h"

#include <algorithm>

namespace mtxsim {

namespace {

// Records are shorter than a sector's usable bytes.
constexpr uint32_t kRecordLengthLimit = 0xFFF4;
// The check word sits 4 bytes before the record's end, just ahead of the trailing length word.
constexpr size_t kCheckFromEnd = 4;

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

std::vector<uint8_t> LogData::Stream() const
{
    std::vector<uint8_t> out;
    for (const LogItem& item : items) {
        Append(out, item.lead);
        Append(out, item.record);
    }
    Append(out, tail);
    return out;
}

uint16_t RecordCheckWord(std::span<const uint8_t> record)
{
    // In a record shorter than 4 bytes, check equals size, so no byte is left out of the sum.
    const size_t check = record.size() >= kCheckFromEnd ? record.size() - kCheckFromEnd : record.size();
    uint16_t sum = 0;
    // The sum wraps modulo 65536. In a 10-byte record, bytes 6 and 7 are skipped.
    for (size_t i = 0; i < record.size(); ++i)
        if (i != check && i != check + 1)
            sum = static_cast<uint16_t>(sum + record[i]);
    return sum;
}

std::vector<uint8_t> LogRecord(uint32_t time, std::span<const EventEntry> events,
                               std::span<const VariableEntry> variables)
{
    std::vector<uint8_t> r;
    // The length is known only once all entries are in. Both length words are written before the
    // check word, because the sum covers them. For example, one variable and no events give 2 + 4
    // + 4 + 2 + 2 = 14 bytes.
    AppendBe16(r, 0); // L, below
    AppendBe32(r, time);
    for (const EventEntry& e : events) {
        AppendBe16(r, e.code);
        AppendBe16(r, e.finalValue);
        AppendBe16(r, e.code);
        AppendBe16(r, e.initialValue);
    }
    for (const VariableEntry& v : variables) {
        AppendBe16(r, v.code);
        AppendBe16(r, v.value);
    }
    AppendBe16(r, 0); // the check word, below
    AppendBe16(r, 0);
    const auto length = static_cast<uint16_t>(r.size());
    PutBe16(r, 0, length);
    PutBe16(r, r.size() - 2, length);
    PutBe16(r, r.size() - kCheckFromEnd, RecordCheckWord(r));
    return r;
}

std::vector<uint8_t> LogMark(uint16_t word)
{
    std::vector<uint8_t> mark;
    for (int i = 0; i < 4; ++i)
        AppendBe16(mark, word);
    return mark;
}

void AppendLogData(LogData& log, std::span<const uint8_t> stream)
{
    // The stream is parsed on its own, so bytes before its first record become that record's lead.
    // The log's old tail is not moved and stays after the new records when the stream has no tail.
    LogData more = ParseLogData(stream);
    for (LogItem& item : more.items)
        log.items.push_back(std::move(item));
    if (!more.tail.empty())
        log.tail = std::move(more.tail);
}

void AddRecordCopies(LogData& log, uint32_t count, uint32_t stepSeconds)
{
    const size_t held = log.items.size();
    if (held == 0)
        return;
    // The time follows the 2-byte length word.
    constexpr size_t kTimeAt = 2;
    uint32_t time = 0;
    // The newest time is the maximum over all records, not necessarily the last record's.
    for (const LogItem& item : log.items)
        time = std::max(time, Be32At(item.record, kTimeAt));
    log.items.reserve(held + count);
    // Copies cycle through the records held at the start: with 3 held and count 5, they copy
    // records 1, 2, 3, 1, 2. Each is stamped stepSeconds after the previous time and carries no
    // lead.
    for (uint32_t i = 0; i < count; ++i) {
        LogItem copy;
        copy.record = log.items[i % held].record;
        time += stepSeconds;
        PutBe32(copy.record, kTimeAt, time);
        // The check word is recomputed because the new time changed the sum.
        PutBe16(copy.record, copy.record.size() - kCheckFromEnd, RecordCheckWord(copy.record));
        log.items.push_back(std::move(copy));
    }
}

std::optional<uint16_t> RecordAt(std::span<const uint8_t> stream, size_t pos)
{
    if (pos + 2 > stream.size())
        return std::nullopt;
    // pos + 2 <= size holds here, so stream.size() - pos below cannot wrap.
    const uint16_t length = Be16At(stream, pos);
    // The shortest record: L, time, check word, L.
    if (length >= kRecordLengthLimit || length < 10 || length > stream.size() - pos)
        return std::nullopt;
    const auto record = stream.subspan(pos, length);
    // The trailing length word and the check word must both match.
    if (Be16At(record, length - 2) != length || Be16At(record, length - kCheckFromEnd) != RecordCheckWord(record))
        return std::nullopt;
    return length;
}

LogData ParseLogData(std::span<const uint8_t> stream)
{
    LogData log;
    std::vector<uint8_t> loose;
    size_t pos = 0;
    // A rejected position advances by one byte only, so a record that starts at any offset is
    // still found.
    while (pos < stream.size()) {
        if (const auto length = RecordAt(stream, pos)) {
            LogItem item;
            item.lead = std::move(loose);
            // The moved-from vector is cleared so the next lead starts empty.
            loose.clear();
            item.record.assign(stream.begin() + static_cast<long>(pos), stream.begin() + static_cast<long>(pos + *length));
            log.items.push_back(std::move(item));
            pos += *length;
        } else {
            loose.push_back(stream[pos++]);
        }
    }
    // The tail holds the bytes after the last record, or the whole stream when no record was
    // found.
    log.tail = std::move(loose);
    return log;
}

std::string LogArea::Check() const
{
    if (publicVariables && publicVariables->size() > kLogFileAreaSize)
        return "the public variables take " + std::to_string(publicVariables->size()) + " bytes, more than their " +
               std::to_string(kLogFileAreaSize) + "-byte area";
    if (logProject && logProject->size() > kLogFileAreaSize)
        return "the log project takes " + std::to_string(logProject->size()) + " bytes, more than its " +
               std::to_string(kLogFileAreaSize) + "-byte area";
    for (const auto& [id, log] : logs) {
        for (size_t i = 0; i < log.items.size(); ++i) {
            const LogItem& item = log.items[i];
            // Any record can open a transfer, behind the head.
            size_t size = kLogHeadLength + item.lead.size() + item.record.size();
            if (i + 1 == log.items.size())
                size += log.tail.size();
            if (size > kMaxLogPacketBytes)
                return "log " + std::to_string(id) + ": record " + std::to_string(i + 1) + " with the bytes around it takes " +
                       std::to_string(size) + " bytes of a packet, more than the " +
                       std::to_string(kMaxLogPacketBytes) + " a reply can carry";
        }
    }
    // An empty string means the area can be served.
    return {};
}

LogTransfer::LogTransfer(uint8_t flash, uint8_t id, const LogData& log, uint32_t from, LogPacketLimits limits)
    : flash_(flash), id_(id), tail_(log.tail), indexReached_(log.IndexReached()), limits_(limits)
{
    // For example, in a log of 10 records, from = 4 gives records 5..10 as transfer records 1..6.
    // from = 10 gives none, and from = 12 gives all 10.
    const uint32_t skip = from <= indexReached_ ? from : 0;
    items_.assign(log.items.begin() + skip, log.items.end());
}

LogPacket LogTransfer::Cut(uint32_t first) const
{
    // The budget never exceeds what a reply frame carries, whatever the limits ask.
    const size_t budget = std::min(limits_.bytes, kMaxLogPacketBytes);
    LogPacket packet;
    packet.first = first;
    // Only a packet cut from record 1 carries the head, and the head counts against the budget.
    if (first == 1) {
        AppendBe16(packet.data, id_);
        AppendBe32(packet.data, indexReached_);
    }
    for (uint32_t r = first; r <= RecordCount(); ++r) {
        const LogItem& item = items_[r - 1];
        size_t size = item.lead.size() + item.record.size();
        if (r == RecordCount())
            size += tail_.size();
        // The first record of a packet always goes in, however large. For example, with a budget
        // of 1024 and 300-byte records, the first packet holds 6 + 900 = 906 bytes; a fourth
        // record would make 1206.
        if (packet.count > 0 && (packet.count + 1 > limits_.records || packet.data.size() + size > budget))
            break;
        Append(packet.data, item.lead);
        Append(packet.data, item.record);
        if (r == RecordCount())
            Append(packet.data, tail_);
        ++packet.count;
    }
    return packet;
}

const LogPacket* LogTransfer::Packet(size_t n)
{
    while (packets_.size() <= n) {
        // Packets are cut in order, each starting after the last record of the one before.
        const uint32_t first = packets_.empty() ? 1 : packets_.back().Last() + 1;
        if (first > RecordCount())
            return nullptr;
        packets_.push_back(Cut(first));
    }
    return &packets_[n];
}

std::optional<size_t> LogTransfer::RestartAt(uint32_t first)
{
    if (first == 0 || first > RecordCount())
        return std::nullopt;
    // Packet(n) cuts as the loop goes, and the loop ends when it returns nullptr past the last
    // record.
    for (size_t n = 0; Packet(n); ++n) {
        const LogPacket& p = packets_[n];
        if (p.first == first)
            return n;
        // Later packets follow the old boundaries, so they are dropped and cut again from first; a
        // recut packet starting past record 1 gets no head.
        if (p.Last() >= first) {
            // The repeat begins inside this packet: the packets are cut anew
            // from there.
            packets_.resize(n);
            packets_.push_back(Cut(first));
            return n;
        }
    }
    return std::nullopt;
}

bool LogTransfer::IsLast(size_t n) const
{
    // Packets not yet cut count as not last.
    return n < packets_.size() && packets_[n].Last() == RecordCount();
}

} // namespace mtxsim
