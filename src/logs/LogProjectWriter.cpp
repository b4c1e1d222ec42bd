/*
 * Turns the working file's log sections into a log project file image. BuildLogProject first
 * collects each log's section, name, items (parsed by ParseItemKey and sorted by ReadLogItems) and
 * descriptor size. It then writes, in order, the header, the descriptor pointer table, the
 * language table, the text block, the texts and the descriptors into one FileBytes buffer. Every
 * offset that points forward is computed in advance from sizes, so those sizes must match what the
 * later loops write. A RAM counter hands offsets to descriptor fields as they are written, and its
 * final value goes into the image.
 */
#include "logs/LogProjectWriter.h"

#include "logs/LogProject.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace k32 {

namespace {

// Header bytes as written below: 4 magic, 4 release digits, a 2-byte word, 40 + 4 name and release
// bytes, "VARP" and 4 more, a 4-byte language table offset, four kinds of 6 bytes each and a final
// word, 92 in all; the event pointer table starts here.
constexpr uint32_t kHeaderSize = 92;
// The fixed part of each descriptor before its entries, as the descriptor loop writes it; entry
// pointers and the next descriptor's offset are computed from these, so both must change with that
// loop.
constexpr uint32_t kEventDescriptorSize = 36;
constexpr uint32_t kFrequencyDescriptorSize = 48;
// Position is the group number: ParseItemKey and ItemKeyName both index by it.
constexpr std::array<std::string_view, kLoggedGroupCount> kTypeNames = {"AC", "AS", "IC", "IS", "D"};

bool SameText(std::string_view a, std::string_view b)
{
    // ASCII-only, case-insensitive comparison; the four-iterator std::equal also makes texts of
    // different lengths unequal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        return upper(x) == upper(y);
    });
}

// Big-endian numbers and texts appended to, or placed into, a growing file.
class FileBytes {
public:
    uint32_t Size() const { return static_cast<uint32_t>(b_.size()); }
    void Word(uint16_t v)
    {
        b_.push_back(static_cast<uint8_t>(v >> 8));
        b_.push_back(static_cast<uint8_t>(v));
    }
    void Double(uint32_t v)
    {
        Word(static_cast<uint16_t>(v >> 16));
        Word(static_cast<uint16_t>(v));
    }
    // A text in a field of `field` bytes, zero bytes after it; the whole
    // text when field is 0.
    void Text(std::string_view t, size_t field = 0)
    {
        // Example: "AB" in a field of 4 gives 'A','B',0,0; "ABCDEF" in a field of 4 gives "ABCD".
        const size_t n = field ? std::min(field, t.size()) : t.size();
        b_.insert(b_.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
        b_.resize(b_.size() + (field > n ? field - n : 0), 0);
    }
    // Overwrites four bytes in place, high byte first; at + 3 must already lie inside the buffer.
    void DoubleAt(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    std::vector<uint8_t> Take() { return std::move(b_); }

private:
    std::vector<uint8_t> b_;
};

// One log as collected before writing; size is its whole descriptor size in bytes.
struct LogToWrite {
    std::string section;
    bool frequency = false;
    std::string name;
    LogItems items;
    uint32_t size = 0;
};

// Reads an integer key, with 0 passed as the default.
long Read(const LogWorkFile& work, const std::string& section, const char* key)
{
    return work.ReadInteger(section, key, 0);
}

} // namespace

std::string LogSectionName(uint16_t ID_STO)
{
    const char* prefix = nullptr;
    // The kind is in bits 0xE0 and the log number in the low five bits; for example, the frequency
    // kind with number 3 gives "STFV_3".
    switch (ID_STO & 0xE0) {
    case kEventLog: prefix = "STEV_"; break;
    case kFrequencyLog: prefix = "STFV_"; break;
    case kThirdKindLog: prefix = "STES_"; break;
    case kFourthKindLog: prefix = "STFS_"; break;
    default: return "XXXX";
    }
    return prefix + std::to_string(ID_STO & 0x1F);
}

std::optional<ItemKey> ParseItemKey(std::string_view key)
{
    ItemKey k;
    // The prefix is matched without regard to case, and the key must be longer than it; for
    // example, "ev_ac_3" gives Event, group 0, index 3.
    if (key.size() > 3 && SameText(key.substr(0, 3), "EV_")) {
        k.Event = true;
        key.remove_prefix(3);
    } else if (key.size() > 4 && SameText(key.substr(0, 4), "VAR_")) {
        key.remove_prefix(4);
    } else {
        return std::nullopt;
    }
    // The type name runs from after the prefix up to the first '_'.
    const size_t bar = key.find('_');
    if (bar == std::string_view::npos)
        return std::nullopt;
    const auto type = std::find_if(kTypeNames.begin(), kTypeNames.end(),
                                   [&](std::string_view t) { return SameText(t, key.substr(0, bar)); });
    if (type == kTypeNames.end())
        return std::nullopt;
    k.Group = static_cast<int>(type - kTypeNames.begin());
    const std::string_view digits = key.substr(bar + 1);
    // Parsing into the 16-bit Index reports an error on overflow; since the error is tested first,
    // digits[0] is read only when at least one digit was parsed, and "0" or "07" are refused.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), k.Index);
    // Decimal without leading zeros, as the keys are written.
    if (error != std::errc() || end != digits.data() + digits.size() || digits[0] == '0' || k.Index > kIndexMask)
        return std::nullopt;
    return k;
}

std::string ItemKeyName(bool event, uint16_t code)
{
    // The inverse of ParseItemKey: a code whose group is 4 and whose index is 12 gives "VAR_D_12".
    const int group = GroupOfCode(code);
    if (group >= kLoggedGroupCount || IndexOfCode(code) == 0)
        return {};
    return std::string(event ? "EV_" : "VAR_") + std::string(kTypeNames[group]) + "_" +
           std::to_string(IndexOfCode(code));
}

// Keys that are not item keys, whose index exceeds the group's count, or whose value is not wholly
// a nonzero decimal are skipped.
LogItems ReadLogItems(const LogWorkFile& work, const std::string& section, const PublicVariables& varp)
{
    struct Found {
        int group;
        uint16_t index;
        uint16_t code;
    };
    std::vector<Found> events, variables;
    for (const auto& [key, value] : work.SectionValues(section)) {
        const std::optional<ItemKey> k = ParseItemKey(key);
        if (!k || k->Index > varp.GroupCount(k->Group))
            continue;
        long code = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
        if (error != std::errc() || end != value.data() + value.size() || code == 0)
            continue;
        (k->Event ? events : variables).push_back({k->Group, k->Index, static_cast<uint16_t>(code)});
    }
    LogItems items;
    // Events and variables are sorted separately by group, then by index; for example, VAR_D_1,
    // VAR_AC_7 and VAR_AC_2 come out as AC_2, AC_7, D_1. The list's address chooses where the
    // codes go.
    for (auto* list : {&events, &variables}) {
        std::sort(list->begin(), list->end(),
                  [](const Found& a, const Found& b) { return std::tie(a.group, a.index) < std::tie(b.group, b.index); });
        for (const Found& f : *list)
            (list == &events ? items.Events : items.Variables).push_back(f.code);
    }
    return items;
}

LogProjectImage BuildLogProject(const LogWorkFile& work, const PublicVariables& varp, uint16_t eventLogs,
                                uint16_t frequencyLogs)
{
    std::vector<LogToWrite> logs;
    // Logs 1..eventLogs are event logs; the following ones are frequency logs numbered from 1.
    for (uint16_t k = 1; k <= eventLogs + frequencyLogs; ++k) {
        LogToWrite log;
        log.frequency = k > eventLogs;
        // Example: with eventLogs 2 and frequencyLogs 1, k = 3 is the frequency log with number 1,
        // "STFV_1".
        log.section = LogSectionName(log.frequency ? kFrequencyLog + (k - eventLogs) : k);
        log.name = work.ReadString(log.section, "NOME_IT", "0");
        log.items = ReadLogItems(work, log.section, varp);
        // Frequency descriptors hold no event entries, so any EV_ keys of the section are dropped
        // and do not count toward the size.
        if (log.frequency)
            log.items.Events.clear();
        // Example: an event log with 2 events and 3 variables takes 36 + 16 + 12 = 64 bytes.
        log.size = (log.frequency ? kFrequencyDescriptorSize : kEventDescriptorSize) +
                   8 * static_cast<uint32_t>(log.items.Events.size()) +
                   4 * static_cast<uint32_t>(log.items.Variables.size());
        logs.push_back(std::move(log));
    }
    const uint32_t total = static_cast<uint32_t>(logs.size());

    LogProjectImage image;
    FileBytes f;
    // Header.
    f.Text("STP2");
    // The project release, 1: its four big-endian bytes, each made a digit ("0001").
    const uint32_t release = 1;
    for (int i = 0; i < 4; ++i)
        f.Text(std::string(1, static_cast<char>('0' + ((release >> (24 - 8 * i)) & 0xFF))));
    f.Word(2);
    f.Text(varp.nome_applicativo(), 40);
    f.Text(varp.release_applicativo(), 4);
    f.Text("VARP");
    f.Text(varp.release_VARP(), 4);
    // One 4-byte descriptor pointer per log follows the header; with 3 logs the language table
    // sits at 92 + 12 = 104.
    const uint32_t languageTable = kHeaderSize + 4 * total;
    f.Double(languageTable);
    f.Word(eventLogs);
    // The event pointers come right after the header, and the frequency ones after the event ones;
    // an offset of 0 marks a kind with no logs.
    f.Double(eventLogs ? kHeaderSize : 0);
    f.Word(0);  // third kind
    f.Double(0);
    f.Word(frequencyLogs);
    f.Double(frequencyLogs ? kHeaderSize + 4u * eventLogs : 0);
    f.Word(0);  // fourth kind
    f.Double(0);
    f.Word(0);

    // Pointer tables: descriptors follow the texts, in the order of the logs.
    uint32_t names = 0;
    for (const LogToWrite& log : logs)
        names += static_cast<uint32_t>(log.name.size());
    uint32_t display = 0;
    for (std::string_view t : kLogDisplayTexts)
        display += static_cast<uint32_t>(t.size());
    // The language table is 8 bytes (a count word, "IT", a 4-byte block offset). The block then
    // holds one 6-byte length/offset entry per display text and per log name. With 3 logs, block =
    // 112 and texts = 112 + 42 = 154.
    const uint32_t block = languageTable + 2 + 6;
    const uint32_t texts = block + 6 * (4 + total);
    // The descriptors start after all the text bytes, in log order, each at the previous one plus
    // its size.
    uint32_t descriptor = texts + display + names;
    for (const LogToWrite& log : logs) {
        f.Double(descriptor);
        image.DescriptorSizes.emplace_back(log.section, log.size);
        descriptor += log.size;
    }

    // Language table (one language, its block right after it) and block.
    f.Word(1);
    f.Text("IT");
    f.Double(block);
    // The text offsets follow the same order in which the texts are written just below: display
    // texts first, then log names.
    uint32_t text = texts;
    for (std::string_view t : kLogDisplayTexts) {
        f.Word(static_cast<uint16_t>(t.size()));
        f.Double(text);
        text += static_cast<uint32_t>(t.size());
    }
    for (const LogToWrite& log : logs) {
        f.Word(static_cast<uint16_t>(log.name.size()));
        f.Double(text);
        text += static_cast<uint32_t>(log.name.size());
    }
    for (std::string_view t : kLogDisplayTexts)
        f.Text(t);
    for (const LogToWrite& log : logs)
        f.Text(log.name);

    // Descriptors.
    uint32_t ram = 0;
    const auto ramWord = [&ram](uint32_t bytes) {
        const uint32_t at = ram;
        ram += bytes;
        return at;
    };
    for (const LogToWrite& log : logs) {
        // Entry pointers are taken relative to the descriptor's actual position, which equals its
        // precomputed pointer only if every earlier size matched.
        const uint32_t start = f.Size();
        f.Word(0);
        f.Double(0);
        f.Word(static_cast<uint16_t>(Read(work, log.section, "MAX_NUM_RECORD_DISPLAY")));
        f.Double(ramWord(2));
        f.Double(ramWord(2));
        f.Word(static_cast<uint16_t>(Read(work, log.section, "ID_STO")));
        f.Word(static_cast<uint16_t>(Read(work, log.section, "BANCO_INIZIO")));
        f.Word(static_cast<uint16_t>(Read(work, log.section, "BANCO_FINE")));
        const auto events = static_cast<uint16_t>(log.items.Events.size());
        const auto variables = static_cast<uint16_t>(log.items.Variables.size());
        if (!log.frequency) {
            f.Word(events);
            // The event entries follow the fixed part directly, and the variable entries follow 8
            // bytes per event later.
            f.Double(start + kEventDescriptorSize);
            f.Word(variables);
            f.Double(start + kEventDescriptorSize + 8u * events);
            f.Word(0);
            // Each 8-byte event entry holds the code, the offset of its own 2-byte RAM word, and
            // 1.
            for (uint16_t code : log.items.Events) {
                f.Word(code);
                f.Double(ramWord(2));
                f.Word(1);
            }
        } else {
            // Frequency fields: FREQUENZA, then the offset of a 4-byte RAM timer.
            f.Double(static_cast<uint32_t>(Read(work, log.section, "FREQUENZA")));
            f.Double(ramWord(4));
            f.Word(variables);
            f.Double(start + kFrequencyDescriptorSize);
            f.Word(0);
            f.Double(static_cast<uint32_t>(Read(work, log.section, "TEMPO_TOTALE")));
            const auto stop = static_cast<uint16_t>(Read(work, log.section, "EV_FERMA_STORICO"));
            f.Word(stop);
            // A RAM word is counted only when a stop variable is set; otherwise 0 is written in
            // its place.
            f.Double(stop ? ramWord(2) : 0);
        }
        // Both kinds end with 4-byte variable entries, a 0 word and then the code, matching the 4
        // bytes per variable counted in the size.
        for (uint16_t code : log.items.Variables) {
            f.Word(0);
            f.Word(code);
        }
    }
    // The total of RAM bytes counted over all logs.
    image.RamCounter = ram;
    image.Bytes = f.Take();
    return image;
}

} // namespace k32
