#pragma once
// The log wizard without its window: one event or frequency log of the
// project being edited, created (mode 1) or changed (mode 2) page by page,
// its entries corrected in place, its flash need sized, and the log stored
// into the editor's working file when it is complete and fits.
//
// Sizing: a record holds 10 bytes, 8 more for an event log's event entry, 4
// per stored variable (4 for a frequency log that stores none); a log needs
// its records times the record size plus 32 bytes, in sectors of 65524
// usable bytes, at least one, plus one. A controller counts a log's records
// in 16 bits, so a log of more than 65535 records does not fit either.
#include "logs/LogProjectEditor.h"
#include "logs/LogTimes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k32 {

constexpr uint32_t kSectorPayload = 65524;
constexpr uint32_t kLogOverhead = 32;
constexpr uint64_t kMaxLogRecords = 65535;
constexpr int kNoKind = -1;

// What an entry becomes when the wizard corrects it in place: the number
// typed, 1 when it is no number, the absolute value of a negative number;
// records are at least 1, a time part at most its unit's limit.
uint64_t CorrectRecords(std::string_view text);
uint32_t CorrectTimePart(std::string_view text, int unit);

struct LogSizing {
    uint32_t RecordSize = 0;
    uint64_t Records = 0;  // a frequency log's: its total time over its frequency, at least 1
    uint64_t Bytes = 0;
    uint64_t Sectors = 0;
    bool Fits = false;
};
// kind: kNoKind, kEventLog or kFrequencyLog; records: the entry of an event
// log; room: the sectors the log can have.
LogSizing SizeLog(int kind, uint32_t variables, uint64_t records, uint32_t frequency, uint32_t totalTime,
                  uint32_t room);

// A public variable the wizard offers: those of the five loggable groups.
struct WizardVariable {
    uint16_t Code = 0;
    std::string Description;
};

class LogWizard {
public:
    explicit LogWizard(LogProjectEditor& editor) : editor_(editor) {}

    enum class Page { Tab_Tipo_Sto, Tab_EVENTI, Tab_FREQUENZA, Tab_COSA_Variabili };

    // Set by the editor before the wizard is shown.
    int Mode = 1;  // 1 new, 2 modify
    int Row = -1;  // mode 2: the editor's row

    // State.
    bool WizardLoading = false;
    bool WizardFits = false;
    bool WizardSaveReady = false;
    uint32_t Frequency = 0;  // seconds
    uint32_t TotalTime = 0;  // seconds
    uint16_t ID_STO = 0;
    uint16_t SectorsNeeded = 0;
    uint16_t SectorsHeld = 0;

    // Entries.
    int Kind = kNoKind;
    bool KindEnabled = true;  // the kind of a log being changed stays
    std::string Name;         // bytes, at most 40
    uint64_t Records = 1;     // Edit_Max_Num_Rec
    TimeParts FrequencyParts{};
    TimeParts TotalParts{};
    bool StopTicked = false;
    int StopRow = -1;  // row of Offered; -1 none
    std::vector<WizardVariable> Offered;
    std::vector<bool> EventTicks;
    std::vector<bool> VariableTicks;
    uint32_t EventsChecked() const;
    uint32_t VariablesChecked() const;

    // Sizing figures (the hidden edits) and the page with its buttons.
    LogSizing Sizing;
    Page CurrentPage = Page::Tab_Tipo_Sto;
    bool PrevEnabled = false;
    bool NextEnabled = false;
    bool SaveEnabled = false;

    // Handlers. The entries' handlers return what the entry now holds.
    void FormShow();
    void RdGrp_tipo_stoClick(int kind);
    void Edit_nome_storicoChange(std::string name);
    uint64_t Edit_Max_Num_RecChange(std::string_view text);
    uint32_t FrequencyEditChange(int unit, std::string_view text);
    uint32_t TotalTimeEditChange(int unit, std::string_view text);
    void ChkBox_se_EV_FERMA_STOClick(bool ticked);
    void CmbBox_ev_ferma_stoChange(int row);
    void List_VARP_EventiSelectItem(int row);
    void List_VARP_VariabiliSelectItem(int row);
    void Butt_SuccClick();
    void Butt_PrecClick();
    // Stores the log; true when it was stored (the wizard then closes).
    bool Butt_SalvaClick();

    void Pulisci_Edit_Storico();
    void Prepara_Edit_Storico();
    void Controlla_Tempi();
    void Calcola_Spazio_Storico();
    // Previous, Next and Save, from the entries as they are now.
    void Abilita_Bottoni();

private:
    void Changed();
    LogProjectEditor& editor_;
};

} // namespace k32
