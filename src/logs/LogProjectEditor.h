#pragma once
// The log project editor without its window: the project being edited (held
// in the working file STPJ.TMP), its list of logs, its file commands (new,
// open, save, close), the flash sector accounting, and the store of a log
// that the log wizard has made or changed.
//
// A project is made for a log flash of 1 MB (14 sectors of 64 KB, at most 7
// logs) or 2 MB (30 sectors, 15 logs). Each log holds a run of sectors,
// BANCO_INIZIO to BANCO_FINE (counted from 1). The list shows the logs in the
// order of their sectors, and every change places sectors on the map as it
// really is, so logs never share a sector and never lie beyond the flash.
//
// Working-file sections: STEV_n (event log n, ID_STO n) and STFV_n (frequency
// log n, ID_STO 32 + n) with NOME_IT, MAX_NUM_RECORD_DISPLAY, ID_STO,
// BANCO_INIZIO, BANCO_FINE, QUANTI_EVENTI and EV_<T>_<index> (event logs),
// FREQUENZA, TEMPO_TOTALE, EV_FERMA_STORICO (frequency logs), QUANTE_VARIABILI
// and VAR_<T>_<index>, and BYTE_OCCUPATI written by each save; SECTORS_p (row
// p of the list) with NOME (the log's section), BANCO_INIZIO and BANCO_FINE.
//
// What the user is asked or told goes through the message service: the
// "Save Project?" question, the file dialogs, the numbered messages of the
// file readers and the RAM warning of the writer.
#include "logs/LogProject.h"
#include "logs/LogWorkFile.h"
#include "logs/PublicVariables.h"
#include "platform/MessageService.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace k32 {

// What the editor's window does for the model.
class LogEditorView {
public:
    virtual ~LogEditorView() = default;
    // The list, its selection, the details, the occupancy or the buttons changed.
    virtual void EditorChanged() = 0;
    // The wizard, modal over the editor: mode 1 a new log, mode 2 the log of `row`.
    virtual void ShowWizard(int mode, int row) = 0;
    // The editor closed: the main window comes back and the link restarts.
    virtual void EditorClosed() = 0;
};

// One row of the editor's list.
struct LogRow {
    std::string Name;     // bytes as the project file holds them
    uint16_t ID_STO = 0;  // kind + number within the kind
};

// A log as the wizard gives it to the store.
struct StoredLog {
    uint16_t Kind = kEventLog;  // kEventLog or kFrequencyLog
    std::string Name;           // as typed; the store applies the name rules
    uint32_t Records = 0;       // guaranteed number of records
    std::vector<uint16_t> Events;     // codes of the ticked events (event logs), in list order
    uint32_t Frequency = 0;           // seconds (frequency logs)
    uint32_t TotalTime = 0;           // seconds (frequency logs)
    uint16_t StopCode = 0;            // stop variable (frequency logs), 0 for none
    std::vector<uint16_t> Variables;  // codes of the ticked variables, in list order
    uint16_t SectorsNeeded = 0;
};

// A public-variables file chosen for a new or opened project: read, but
// loaded into the program only when the project command succeeds.
struct ChosenVariables;

// The name of a log as the store keeps it: blanks at the end removed, an
// empty name "NEW  LOG", a name of odd length with "." after it.
std::string StoredLogName(std::string name);

// Why the logs of a project cannot be edited in a flash of totalSectors
// sectors; empty when they can. Every log must hold sectors 1 <= start <= end
// <= totalSectors, no two logs may share a sector, a kind holds at most 31
// logs, and each ID_STO is its kind plus the log's place within the kind.
std::string CheckProjectLogs(const LogProjectFile& project, uint16_t totalSectors);

class LogProjectEditor {
public:
    LogProjectEditor(PublicVariables& varp, MessageService& messages, const std::filesystem::path& workFolder);
    ~LogProjectEditor();
    LogProjectEditor(const LogProjectEditor&) = delete;
    LogProjectEditor& operator=(const LogProjectEditor&) = delete;

    void SetView(LogEditorView* view) { view_ = view; }
    LogWorkFile& WorkFile() { return work_; }
    const LogWorkFile& WorkFile() const { return work_; }
    PublicVariables& Variables() { return varp_; }

    // Editor state.
    std::string ProjectFilePath;  // the project file read or saved last
    bool ProjectModified = false;
    bool ProjectLoaded = false;
    int ProjectFlash = 2;
    uint16_t EventLogCount = 0;
    uint16_t FrequencyLogCount = 0;
    uint16_t StesLogCount = 0;  // third kind: only counted
    uint16_t StfsLogCount = 0;  // fourth kind: only counted
    uint16_t TotalSectors = 0;
    uint16_t FreeSectors = 0;
    uint16_t UsedSectors = 0;
    uint16_t MaxLogs = 0;
    std::string SelectedSection;
    int16_t SelectedKind = -1;  // also the kind the wizard is editing
    uint16_t SelectedIndex = 0;
    // Header texts of the project read last.
    std::string rel_STPJ, nome_appl_STPJ, rel_appl_STPJ, rel_VARP_STPJ;
    std::vector<uint16_t> LanguageCodes;
    // While the wizard stores a log, a selection does not refresh the details.
    bool WizardStoring = false;

    // What the window shows.
    std::vector<LogRow> Rows;  // List_storici_STPJ
    int SelectedRow = -1;
    std::vector<std::string> Memo;  // Memo_storici
    std::string OccupancyText = "0 %";  // Lbl_perc_occup_flash_STPJ
    int OccupancyBar = 0;               // Bar_flash_STPJ, 0..1000
    bool NewLogEnabled = false;
    bool ModifyLogEnabled = false;
    bool DeleteLogEnabled = false;
    bool CopyLogEnabled = false;

    // Handlers.
    void FormShow();
    void NewProject(bool twoMegabytes);  // "New - 1MB", "New - 2MB"
    void OpenProject();                  // "Open..."
    // File commands: 1 open, 2 save, 4 close with question, 5 write, 6 close
    // the editor. Returns true when command 4 or 6 closed the editor.
    bool Comando_File_STPJ(int command);
    // The window's close box: true when the editor closed.
    bool FormClose() { return Comando_File_STPJ(4); }
    void Button_nuovo_STOClick();
    void Button_modifica_STOClick();
    void Button_elimina_STOClick();
    void Button_copia_STOClick();
    // A row became selected (-1: the selection was lost).
    void List_storici_STPJSelectItem(int row);

    // Operations.
    void ClearProjectEditor();
    void ShowLogDetails();
    void ShowFlashOccupancy();
    void RebuildSectorsTable();
    // The save dialog: ProjectFilePath from the name chosen, empty when cancelled.
    void AskProjectFileName();
    // The log project chosen with the open dialog, checked against the
    // public variables chosen, and read into the working file. False when
    // nothing was read (the editor is then as it was).
    bool Carica_STPJ(const ChosenVariables& chosen);

    // The sectors of a log in the working file.
    uint16_t FirstSector(const LogRow& row) const;
    uint16_t LastSector(const LogRow& row) const;
    // How many sectors a log can hold at `row` (Rows.size() for a new log,
    // placed after the last): from the sector after the log before it to
    // the end of the flash, less what the logs behind it hold.
    uint32_t SectorRoom(size_t row) const;
    // The wizard's store: mode 1 adds a new log after the last one, mode 2
    // changes the log of `row`. The logs behind follow without gaps. False
    // (nothing changed) when the log does not fit.
    bool StoreLog(int mode, int row, const StoredLog& log);

private:
    bool UnsavedChangesAllowGoingOn();
    std::unique_ptr<ChosenVariables> ChooseVariables();
    void LoadChosenVariables(const ChosenVariables& chosen);
    void SetBudget(bool twoMegabytes);
    void Leggi_Storici_STPJ(const LogProjectFile& project);
    bool WriteProject();
    void CopyLogSection(const std::string& from, const std::string& to, uint16_t ID_STO, uint16_t first,
                        uint16_t last, const std::string* name);
    // The logs of the rows from `first` on, keeping their sizes, one after
    // the other from sector `next`.
    void PlaceRowsFrom(size_t first, uint16_t next);
    void CountUsedSectors();
    void ApplyNewLogRule();
    void Changed();

    PublicVariables& varp_;
    MessageService& messages_;
    LogWorkFile work_;
    LogEditorView* view_ = nullptr;
};

} // namespace k32
