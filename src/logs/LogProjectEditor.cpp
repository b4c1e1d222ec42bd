/*
 * Edits a log project that is held in a work file of sections and keys (STPJ.TMP in the work
 * folder), and writes it out as a log project file. Opening a project reads public variables and a
 * project into a ChosenVariables and a LogProjectFile and checks them. Only after that are the
 * event and frequency logs copied into the work file and into Rows, the list the window shows.
 * Rows stay in sector order: every command that stores, copies or deletes a log packs the logs
 * behind it without gaps and renumbers ID_STO within its kind. It then rebuilds the SECTORS_
 * sections, recounts the occupancy and calls Changed, which saves the work file and tells the
 * view. Saving goes through BuildLogProject and ReplaceFileContents.
 */
#include "logs/LogProjectEditor.h"

#include "logs/FileLayout.h"
#include "logs/LogProjectWriter.h"
#include "logs/LogTimes.h"
#include "platform/ReplaceFile.h"

#include <algorithm>

namespace k32 {

// A chosen public-variables file: its path, its bytes and the table parsed from them, so the
// editor's own varp_ is replaced only once the project that goes with it is accepted.
struct ChosenVariables {
    explicit ChosenVariables(MessageService& messages) : table(messages) {}
    std::string path;
    BinaryFile file;
    PublicVariables table;
};

namespace {

// ID_STO numbers a log within its kind in five bits, so a kind holds 1 to 31 logs.
constexpr uint16_t kMaxLogsOfAKind = 31;
// Prefix of the sector table's sections: SECTORS_0, SECTORS_1 and so on, one per row in list
// order.
constexpr const char* kSectorsSection = "SECTORS_";
// The sector table has a section per row; at least these are erased.
constexpr size_t kSectorTableRows = 16;

std::string Quoted(std::string_view name)
{
    return "'" + std::string(name) + "'";
}

// Joins SplitTime's parts into one memo line with a label each, as "  Years:n  Months:n ...".
std::string SplitText(uint32_t seconds)
{
    static const char* const kLabels[kTimeUnitCount] = {"  Years:", "  Months:", "  Days:",
                                                        "  Hours:", "  Minutes:", "  Seconds:"};
    const TimeParts parts = SplitTime(seconds);
    std::string text;
    for (int u = 0; u < kTimeUnitCount; ++u)
        text += kLabels[u] + std::to_string(parts[u]);
    return text;
}

// Third-kind logs are shown as logs on event, and fourth-kind logs as logs on frequency.
bool IsEventKind(int kind)
{
    return kind == kEventLog || kind == kThirdKindLog;
}

bool IsFrequencyKind(int kind)
{
    return kind == kFrequencyLog || kind == kFourthKindLog;
}

} // namespace

// Trailing spaces and control characters go; an empty name becomes "NEW  LOG" and an odd length
// gets a ".", so every stored name has an even length, e.g. "MOTOR " becomes "MOTOR.".
std::string StoredLogName(std::string name)
{
    while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
        name.pop_back();
    if (name.empty())
        return "NEW  LOG";
    if (name.size() % 2)
        name += ".";
    return name;
}

// Returns the first problem found as a line of text, or an empty string when the project fits a
// log flash of totalSectors sectors; every log of all four kinds is checked.
std::string CheckProjectLogs(const LogProjectFile& project, uint16_t totalSectors)
{
    for (uint16_t count : {project.EventLogCount, project.StesLogCount, project.FrequencyLogCount, project.StfsLogCount})
        if (count > kMaxLogsOfAKind)
            return "a kind of log holds " + std::to_string(count) + " logs, more than 31";
    std::vector<const LogEntry*> logs;
    for (const LogEntry& log : project.Logs) {
        const std::string name = Quoted(project.Name(log));
        // Kind plus index, e.g. the second frequency log must have ID_STO 32 + 2 = 34.
        if (log.ID_STO != log.Kind + log.IndexInKind)
            return "log " + name + " has ID_STO " + std::to_string(log.ID_STO) + " in the place of ID_STO " +
                   std::to_string(log.Kind + log.IndexInKind);
        // Sectors are 1-based: a log's range must start at 1 or later, must not run backwards and
        // must end inside the flash.
        if (log.BANCO_INIZIO < 1 || log.BANCO_INIZIO > log.BANCO_FINE || log.BANCO_FINE > totalSectors)
            return "log " + name + " holds sectors " + std::to_string(log.BANCO_INIZIO) + " to " +
                   std::to_string(log.BANCO_FINE) + " of a log flash of " + std::to_string(totalSectors) + " sectors";
        logs.push_back(&log);
    }
    std::sort(logs.begin(), logs.end(),
              [](const LogEntry* a, const LogEntry* b) { return a->BANCO_INIZIO < b->BANCO_INIZIO; });
    // After the sort by first sector only neighbours can overlap, e.g. ranges 1-3 and 3-5 share
    // sector 3.
    for (size_t i = 1; i < logs.size(); ++i)
        if (logs[i]->BANCO_INIZIO <= logs[i - 1]->BANCO_FINE)
            return "logs " + Quoted(project.Name(*logs[i - 1])) + " and " + Quoted(project.Name(*logs[i])) +
                   " share sector " + std::to_string(logs[i]->BANCO_INIZIO);
    return {};
}

// Without a work folder the work file gets an empty path.
LogProjectEditor::LogProjectEditor(PublicVariables& varp, MessageService& messages,
                                   const std::filesystem::path& workFolder)
    : varp_(varp), messages_(messages), work_(workFolder.empty() ? std::filesystem::path() : workFolder / "STPJ.TMP")
{
}

LogProjectEditor::~LogProjectEditor()
{
    work_.Remove();
}

void LogProjectEditor::Changed()
{
    // The file is a picture of the project; the project itself is in memory.
    work_.Save();
    if (view_)
        view_->EditorChanged();
}

// ---------------------------------------------------------------- commands

void LogProjectEditor::FormShow()
{
    ClearProjectEditor();
    Changed();
}

void LogProjectEditor::ClearProjectEditor()
{
    // Only what the window shows goes; the log counts, the project path and the public variables
    // stay as they are.
    NewLogEnabled = ModifyLogEnabled = DeleteLogEnabled = CopyLogEnabled = false;
    ProjectLoaded = false;
    ProjectModified = false;
    Memo.clear();
    OccupancyText = "0 %";
    OccupancyBar = 0;
    UsedSectors = 0;
    Rows.clear();
    SelectedRow = -1;
    LanguageCodes.clear();
    // Every log and sector section goes, whatever the size of the last project.
    work_.Clear();
}

bool LogProjectEditor::UnsavedChangesAllowGoingOn()
{
    if (!ProjectModified)
        return true;
    switch (messages_.QuestionWithCancel("ATTENTION!", "Save Project?")) {
    case Answer::Yes:
        // Saves with command 2; going on is allowed only when that save left nothing unsaved, so a
        // cancelled name dialog or a failed write stops the command.
        Comando_File_STPJ(2);
        return !ProjectModified;
    case Answer::No:
        // The project is left: the command that follows replaces it. Should
        // that command end without a project, this one stays as it was.
        return true;
    case Answer::Cancel:
        return false;
    }
    return false;
}

std::unique_ptr<ChosenVariables> LogProjectEditor::ChooseVariables()
{
    const std::optional<std::string> path =
        messages_.OpenFileName({"OPEN PUBLIC VARIABLES", {"Public Variables (*.pvt)", "All files (*)"}, {}});
    if (!path)
        return nullptr;
    // A file larger than the flash area it is meant for is no public-variables
    // file, and it is not read to find that out.
    BinaryFile::Loaded loaded = BinaryFile::LoadAtMost(*path, kLogFileAreaLength);
    // Message 2 is for a file that is no public-variables file, and message 1 for a file that
    // cannot be read.
    if (loaded.TooLarge) {
        messages_.Numbered(2, *path, TooLargeForItsArea(loaded.Size));
        return nullptr;
    }
    if (!loaded.File) {
        messages_.Numbered(1, *path, loaded.Reason);
        return nullptr;
    }
    auto chosen = std::make_unique<ChosenVariables>(messages_);
    if (chosen->table.ReadFrom(*loaded.File) != PublicVariablesStatus::Ok) {
        messages_.Numbered(2, *path, {});
        return nullptr;
    }
    chosen->path = *path;
    // The bytes are kept, so that LoadChosenVariables can read them into varp_ later without
    // opening the file again.
    chosen->file = std::move(*loaded.File);
    return chosen;
}

void LogProjectEditor::LoadChosenVariables(const ChosenVariables& chosen)
{
    varp_.VarpPath = chosen.path;
    varp_.ReadFrom(chosen.file);
}

void LogProjectEditor::SetBudget(bool twoMegabytes)
{
    // A 2 MB log flash has 30 sectors and room for 15 logs; a 1 MB flash has 14 sectors and 7
    // logs.
    TotalSectors = FreeSectors = twoMegabytes ? 30 : 14;
    MaxLogs = twoMegabytes ? 15 : 7;
}

void LogProjectEditor::NewProject(bool twoMegabytes)
{
    if (!UnsavedChangesAllowGoingOn()) {
        Changed();
        return;
    }
    // The public variables of the new project; without them nothing changes.
    const std::unique_ptr<ChosenVariables> chosen = ChooseVariables();
    if (!chosen) {
        Changed();
        return;
    }
    LoadChosenVariables(*chosen);
    SetBudget(twoMegabytes);
    // The counts are cleared here because ClearProjectEditor leaves them as they are.
    EventLogCount = FrequencyLogCount = StesLogCount = StfsLogCount = 0;
    // A new project has no file yet: its first save asks for one, and never
    // writes over the file of the project that was open before.
    ProjectFilePath.clear();
    ClearProjectEditor();
    Changed();
    // Opens the wizard with mode 1 and no row, the same pair StoreLog takes as a new log at the
    // end.
    if (view_)
        view_->ShowWizard(1, -1);
}

void LogProjectEditor::OpenProject()
{
    if (!UnsavedChangesAllowGoingOn()) {
        Changed();
        return;
    }
    Comando_File_STPJ(1);
}

// Commands: 1 opens, 2 saves when modified, 4 closes after asking to save, 5 writes the project as
// it is, and 6 closes at once; only a close that happened returns true.
bool LogProjectEditor::Comando_File_STPJ(int command)
{
    switch (command) {
    case 1: {
        // The public variables, asked for a second time when the first
        // dialog gave none; they are loaded only with the project.
        std::unique_ptr<ChosenVariables> chosen = ChooseVariables();
        // If the first dialog is cancelled, it opens once more.
        if (!chosen)
            chosen = ChooseVariables();
        // The new-log rule depends on the room after the last log; the other log commands depend
        // only on a project being loaded.
        if (chosen && Carica_STPJ(*chosen)) {
            ModifyLogEnabled = DeleteLogEnabled = CopyLogEnabled = true;
            ApplyNewLogRule();
        }
        Changed();
        return false;
    }
    case 2: {
        if (!ProjectModified)
            return false;
        const std::string before = ProjectFilePath;
        // Without a path the name dialog comes first; cancelling it leaves the path empty, and
        // WriteProject then does nothing.
        if (ProjectFilePath.empty())
            AskProjectFileName();
        ProjectFlash = 2;
        // A name chosen for a write that failed is not kept: the next save asks again.
        if (!WriteProject() && before.empty())
            ProjectFilePath.clear();
        Changed();
        return false;
    }
    case 4:
        if (ProjectModified) {
            switch (messages_.QuestionWithCancel("ATTENTION!", "Save Project?")) {
            case Answer::Yes:
                Comando_File_STPJ(2);
                // The project closes only when the save succeeded.
                return !ProjectModified && Comando_File_STPJ(6);
            case Answer::No:
                return Comando_File_STPJ(6);
            case Answer::Cancel:
                return false;
            }
        }
        return Comando_File_STPJ(6);
    case 5:
        // Writes even an unmodified project, as long as it has a path.
        WriteProject();
        Changed();
        return false;
    case 6:
        Rows.clear();
        SelectedRow = -1;
        Memo.clear();
        OccupancyText = "0 %";
        OccupancyBar = 0;
        ProjectFilePath.clear();
        EventLogCount = FrequencyLogCount = StesLogCount = StfsLogCount = 0;
        ProjectLoaded = false;
        ProjectModified = false;
        // The public variables are unloaded with the project, so Button_nuovo_STOClick does
        // nothing until VarpLoaded is set again.
        varp_.VarpLoaded = false;
        varp_.Chiudi_VARP();
        work_.Clear();
        work_.Remove();
        if (view_) {
            view_->EditorChanged();
            view_->EditorClosed();
        }
        return true;
    default:
        return false;
    }
}

bool LogProjectEditor::WriteProject()
{
    if (ProjectFilePath.empty())
        return false;
    // Only event and frequency logs are written out, so a project with logs of the other two kinds
    // is refused before anything is built.
    if (StesLogCount || StfsLogCount) {
        messages_.Box("ATTENTION!", "This project holds logs of a kind that the Logs Editor cannot save.\n"
                                    "The project was not saved; " + ProjectFilePath + " is unchanged.");
        return false;
    }
    const LogProjectImage image = BuildLogProject(work_, varp_, EventLogCount, FrequencyLogCount);
    // The size of each log's descriptor goes back into its work section as BYTE_OCCUPATI.
    for (const auto& [section, size] : image.DescriptorSizes)
        work_.WriteInteger(section, "BYTE_OCCUPATI", size);
    // A new file takes the old one's place only when it is whole.
    std::string reason;
    // On failure, message 1 carries the system's reason and ProjectModified stays true.
    if (!ReplaceFileContents(ProjectFilePath, std::string_view(reinterpret_cast<const char*>(image.Bytes.data()),
                                                               image.Bytes.size()),
                             &reason)) {
        messages_.Numbered(1, ProjectFilePath, reason + " - the project was not saved");
        return false;
    }
    ProjectModified = false;
    // The RAM check comes after the write: a project over the budget is saved and counted as
    // saved, with a warning only.
    if (image.RamCounter > kLogRamBudget)
        messages_.Box(" INVALID PROJECT!", " Too much RAM required !  ");
    return true;
}

void LogProjectEditor::AskProjectFileName()
{
    // The sector count takes precedence over the flash when choosing the filter and the suffix.
    std::string filter = ProjectFlash == 3 ? "Log Project - Flash 3 (*.ST3)" : "Log Project - Flash 2 (*.ST2)";
    std::string suffix;
    if (TotalSectors == 14) {
        filter = "Log Project - 1MB Flash (*_1MB.LCT)";
        suffix = "_1MB.LCT";
    } else if (TotalSectors == 30) {
        filter = "Log Project - 2MB Flash (*_2MB.LCT)";
        suffix = "_2MB.LCT";
    }
    const std::optional<std::string> chosen = messages_.SaveFileName({"SAVE PROJECT", {filter}, "ST2"});
    if (!chosen) {
        ProjectFilePath.clear();
        return;
    }
    // Only the final suffix of the name goes; folders keep their names.
    const std::filesystem::path p(*chosen);
    // stem drops the last extension, e.g. "plant/PUMP.ST2" with 14 sectors becomes
    // "plant/PUMP_1MB.LCT"; with any other sector count the suffix is empty.
    ProjectFilePath = (p.parent_path() / p.stem()).string() + suffix;
}

// ---------------------------------------------------------------- reading

bool LogProjectEditor::Carica_STPJ(const ChosenVariables& chosen)
{
    const std::optional<std::string> path = messages_.OpenFileName(
        {"OPEN LOG PROJECT", {"Log Project - 1MB (*_1MB.LCT)", "Log Project - 2MB (*_2MB.LCT)"}, {}});
    // Choosing the file that is already open refuses the open without a message.
    if (!path || *path == ProjectFilePath)
        return false;
    const std::optional<LogProjectFile> project = ReadLogProject(*path, messages_);
    if (!project)
        return false;
    // The project is compared with the chosen public variables, not the editor's own, which still
    // belong to the current project.
    const ProjectMatch match = CompareWithPublicVariables(*project, chosen.table);
    if (match == ProjectMatch::OtherApplication || match == ProjectMatch::OtherApplicationRelease) {
        messages_.Numbered(match == ProjectMatch::OtherApplication ? 5 : 6, *path, {});
        return false;
    }
    // The size of the log flash from the name; asked for when the name does not tell.
    const std::string name = std::filesystem::path(*path).filename().string();
    bool twoMegabytes = false;
    // "_2MB" in the name takes precedence; a name with neither tag brings up the question, and
    // closing that question cancels the open.
    if (name.find("_2MB") != std::string::npos) {
        twoMegabytes = true;
    } else if (name.find("_1MB") == std::string::npos) {
        const int size = messages_.Choose("ATTENTION!", "Log flash of 1 MB or 2 MB?", {"1 MB", "2 MB"});
        if (size < 0)
            return false;
        twoMegabytes = size == 1;
    }
    // The project is checked against the sector count of that size, and the first problem goes out
    // with message 3.
    const std::string wrong = CheckProjectLogs(*project, twoMegabytes ? 30 : 14);
    if (!wrong.empty()) {
        messages_.Numbered(3, *path, wrong);
        return false;
    }
    // The release warning comes only once every check has passed, just before the editor takes the
    // project.
    if (match == ProjectMatch::OtherVariablesRelease)
        messages_.Numbered(7, *path, {});

    // The project is read: from here on the editor takes it.
    LoadChosenVariables(chosen);
    SetBudget(twoMegabytes);
    ProjectFlash = 2;
    ProjectFilePath = *path;
    rel_STPJ = project->rel_STPJ;
    nome_appl_STPJ = project->nome_appl_STPJ;
    rel_appl_STPJ = project->rel_appl_STPJ;
    rel_VARP_STPJ = project->rel_VARP_STPJ;
    EventLogCount = project->EventLogCount;
    FrequencyLogCount = project->FrequencyLogCount;
    StesLogCount = project->StesLogCount;
    StfsLogCount = project->StfsLogCount;
    // Leggi_Storici_STPJ clears the window and the work file before it writes the logs, while the
    // counts set above stay.
    Leggi_Storici_STPJ(*project);
    ProjectLoaded = true;
    return true;
}

void LogProjectEditor::Leggi_Storici_STPJ(const LogProjectFile& project)
{
    ClearProjectEditor();
    LanguageCodes = project.LanguageCodes;
    for (const LogEntry& log : project.Logs) {
        // Third- and fourth-kind logs stay only in the counts, which later makes WriteProject
        // refuse the project.
        if (log.Kind != kEventLog && log.Kind != kFrequencyLog)
            continue;  // only counted
        const std::string section = LogSectionName(log.ID_STO);
        const std::string name(project.Name(log));
        work_.WriteString(section, "NOME_IT", name);
        work_.WriteInteger(section, "MAX_NUM_RECORD_DISPLAY", log.MAX_NUM_RECORD_DISPLAY);
        work_.WriteInteger(section, "ID_STO", log.ID_STO);
        work_.WriteInteger(section, "BANCO_INIZIO", log.BANCO_INIZIO);
        work_.WriteInteger(section, "BANCO_FINE", log.BANCO_FINE);
        const auto writeItems = [&](bool event, uint16_t count) {
            for (uint32_t j = 0; j < count; ++j) {
                const uint16_t code = event ? project.EventItem(log, j).Code : project.VariableCode(log, j);
                // Codes that ItemKeyName gives no key for are left out, while the count keys keep
                // the file's counts.
                if (const std::string key = ItemKeyName(event, code); !key.empty())
                    work_.WriteInteger(section, key, code);
            }
        };
        if (log.Kind == kEventLog) {
            work_.WriteInteger(section, "QUANTI_EVENTI", log.QUANTI_EVENTI);
            writeItems(true, log.QUANTI_EVENTI);
        } else {
            work_.WriteInteger(section, "FREQUENZA", log.FREQUENZA);
        }
        work_.WriteInteger(section, "QUANTE_VARIABILI", log.QUANTE_VARIABILI);
        writeItems(false, log.QUANTE_VARIABILI);
        if (log.Kind == kFrequencyLog) {
            work_.WriteInteger(section, "TEMPO_TOTALE", log.TEMPO_TOTALE);
            work_.WriteInteger(section, "EV_FERMA_STORICO", log.EV_FERMA_STORICO);
        }
        Rows.push_back({name, log.ID_STO});
    }
    // The list in the order of the sectors, which every sector command keeps.
    std::stable_sort(Rows.begin(), Rows.end(),
                     [this](const LogRow& a, const LogRow& b) { return FirstSector(a) < FirstSector(b); });
    CountUsedSectors();
    ShowFlashOccupancy();
    RebuildSectorsTable();
    if (!Rows.empty())
        List_storici_STPJSelectItem(0);
}

// ---------------------------------------------------------------- list and sectors

uint16_t LogProjectEditor::FirstSector(const LogRow& row) const
{
    // A row without a work section reads as sector 0.
    return static_cast<uint16_t>(work_.ReadInteger(LogSectionName(row.ID_STO), "BANCO_INIZIO", 0));
}

uint16_t LogProjectEditor::LastSector(const LogRow& row) const
{
    return static_cast<uint16_t>(work_.ReadInteger(LogSectionName(row.ID_STO), "BANCO_FINE", 0));
}

void LogProjectEditor::CountUsedSectors()
{
    uint32_t used = 0;
    // Each row uses last - first + 1 sectors, e.g. ranges 1-3 and 4-8 use 8, which leaves 6 of 14
    // free; the free count never drops below 0.
    for (const LogRow& row : Rows)
        used += LastSector(row) - FirstSector(row) + 1u;
    UsedSectors = static_cast<uint16_t>(used);
    FreeSectors = static_cast<uint16_t>(TotalSectors > used ? TotalSectors - used : 0);
}

uint32_t LogProjectEditor::SectorRoom(size_t row) const
{
    // The room for the log at position row is what lies between the end of the row before it and
    // the rows behind it, which keep their sizes. E.g. with 14 sectors and rows 1-3, 4-8 and 9-10,
    // row 1 gets 14 - 3 - 2 = 9 and a new row at the end gets 14 - 10 = 4.
    const uint32_t before = row == 0 || Rows.empty() ? 0 : LastSector(Rows[std::min(row, Rows.size()) - 1]);
    uint32_t behind = 0;
    for (size_t i = row + 1; i < Rows.size(); ++i)
        behind += LastSector(Rows[i]) - FirstSector(Rows[i]) + 1u;
    return TotalSectors > before + behind ? TotalSectors - before - behind : 0;
}

void LogProjectEditor::PlaceRowsFrom(size_t first, uint16_t next)
{
    for (size_t i = first; i < Rows.size(); ++i) {
        const std::string section = LogSectionName(Rows[i].ID_STO);
        // The length is read before the range is rewritten; e.g. a row of 3 sectors placed at 5
        // takes 5-7, and the next row starts at 8.
        const uint16_t length = static_cast<uint16_t>(LastSector(Rows[i]) - FirstSector(Rows[i]) + 1);
        work_.WriteInteger(section, "BANCO_INIZIO", next);
        work_.WriteInteger(section, "BANCO_FINE", next + length - 1);
        next = static_cast<uint16_t>(next + length);
    }
}

void LogProjectEditor::ApplyNewLogRule()
{
    // A new log goes after the last one and needs two sectors at least.
    NewLogEnabled = SectorRoom(Rows.size()) >= 2;
}

void LogProjectEditor::ShowFlashOccupancy()
{
    // A whole percent, e.g. 8 of 14 sectors gives 57% and a bar of 570 on a scale to 1000; a flash
    // of no sectors gives 0.
    const int percent = TotalSectors ? UsedSectors * 100 / TotalSectors : 0;
    OccupancyText = std::to_string(percent) + "%";
    OccupancyBar = percent * 10;
}

void LogProjectEditor::RebuildSectorsTable()
{
    // Erases at least 16 rows, and further rows as long as they exist, so a longer old table
    // leaves no rows behind.
    for (size_t p = 0; p < kSectorTableRows || work_.SectionExists(kSectorsSection + std::to_string(p)); ++p)
        work_.EraseSection(kSectorsSection + std::to_string(p));
    for (size_t p = 0; p < Rows.size(); ++p) {
        const std::string section = kSectorsSection + std::to_string(p);
        work_.WriteString(section, "NOME", LogSectionName(Rows[p].ID_STO));
        work_.WriteInteger(section, "BANCO_INIZIO", FirstSector(Rows[p]));
        work_.WriteInteger(section, "BANCO_FINE", LastSector(Rows[p]));
    }
}

void LogProjectEditor::List_storici_STPJSelectItem(int row)
{
    // A row out of range clears both the selection and the details.
    if (row < 0 || row >= static_cast<int>(Rows.size())) {
        SelectedRow = -1;
        Memo.clear();
        return;
    }
    SelectedRow = row;
    const uint16_t id = Rows[row].ID_STO;
    // The kind is in bits 5-7 and the number in bits 0-4, e.g. ID_STO 34 gives kind 32 and number
    // 2.
    SelectedKind = static_cast<int16_t>(id & 0xE0);
    SelectedIndex = id & 0x1F;
    SelectedSection = LogSectionName(id);
    // While StoreLog is storing, the details wait until the log is whole.
    if (!WizardStoring)
        ShowLogDetails();
}

void LogProjectEditor::ShowLogDetails()
{
    Memo.clear();
    const std::string& s = SelectedSection;
    const auto value = [&](const char* key) { return work_.ReadInteger(s, key, 0); };
    // Third-kind logs show as event logs and fourth-kind logs as frequency logs; the variables
    // count shows only for event and frequency logs.
    if (IsEventKind(SelectedKind))
        Memo.push_back(">>>  LOG ON EVENT <<<");
    else if (IsFrequencyKind(SelectedKind))
        Memo.push_back(">>>  LOG ON FREQUENCE <<<");
    Memo.push_back({});
    Memo.push_back({});
    if (IsEventKind(SelectedKind))
        Memo.push_back("Number of Events : " + std::to_string(value("QUANTI_EVENTI")));
    if (SelectedKind == kEventLog || SelectedKind == kFrequencyLog)
        Memo.push_back("Number of Variables Stored : " + std::to_string(value("QUANTE_VARIABILI")));
    Memo.push_back({});
    if (IsEventKind(SelectedKind)) {
        Memo.push_back("Guaranteed Number of Records : " + std::to_string(value("MAX_NUM_RECORD_DISPLAY")));
    } else if (IsFrequencyKind(SelectedKind)) {
        Memo.push_back("FREQUENCE = " + SplitText(static_cast<uint32_t>(value("FREQUENZA"))));
        Memo.push_back("TOTAL LOG TIME = " + SplitText(static_cast<uint32_t>(value("TEMPO_TOTALE"))));
        // A stop event of 0 means none, and a code missing from the public variables shows
        // kVariableNotInPvt.
        if (const auto stop = static_cast<uint16_t>(value("EV_FERMA_STORICO")))
            Memo.push_back("STOP LOGGING EVENT : " + std::string(varp_.Description(stop).value_or(kVariableNotInPvt)));
    }
    Memo.push_back({});
    // This log's share of the flash, e.g. sectors 4-8 of 14 give 35%.
    const long sectors = value("BANCO_FINE") - value("BANCO_INIZIO") + 1;
    Memo.push_back("Occupied Memory : " + std::to_string(TotalSectors ? sectors * 100 / TotalSectors : 0) + "%");
    Memo.push_back({});
}

void LogProjectEditor::Button_nuovo_STOClick()
{
    // A new log needs fewer rows than MaxLogs and loaded public variables.
    if (Rows.size() >= MaxLogs || !varp_.VarpLoaded)
        return;
    if (view_)
        view_->ShowWizard(1, -1);
}

void LogProjectEditor::Button_modifica_STOClick()
{
    if (SelectedRow < 0)
        return;
    if (view_)
        view_->ShowWizard(2, SelectedRow);
}

// Copies a log's work section to another under a new ID_STO and sector range, keeping the name
// unless one is given. Everything is read before the target is erased, so both may be the same
// section; the event or frequency fields are chosen from the kind in ID_STO.
void LogProjectEditor::CopyLogSection(const std::string& from, const std::string& to, uint16_t ID_STO,
                                      uint16_t first, uint16_t last, const std::string* name)
{
    const bool event = (ID_STO & 0xE0) == kEventLog;
    const LogItems items = ReadLogItems(work_, from, varp_);
    // A missing name reads as "0".
    const std::string nome = name ? *name : work_.ReadString(from, "NOME_IT", "0");
    const long records = work_.ReadInteger(from, "MAX_NUM_RECORD_DISPLAY", 0);
    const long events = work_.ReadInteger(from, "QUANTI_EVENTI", 0);
    const long frequency = work_.ReadInteger(from, "FREQUENZA", 0);
    const long total = work_.ReadInteger(from, "TEMPO_TOTALE", 0);
    const long stop = work_.ReadInteger(from, "EV_FERMA_STORICO", 0);
    const long variables = work_.ReadInteger(from, "QUANTE_VARIABILI", 0);
    work_.EraseSection(to);
    work_.WriteString(to, "NOME_IT", nome);
    work_.WriteInteger(to, "MAX_NUM_RECORD_DISPLAY", records);
    work_.WriteInteger(to, "ID_STO", ID_STO);
    work_.WriteInteger(to, "BANCO_INIZIO", first);
    work_.WriteInteger(to, "BANCO_FINE", last);
    if (event) {
        work_.WriteInteger(to, "QUANTI_EVENTI", events);
        for (uint16_t code : items.Events)
            work_.WriteInteger(to, ItemKeyName(true, code), code);
    } else {
        work_.WriteInteger(to, "FREQUENZA", frequency);
        work_.WriteInteger(to, "TEMPO_TOTALE", total);
        work_.WriteInteger(to, "EV_FERMA_STORICO", stop);
    }
    work_.WriteInteger(to, "QUANTE_VARIABILI", variables);
    for (uint16_t code : items.Variables)
        work_.WriteInteger(to, ItemKeyName(false, code), code);
}

void LogProjectEditor::Button_elimina_STOClick()
{
    if (SelectedRow < 0)
        return;
    const size_t s = static_cast<size_t>(SelectedRow);
    const uint16_t id = Rows[s].ID_STO;
    const uint16_t kind = id & 0xE0;
    const uint16_t number = id & 0x1F;
    // Only event and frequency logs can be deleted.
    if (kind != kEventLog && kind != kFrequencyLog)
        return;
    // The logs behind move down into the sectors it leaves, keeping their sizes.
    PlaceRowsFrom(s + 1, FirstSector(Rows[s]));
    // The rows behind are packed before the row goes, while s still points at it.
    Rows.erase(Rows.begin() + static_cast<std::ptrdiff_t>(s));
    CountUsedSectors();
    ShowFlashOccupancy();
    ApplyNewLogRule();
    // The logs of its kind after it take the numbers one lower.
    uint16_t& count = kind == kEventLog ? EventLogCount : FrequencyLogCount;
    const uint16_t n = count;
    count = static_cast<uint16_t>(count - 1);
    // Each later section moves down one number, e.g. deleting event log 2 of 4 copies 3 to 2 and 4
    // to 3, then erases 4; the sector ranges, already packed, come along.
    for (uint16_t j = number; j < n; ++j) {
        const std::string from = LogSectionName(kind + j + 1);
        CopyLogSection(from, LogSectionName(kind + j), kind + j,
                       static_cast<uint16_t>(work_.ReadInteger(from, "BANCO_INIZIO", 0)),
                       static_cast<uint16_t>(work_.ReadInteger(from, "BANCO_FINE", 0)), nullptr);
    }
    work_.EraseSection(LogSectionName(kind + n));
    // The rows follow the sections they were copied to.
    for (LogRow& row : Rows)
        if ((row.ID_STO & 0xE0) == kind && (row.ID_STO & 0x1F) > number)
            --row.ID_STO;
    // The row that takes its place, or the one above when it was the last,
    // becomes the selected row with its details, so that the log commands
    // act on the row that the list shows chosen.
    List_storici_STPJSelectItem(Rows.empty() ? -1 : std::min(static_cast<int>(s), static_cast<int>(Rows.size()) - 1));
    RebuildSectorsTable();
    ProjectModified = !Rows.empty();
    Changed();
}

void LogProjectEditor::Button_copia_STOClick()
{
    if (SelectedRow < 0)
        return;
    const LogRow original = Rows[static_cast<size_t>(SelectedRow)];
    const uint16_t kind = original.ID_STO & 0xE0;
    if (kind != kEventLog && kind != kFrequencyLog)
        return;
    // The copy goes after the last log, where it must fit.
    const uint16_t size = static_cast<uint16_t>(LastSector(original) - FirstSector(original) + 1);
    // The copy keeps the original's size and must fit after the last log.
    if (SectorRoom(Rows.size()) < size)
        return;
    const uint16_t start = static_cast<uint16_t>((Rows.empty() ? 0 : LastSector(Rows.back())) + 1);
    uint16_t& count = kind == kEventLog ? EventLogCount : FrequencyLogCount;
    count = static_cast<uint16_t>(count + 1);
    // The copy is numbered after the last log of its kind, e.g. a third frequency log gets 32 + 3
    // = 35.
    const auto id = static_cast<uint16_t>(kind + count);
    // " NEW LOG" has 8 characters, an even length like every stored name.
    const std::string name = " NEW LOG";
    CopyLogSection(LogSectionName(original.ID_STO), LogSectionName(id), id, start,
                   static_cast<uint16_t>(start + size - 1), &name);
    Rows.push_back({name, id});
    CountUsedSectors();
    ShowFlashOccupancy();
    RebuildSectorsTable();
    List_storici_STPJSelectItem(static_cast<int>(Rows.size()) - 1);
    ProjectModified = true;
    Changed();
    // Opens the wizard on the copy with mode 2, the mode StoreLog takes to rewrite an existing
    // row.
    if (view_)
        view_->ShowWizard(2, SelectedRow);
}

// Mode 1 adds the log after the last row and mode 2 rewrites the given row. It returns false, with
// nothing changed, for another kind, a bad row, no sectors, or more sectors than SectorRoom gives.
bool LogProjectEditor::StoreLog(int mode, int row, const StoredLog& log)
{
    if (log.Kind != kEventLog && log.Kind != kFrequencyLog)
        return false;
    size_t r = 0;
    if (mode == 1)
        r = Rows.size();
    else if (mode == 2 && row >= 0 && static_cast<size_t>(row) < Rows.size())
        r = static_cast<size_t>(row);
    else
        return false;
    if (log.SectorsNeeded == 0 || log.SectorsNeeded > SectorRoom(r))
        return false;
    WizardStoring = true;
    // A new row gets the next number of its kind and is selected, while its details are held back.
    if (mode == 1) {
        uint16_t& count = log.Kind == kEventLog ? EventLogCount : FrequencyLogCount;
        count = static_cast<uint16_t>(count + 1);
        Rows.push_back({{}, static_cast<uint16_t>(log.Kind + count)});
        ProjectLoaded = true;
        List_storici_STPJSelectItem(static_cast<int>(r));
    }
    const uint16_t id = Rows[r].ID_STO;
    const std::string section = LogSectionName(id);
    // The section is erased, so the keys of items no longer chosen are removed.
    work_.EraseSection(section);
    // The log starts after the log before it; the logs behind follow without gaps.
    const uint16_t start = static_cast<uint16_t>((r == 0 ? 0 : LastSector(Rows[r - 1])) + 1);
    // E.g. after a row that ends at sector 5, a log of 3 sectors takes 6-8 and the rows behind
    // start at 9.
    work_.WriteInteger(section, "BANCO_INIZIO", start);
    work_.WriteInteger(section, "BANCO_FINE", start + log.SectorsNeeded - 1);
    PlaceRowsFrom(r + 1, static_cast<uint16_t>(start + log.SectorsNeeded));
    CountUsedSectors();
    ShowFlashOccupancy();

    const std::string name = StoredLogName(log.Name);
    work_.WriteString(section, "NOME_IT", name);
    Rows[r].Name = name;
    work_.WriteInteger(section, "MAX_NUM_RECORD_DISPLAY", log.Records);
    work_.WriteInteger(section, "ID_STO", id);
    // Items of the five loggable types only; the count is the number of keys.
    const auto writeItems = [&](bool event, const std::vector<uint16_t>& codes, const char* countKey) {
        // Codes without a key are dropped before the count is written, so the count equals the
        // number of item keys.
        std::vector<std::pair<std::string, uint16_t>> items;
        for (uint16_t code : codes)
            if (std::string key = ItemKeyName(event, code); !key.empty())
                items.emplace_back(std::move(key), code);
        work_.WriteInteger(section, countKey, static_cast<long>(items.size()));
        for (const auto& [key, code] : items)
            work_.WriteInteger(section, key, code);
    };
    if (log.Kind == kEventLog) {
        writeItems(true, log.Events, "QUANTI_EVENTI");
    } else {
        work_.WriteInteger(section, "FREQUENZA", log.Frequency);
        work_.WriteInteger(section, "TEMPO_TOTALE", log.TotalTime);
        work_.WriteInteger(section, "EV_FERMA_STORICO", log.StopCode);
    }
    writeItems(false, log.Variables, "QUANTE_VARIABILI");

    WizardStoring = false;
    // The row is selected again now that WizardStoring is off, so the details show the stored log.
    List_storici_STPJSelectItem(static_cast<int>(r));
    ProjectModified = true;
    ModifyLogEnabled = DeleteLogEnabled = CopyLogEnabled = true;
    ApplyNewLogRule();
    RebuildSectorsTable();
    Changed();
    return true;
}

} // namespace k32
