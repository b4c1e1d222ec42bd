#pragma once
// The log project file (magic "STP2", extensions .LCT and .ST2): which logs
// a controller keeps, and for each its kind, name, flash sectors, guaranteed
// number of records, the variables that trigger it or that it stores, and
// the RAM words the controller uses for it.
//
// Layout (offsets from the start of the file, numbers big-endian, texts
// without terminators):
//   0 "STP2"; 4 project release (4 digit characters); 8 u16 layout version;
//   10 application name (40); 50 application release (4); 54 "VARP";
//   58 public-variables release (4); 62 u32 offset of the language table;
//   66/68 event logs: u16 count, u32 offset of their pointer table;
//   72/74 logs of the third kind; 78/80 frequency logs; 84/86 logs of the
//   fourth kind; 90 u16 0. A pointer table holds one u32 descriptor offset
//   per log.
//   Language table: u16 N, then N entries of a two-letter code and the u32
//   offset of that language's block. A block holds four entries (u16 length,
//   u32 offset) of display texts, then one name entry per log: event logs,
//   third kind, frequency logs, fourth kind.
//   Event-log descriptor: 6 u16 MAX_NUM_RECORD_DISPLAY, 8 and 12 u32 RAM
//   offsets, 16 u16 ID_STO, 18 BANCO_INIZIO, 20 BANCO_FINE, 22 u16
//   QUANTI_EVENTI, 24 u32 offset of the event items (8 bytes each: code, u32
//   RAM offset, u16 1), 28 u16 QUANTE_VARIABILI, 30 u32 offset of the
//   variable items (4 bytes each: u16 0, code).
//   Frequency-log descriptor: 6, 8, 12, 16, 18, 20 as above; 22 u32
//   FREQUENZA, 26 u32 RAM offset of the sampling timer, 30 u16
//   QUANTE_VARIABILI, 32 u32 offset of the variable items, 38 u32
//   TEMPO_TOTALE, 42 u16 EV_FERMA_STORICO, 44 u32 its RAM offset.
//   Descriptors of the third and fourth kind are known up to offset 22.
// Layout version 2 has frequency logs; version 1 has none, and a version-1
// file that lists frequency logs, or a file of any other version, is refused.
#include "logs/BinaryFile.h"
#include "logs/PublicVariables.h"
#include "platform/MessageService.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

// Kinds of log: bits 5-7 of ID_STO (bits 0-4 number the log within its kind).
constexpr uint16_t kEventLog = 0;
constexpr uint16_t kFrequencyLog = 32;
constexpr uint16_t kThirdKindLog = 64;
constexpr uint16_t kFourthKindLog = 96;

struct LogEventItem {
    uint16_t Code = 0;
    uint32_t RamOffset = 0;
    uint16_t Flag = 0;
};

// One log of a project. Its items stay in the file; LogProjectFile reads them.
struct LogEntry {
    uint16_t Kind = kEventLog;  // kEventLog, kFrequencyLog, kThirdKindLog, kFourthKindLog
    uint16_t IndexInKind = 0;   // 1-based
    TextRef Name;
    uint32_t DescriptorOffset = 0;
    uint16_t MAX_NUM_RECORD_DISPLAY = 0;
    uint32_t RamWord1 = 0;
    uint32_t RamWord2 = 0;
    uint16_t ID_STO = 0;
    uint16_t BANCO_INIZIO = 0;
    uint16_t BANCO_FINE = 0;
    // Event logs.
    uint16_t QUANTI_EVENTI = 0;
    uint32_t EventItemsOffset = 0;
    // Event and frequency logs.
    uint16_t QUANTE_VARIABILI = 0;
    uint32_t VariableItemsOffset = 0;
    // Frequency logs.
    uint32_t FREQUENZA = 0;
    uint32_t TimerRamOffset = 0;
    uint32_t TEMPO_TOTALE = 0;
    uint16_t EV_FERMA_STORICO = 0;
    uint32_t StopRamOffset = 0;
};

struct LogProjectFile {
    BinaryFile File;
    uint16_t Version = 0;
    std::string rel_STPJ;        // project release
    std::string nome_appl_STPJ;  // application name
    std::string rel_appl_STPJ;   // application release
    std::string rel_VARP_STPJ;   // public-variables release
    uint16_t EventLogCount = 0;
    uint16_t StesLogCount = 0;       // third kind
    uint16_t FrequencyLogCount = 0;
    uint16_t StfsLogCount = 0;       // fourth kind
    std::vector<uint16_t> LanguageCodes;  // as stored: first byte high
    std::array<TextRef, 4> DisplayTexts{};  // of the first language
    // Every log in the order of the name entries: event logs, third kind,
    // frequency logs, fourth kind.
    std::vector<LogEntry> Logs;

    std::string_view Name(const LogEntry& log) const { return File.View(log.Name); }
    std::string_view DisplayText(int i) const { return File.View(DisplayTexts[i]); }
    // Item j (0-based) of a log; j below QUANTI_EVENTI / QUANTE_VARIABILI.
    LogEventItem EventItem(const LogEntry& log, uint32_t j) const;
    uint16_t VariableCode(const LogEntry& log, uint32_t j) const;
};

enum class LogProjectStatus {
    Ok,
    NotLogProject,   // wrong magic (also "STP3"), or a field outside the file
    UnknownVersion,  // a version other than 1 and 2
    FrequencyLogsInVersionOne,
};

struct LogProjectParse {
    LogProjectStatus Status = LogProjectStatus::NotLogProject;
    std::string Reason;  // what was wrong, for a developer
    LogProjectFile Data;
};

// Reads a file's bytes; never reads outside them.
LogProjectParse ParseLogProject(const BinaryFile& file);

// The language combo box's text of the log project editor for a stored code.
std::string_view ProjectLanguageName(uint16_t code);

// How a project's header texts compare with the loaded public variables.
enum class ProjectMatch {
    Same,
    OtherApplication,        // message 5: nothing is read
    OtherApplicationRelease, // message 6: nothing is read
    OtherVariablesRelease,   // message 7: reading goes on
};
ProjectMatch CompareWithPublicVariables(const LogProjectFile& project, const PublicVariables& varp);

// Reads a log project: message 1 (with the system's reason) when the file
// cannot be read, 3 when it is no log project it can read; with the path.
std::optional<LogProjectFile> ReadLogProject(const std::string& path, MessageService& messages);

// Opens a log project and compares it with public variables: message 1 when the
// file cannot be read, 3 when it is no log project it can read, then, when
// public variables are given, 5 or 6 (refused) or 7 (read all the same); each
// with the path. Nothing when refused.
std::optional<LogProjectFile> OpenLogProject(const std::string& path, MessageService& messages,
                                             const PublicVariables* varp);

// The line of the log download window for a file that is no log project it
// can read.
std::string NotALogProjectLine(const std::string& path);

} // namespace k32
