/*
 * Parses the log project layout described in LogProject.h into a LogProjectFile, and opens such
 * files with the program's numbered messages. ParseLogProject hands a lambda to ParseLayoutFile
 * together with the magic and two statuses. The lambda reads the header texts, then each kind's
 * count and pointer table, then the first language's block of names, then each log's descriptor
 * through ReadDescriptor. Offsets and counts are checked with Holds before the data they point to
 * is read, and a MalformedFile is thrown when something lies outside the file. ReadLogProject
 * loads and parses a file, and OpenLogProject adds the comparison with the loaded public
 * variables.
 */
#include "logs/LogProject.h"

#include "logs/FileLayout.h"

namespace k32 {

namespace {

// Header field that holds the u32 offset of the language table.
constexpr uint64_t kLanguageTableField = 62;
constexpr uint32_t kDisplayTextCount = 4;
constexpr uint64_t kEventDescriptorSize = 36;
// The Holds check covers this many bytes from the descriptor offset: 48 ends with the u32 RAM
// offset at 44 of a frequency descriptor, and 22 ends with BANCO_FINE at 20.
constexpr uint64_t kFrequencyDescriptorSize = 48;
constexpr uint64_t kOtherDescriptorSize = 22;  // up to BANCO_FINE

// Where a kind's u16 count sits in the header; the u32 offset of its pointer table follows at
// field + 2.
struct KindField {
    uint16_t kind;
    uint64_t field;  // u16 count, then the u32 offset of the pointer table
};
// In the order of the name entries.
constexpr KindField kKinds[] = {
    {kEventLog, 66}, {kThirdKindLog, 72}, {kFrequencyLog, 78}, {kFourthKindLog, 84}};

// Fills a log's descriptor fields; the size checked depends on the kind, so a third- or
// fourth-kind log only gets ID_STO and its two sectors.
void ReadDescriptor(const BinaryFile& f, LogEntry& log)
{
    const uint64_t d = log.DescriptorOffset;
    const uint64_t size = log.Kind == kEventLog       ? kEventDescriptorSize
                          : log.Kind == kFrequencyLog ? kFrequencyDescriptorSize
                                                      : kOtherDescriptorSize;
    if (!f.Holds(d, size))
        throw MalformedFile("descriptor at " + std::to_string(d) + " lies outside the file");
    log.ID_STO = f.LeggiWord(d + 16);
    log.BANCO_INIZIO = f.LeggiWord(d + 18);
    log.BANCO_FINE = f.LeggiWord(d + 20);
    if (log.Kind != kEventLog && log.Kind != kFrequencyLog)
        return;
    log.MAX_NUM_RECORD_DISPLAY = f.LeggiWord(d + 6);
    log.RamWord1 = f.LeggiDouble(d + 8);
    log.RamWord2 = f.LeggiDouble(d + 12);
    // Both kinds name their variables (a u16 count, then the u32 offset of
    // the items) after the fields of their own kind.
    uint64_t variables = 0;
    // The variables' count and offset sit at 28 in an event descriptor and at 30 in a frequency
    // descriptor, after each kind's own fields.
    if (log.Kind == kEventLog) {
        log.QUANTI_EVENTI = f.LeggiWord(d + 22);
        log.EventItemsOffset = f.LeggiDouble(d + 24);
        // Event items take 8 bytes each, e.g. 3 events need 24 bytes from EventItemsOffset; the
        // product is formed in 64 bits, so a large count cannot wrap.
        if (!f.Holds(log.EventItemsOffset, 8ull * log.QUANTI_EVENTI))
            throw MalformedFile("event items lie outside the file");
        variables = d + 28;
    } else {
        log.FREQUENZA = f.LeggiDouble(d + 22);
        log.TimerRamOffset = f.LeggiDouble(d + 26);
        log.TEMPO_TOTALE = f.LeggiDouble(d + 38);
        log.EV_FERMA_STORICO = f.LeggiWord(d + 42);
        log.StopRamOffset = f.LeggiDouble(d + 44);
        variables = d + 30;
    }
    log.QUANTE_VARIABILI = f.LeggiWord(variables);
    log.VariableItemsOffset = f.LeggiDouble(variables + 2);
    // Variable items take 4 bytes each.
    if (!f.Holds(log.VariableItemsOffset, 4ull * log.QUANTE_VARIABILI))
        throw MalformedFile("variable items lie outside the file");
}

} // namespace

LogEventItem LogProjectFile::EventItem(const LogEntry& log, uint32_t j) const
{
    // Item j starts 8j bytes in, with its code at +0, its RAM offset at +2 and its flag at +6; j
    // is not checked here, and the descriptor check covered QUANTI_EVENTI items.
    const uint64_t at = uint64_t{log.EventItemsOffset} + 8ull * j;
    return {File.LeggiWord(at), File.LeggiDouble(at + 2), File.LeggiWord(at + 6)};
}

uint16_t LogProjectFile::VariableCode(const LogEntry& log, uint32_t j) const
{
    // The code is the second word of a 4-byte item, e.g. item 2 is read at VariableItemsOffset +
    // 10.
    return File.LeggiWord(uint64_t{log.VariableItemsOffset} + 4ull * j + 2);
}

std::string_view ProjectLanguageName(uint16_t code)
{
    return LanguageName(code, "English");
}

LogProjectParse ParseLogProject(const BinaryFile& f)
{
    return ParseLayoutFile<LogProjectParse>(
        f, "STP2", LogProjectStatus::UnknownVersion, LogProjectStatus::NotLogProject, [&f](LogProjectParse& r) {
        // The parsed project keeps the file, so names and items are read from it later through
        // TextRefs and offsets.
        LogProjectFile& p = r.Data;
        p.File = f;
        p.rel_STPJ = f.LeggiStringa(4, 4);
        p.nome_appl_STPJ = f.LeggiStringa(10, 40);
        p.rel_appl_STPJ = f.LeggiStringa(50, 4);
        p.rel_VARP_STPJ = f.LeggiStringa(58, 4);

        std::array<uint16_t, 4> counts{};
        std::array<uint32_t, 4> tables{};
        // Summed in 64 bits, since there are four counts of up to 65535 each.
        uint64_t total = 0;
        for (int k = 0; k < 4; ++k) {
            counts[k] = f.LeggiWord(kKinds[k].field);
            tables[k] = f.LeggiDouble(kKinds[k].field + 2);
            // A kind without logs may carry any table offset; only a non-empty table must lie
            // inside the file.
            if (counts[k] && !f.Holds(tables[k], 4ull * counts[k]))
                throw MalformedFile("pointer table lies outside the file");
            total += counts[k];
        }
        p.EventLogCount = counts[0];
        p.StesLogCount = counts[1];
        p.FrequencyLogCount = counts[2];
        p.StfsLogCount = counts[3];
        // A version-1 file may not list frequency logs; the result is emptied, so a caller sees no
        // partial project.
        if (p.Version == 1 && p.FrequencyLogCount) {
            r.Status = LogProjectStatus::FrequencyLogsInVersionOne;
            r.Reason = "frequency logs in a version-1 file";
            r.Data = {};
            return;
        }

        LanguageTable languages = ReadLanguageTable(f, f.LeggiDouble(kLanguageTableField));
        p.LanguageCodes = std::move(languages.Codes);
        if (!p.LanguageCodes.empty()) {
            const uint64_t block = languages.FirstBlock;  // the names are the first language's
            // The block holds a 6-byte entry (u16 length, u32 offset) for each of the four display
            // texts and for each log name; e.g. 2 event logs and 1 frequency log need 6 × 7 = 42
            // bytes.
            if (!f.Holds(block, 6 * (kDisplayTextCount + total)))
                throw MalformedFile("language block lies outside the file");
            for (uint32_t i = 0; i < kDisplayTextCount; ++i)
                p.DisplayTexts[i] = LanguageText(f, block + 6 * i);
            p.Logs.reserve(total);
            uint64_t entry = block + 6 * kDisplayTextCount;
            // Names follow the kKinds order, so entry runs on across the kinds while IndexInKind
            // starts again at 1 for each kind.
            for (int k = 0; k < 4; ++k) {
                for (uint32_t i = 1; i <= counts[k]; ++i, entry += 6) {
                    LogEntry log;
                    log.Kind = kKinds[k].kind;
                    log.IndexInKind = static_cast<uint16_t>(i);
                    log.Name = LanguageText(f, entry);
                    // Log i of kind k finds its descriptor offset in slot i - 1 of that kind's
                    // pointer table.
                    log.DescriptorOffset = f.LeggiDouble(uint64_t{tables[k]} + 4 * (i - 1));
                    ReadDescriptor(f, log);
                    p.Logs.push_back(log);
                }
            }
        } else if (total) {
            // Without a language there are no names, so logs are refused; a file with neither
            // languages nor logs parses as Ok.
            throw MalformedFile("logs without a language");
        }
        r.Status = LogProjectStatus::Ok;
    });
}

ProjectMatch CompareWithPublicVariables(const LogProjectFile& project, const PublicVariables& varp)
{
    // The texts are compared in this order, so a different application name is reported before a
    // different release.
    if (project.nome_appl_STPJ != varp.nome_applicativo())
        return ProjectMatch::OtherApplication;
    if (project.rel_appl_STPJ != varp.release_applicativo())
        return ProjectMatch::OtherApplicationRelease;
    if (project.rel_VARP_STPJ != varp.release_VARP())
        return ProjectMatch::OtherVariablesRelease;
    return ProjectMatch::Same;
}

std::optional<LogProjectFile> ReadLogProject(const std::string& path, MessageService& messages)
{
    // A file larger than the flash area it is meant for is no log project,
    // and it is not read to find that out.
    const BinaryFile::Loaded loaded = BinaryFile::LoadAtMost(path, kLogFileAreaLength);
    // LoadAtMost stops at kLogFileAreaLength; a larger file gets message 3 with its size text.
    if (loaded.TooLarge) {
        messages.Numbered(3, path, TooLargeForItsArea(loaded.Size));
        return std::nullopt;
    }
    if (!loaded.File) {
        messages.Numbered(1, path, loaded.Reason);
        return std::nullopt;
    }
    LogProjectParse parsed = ParseLogProject(*loaded.File);
    // Any status other than Ok, including UnknownVersion and FrequencyLogsInVersionOne, gets the
    // same message 3 without a detail.
    if (parsed.Status != LogProjectStatus::Ok) {
        messages.Numbered(3, path, {});
        return std::nullopt;
    }
    return std::move(parsed.Data);
}

std::optional<LogProjectFile> OpenLogProject(const std::string& path, MessageService& messages,
                                             const PublicVariables* varp)
{
    std::optional<LogProjectFile> project = ReadLogProject(path, messages);
    if (project && varp) {
        switch (CompareWithPublicVariables(*project, *varp)) {
        case ProjectMatch::OtherApplication:
            messages.Numbered(5, path, {});
            return std::nullopt;
        case ProjectMatch::OtherApplicationRelease:
            messages.Numbered(6, path, {});
            return std::nullopt;
        // A different public-variables release is only a warning: the project is still returned.
        case ProjectMatch::OtherVariablesRelease:
            messages.Numbered(7, path, {});
            break;
        case ProjectMatch::Same:
            break;
        }
    }
    return project;
}

std::string NotALogProjectLine(const std::string& path)
{
    return " ## file : " + path + "# is not a Log Project #";
}

} // namespace k32
