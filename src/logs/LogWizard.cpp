/*
 * Runs the log wizard's state without a window. FormShow clears the entries and fills the offered
 * variables from the editor's public variables; in mode 2 it then loads the chosen row's section
 * of the working file. Each handler corrects its entry and reruns Controlla_Tempi, which keeps
 * frequency and total time consistent, and Calcola_Spazio_Storico, which sizes the log with
 * SizeLog against the editor's sector room. Abilita_Bottoni then sets Previous, Next and Save.
 * WizardLoading turns both recalculations into no-ops while FormShow fills the entries, and
 * Butt_SalvaClick turns the ticks into a StoredLog for the editor.
 */
#include "logs/LogWizard.h"

#include "logs/LogProjectWriter.h"

#include <algorithm>
#include <charconv>

namespace k32 {

namespace {

// The TimeParts unit that Controlla_Tempi sets to 1 when the joined frequency comes to zero.
constexpr int kMinutes = 4;

// The entry as a number: its magnitude, nothing when it is no number.
std::optional<uint64_t> Magnitude(std::string_view text)
{
    // One leading sign is dropped, so "-7" and "+7" both give 7.
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        text.remove_prefix(1);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects an empty text, trailing characters such as "12a", from_chars overflow, and any
    // magnitude above 2^63; the magnitude of INT64_MIN is the largest accepted.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > uint64_t{INT64_MAX} + 1)
        return std::nullopt;
    return value;
}

} // namespace

uint64_t CorrectRecords(std::string_view text)
{
    // "abc" gives 1 because it is no number, "0" gives 1 through the max, and "-5" gives 5.
    return std::max<uint64_t>(1, Magnitude(text).value_or(1));
}

uint32_t CorrectTimePart(std::string_view text, int unit)
{
    // The unit indexes kTimeUnitLimits, so it must be a valid unit; a value above the limit is
    // clamped to it and a non-number gives 1.
    return static_cast<uint32_t>(std::min<uint64_t>(Magnitude(text).value_or(1), kTimeUnitLimits[unit]));
}

LogSizing SizeLog(int kind, uint32_t variables, uint64_t records, uint32_t frequency, uint32_t totalTime,
                  uint32_t room)
{
    LogSizing s;
    // An event log with 3 variables gives 10+8+12 = 30 bytes; a frequency log with no variables
    // gives 10+4 = 14.
    uint64_t record = 10;
    if (kind == kEventLog)
        record += 8;
    if (kind == kFrequencyLog && variables == 0)
        record += 4;
    if (kind == kEventLog || kind == kFrequencyLog)
        record += 4ull * variables;
    // The 64-bit size is kept for the checks below, because 4 times a large variable count can
    // pass 32 bits.
    s.RecordSize = static_cast<uint32_t>(std::min<uint64_t>(record, UINT32_MAX));
    // A record that cannot fit in one sector's payload leaves Records, Bytes and Sectors at 0 and
    // Fits false.
    if (record >= kSectorPayload)
        return s;
    // For a frequency log of 3600 s at 60 s this is 60 records; a frequency of 0 counts as 1
    // record.
    s.Records = kind == kFrequencyLog ? std::max<uint64_t>(1, frequency ? totalTime / frequency : 1) : records;
    // 64-bit throughout; a count of records that no log can hold is not multiplied out.
    const uint64_t counted = kind == kNoKind ? 0 : std::min<uint64_t>(s.Records, UINT64_MAX / kSectorPayload);
    // kNoKind counts no records, so Bytes is only the overhead. The clamp, together with record <
    // kSectorPayload, keeps the product within 64 bits.
    s.Bytes = counted * record + kLogOverhead;
    // 60 records of 30 bytes give 1800+32 = 1832 bytes; 1832/65524 is 0, raised to 1, plus 1 gives
    // 2 sectors.
    s.Sectors = std::max<uint64_t>(1, s.Bytes / kSectorPayload) + 1;
    // Fitting needs both the room and a record count within 65535.
    s.Fits = s.Sectors <= room && s.Records <= kMaxLogRecords;
    return s;
}

uint32_t LogWizard::EventsChecked() const
{
    return static_cast<uint32_t>(std::count(EventTicks.begin(), EventTicks.end(), true));
}

uint32_t LogWizard::VariablesChecked() const
{
    return static_cast<uint32_t>(std::count(VariableTicks.begin(), VariableTicks.end(), true));
}

// Puts the entries back to a new log's defaults and empties Offered and the ticks, so
// Prepara_Edit_Storico must follow.
void LogWizard::Pulisci_Edit_Storico()
{
    Kind = kNoKind;
    KindEnabled = true;
    Name.clear();
    Offered.clear();
    EventTicks.clear();
    VariableTicks.clear();
    FrequencyParts = {};
    TotalParts = {};
    StopTicked = false;
    StopRow = -1;
}

void LogWizard::Prepara_Edit_Storico()
{
    // The variables of the five groups that a log can watch or store.
    const PublicVariables& varp = editor_.Variables();
    // Rows come in file order and Offered keeps that order, so an index into Offered also indexes
    // EventTicks, VariableTicks and StopRow.
    for (size_t i = 0; i < varp.RowCount(); ++i) {
        const uint16_t code = varp.Row(i).Code;
        if (GroupOfCode(code) < kLoggedGroupCount)
            Offered.push_back({code, std::string(varp.RowDescription(i))});
    }
    // Both tick lists are sized to Offered, and every handler bounds its row against them.
    EventTicks.assign(Offered.size(), false);
    VariableTicks.assign(Offered.size(), false);
}

void LogWizard::FormShow()
{
    // Blocks Controlla_Tempi and Calcola_Spazio_Storico until every entry is loaded.
    WizardLoading = true;
    Pulisci_Edit_Storico();
    Prepara_Edit_Storico();
    SectorsHeld = SectorsNeeded = 0;
    Records = 1;
    const LogWorkFile& work = editor_.WorkFile();
    // Only mode 2 with a row in range loads a stored log; anything else starts a new one.
    if (Mode == 2 && Row >= 0 && static_cast<size_t>(Row) < editor_.Rows.size()) {
        const LogRow& row = editor_.Rows[static_cast<size_t>(Row)];
        const std::string section = LogSectionName(row.ID_STO);
        WizardFits = true;
        Name = row.Name.substr(0, 40);
        ID_STO = row.ID_STO;
        // The kind is the bits of ID_STO under 0xE0.
        Kind = row.ID_STO & 0xE0;
        // A changed log keeps its kind, so RdGrp_tipo_stoClick ignores clicks.
        KindEnabled = false;
        // A missing key reads as 0.
        const auto value = [&](const std::string& key) { return work.ReadInteger(section, key, 0); };
        // Passing the value through CorrectRecords applies the entry's rules, so a stored 0 shows
        // as 1 and -4 as 4.
        Records = CorrectRecords(std::to_string(value("MAX_NUM_RECORD_DISPLAY")));
        for (size_t i = 0; i < Offered.size(); ++i) {
            // Event ticks are set only for an event log; variable ticks are set for both kinds.
            EventTicks[i] = Kind == kEventLog && value(ItemKeyName(true, Offered[i].Code)) != 0;
            VariableTicks[i] = value(ItemKeyName(false, Offered[i].Code)) != 0;
        }
        if (Kind == kFrequencyLog) {
            // Stored seconds are split into parts, and each part is clamped to its unit's limit.
            const TimeParts frequency = SplitTime(static_cast<uint32_t>(value("FREQUENZA")));
            const TimeParts total = SplitTime(static_cast<uint32_t>(value("TEMPO_TOTALE")));
            for (int u = 0; u < kTimeUnitCount; ++u) {
                FrequencyParts[u] = std::min(frequency[u], kTimeUnitLimits[u]);
                TotalParts[u] = std::min(total[u], kTimeUnitLimits[u]);
            }
            // A stop code of 0 means no stop event. Posizione_Variabile is 1-based and gives 0 for
            // an unknown code, so the minus one gives -1, which means no row.
            if (const auto stop = static_cast<uint16_t>(value("EV_FERMA_STORICO"))) {
                StopTicked = true;
                StopRow = static_cast<int>(editor_.Variables().Posizione_Variabile(stop)) - 1;
            }
        }
        // The inclusive sector range: start 3 and end 5 give 3 sectors; a reversed or missing
        // range gives 0.
        SectorsHeld = SectorsNeeded =
            static_cast<uint16_t>(std::max<long>(0, value("BANCO_FINE") - value("BANCO_INIZIO") + 1));
    } else {
        WizardFits = false;
        ID_STO = 0;
    }
    CurrentPage = Page::Tab_Tipo_Sto;
    WizardLoading = false;
    // The time check first: the sizing divides by the frequency.
    Controlla_Tempi();
    // Sizing runs only after WizardLoading is cleared, so it sees the loaded entries.
    Calcola_Spazio_Storico();
    Abilita_Bottoni();
}

void LogWizard::Changed()
{
    Abilita_Bottoni();
}

void LogWizard::RdGrp_tipo_stoClick(int kind)
{
    // Ignored for a log whose kind is locked and for any value other than the two log kinds.
    if (!KindEnabled || (kind != kEventLog && kind != kFrequencyLog))
        return;
    Kind = kind;
    Calcola_Spazio_Storico();
    Changed();
}

void LogWizard::Edit_nome_storicoChange(std::string name)
{
    Name = std::move(name);
    if (Name.size() > 40)
        Name.resize(40);
    Changed();
}

uint64_t LogWizard::Edit_Max_Num_RecChange(std::string_view text)
{
    Records = CorrectRecords(text);
    // Only an event log's size depends on this entry; a frequency log's record count comes from
    // its times.
    if (Kind == kEventLog)
        Calcola_Spazio_Storico();
    Changed();
    return Records;
}

uint32_t LogWizard::FrequencyEditChange(int unit, std::string_view text)
{
    FrequencyParts[unit] = CorrectTimePart(text, unit);
    // The time check goes first, so the sizing below sees the updated Frequency and TotalTime.
    Controlla_Tempi();
    Calcola_Spazio_Storico();
    Changed();
    return FrequencyParts[unit];
}

uint32_t LogWizard::TotalTimeEditChange(int unit, std::string_view text)
{
    TotalParts[unit] = CorrectTimePart(text, unit);
    Controlla_Tempi();
    Calcola_Spazio_Storico();
    Changed();
    return TotalParts[unit];
}

void LogWizard::ChkBox_se_EV_FERMA_STOClick(bool ticked)
{
    StopTicked = ticked;
    // Ticking or unticking the box forgets any chosen stop variable.
    StopRow = -1;
    Changed();
}

void LogWizard::CmbBox_ev_ferma_stoChange(int row)
{
    // A choice is kept only while the box is ticked and the row lies within Offered.
    StopRow = StopTicked && row >= 0 && static_cast<size_t>(row) < Offered.size() ? row : -1;
    Changed();
}

void LogWizard::List_VARP_EventiSelectItem(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= EventTicks.size())
        return;
    EventTicks[row] = !EventTicks[row];
    Changed();
}

void LogWizard::List_VARP_VariabiliSelectItem(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= VariableTicks.size())
        return;
    VariableTicks[row] = !VariableTicks[row];
    // Only the stored-variable count changes the record size, so the event list does not resize.
    Calcola_Spazio_Storico();
    Changed();
}

void LogWizard::Controlla_Tempi()
{
    if (WizardLoading)
        return;
    // JoinTime combines the parts; the result is narrowed to 32 bits.
    Frequency = static_cast<uint32_t>(JoinTime(FrequencyParts));
    // A zero frequency becomes one unit of FrequencyParts[kMinutes], with the other parts left as
    // they were.
    if (Frequency == 0) {
        FrequencyParts[kMinutes] = 1;
        Frequency = static_cast<uint32_t>(JoinTime(FrequencyParts));
    }
    TotalTime = static_cast<uint32_t>(JoinTime(TotalParts));
    // The total time is raised to the frequency, so a frequency log always has at least one
    // record. For example, a frequency of 10 min with a total of 5 min becomes 10 min.
    if (TotalTime < Frequency) {
        TotalParts = FrequencyParts;
        TotalTime = Frequency;
    }
}

void LogWizard::Calcola_Spazio_Storico()
{
    if (WizardLoading)
        return;
    // A changed log is sized against its own row's room; a new log uses the position past the last
    // row.
    const size_t row = Mode == 2 && Row >= 0 ? static_cast<size_t>(Row) : editor_.Rows.size();
    Sizing = SizeLog(Kind, VariablesChecked(), Records, Frequency, TotalTime, editor_.SectorRoom(row));
    // A frequency log's Records follows the computed count, which is at least 1 whenever sizing
    // got that far.
    if (Kind == kFrequencyLog && Sizing.Records)
        Records = Sizing.Records;
    // Clamped to the 16-bit field.
    SectorsNeeded = static_cast<uint16_t>(std::min<uint64_t>(Sizing.Sectors, UINT16_MAX));
    WizardFits = Sizing.Fits;
}

void LogWizard::Abilita_Bottoni()
{
    const bool named = !Name.empty();
    // A ticked stop box needs a chosen variable.
    const bool stopReady = !StopTicked || StopRow >= 0;
    switch (CurrentPage) {
    case Page::Tab_Tipo_Sto:
        PrevEnabled = false;
        NextEnabled = Kind != kNoKind && named;
        break;
    case Page::Tab_EVENTI:
        PrevEnabled = true;
        NextEnabled = EventsChecked() != 0;
        break;
    case Page::Tab_FREQUENZA:
        PrevEnabled = true;
        NextEnabled = Frequency != 0 && stopReady;
        break;
    case Page::Tab_COSA_Variabili:
        PrevEnabled = true;
        // The variables page is the last one, so Next stays off there.
        NextEnabled = false;
        break;
    }
    if (Kind == kEventLog)
        WizardSaveReady = named && Records != 0 && EventsChecked() != 0 && VariablesChecked() != 0;
    else if (Kind == kFrequencyLog)
        WizardSaveReady = named && TotalTime != 0 && Frequency != 0 && VariablesChecked() != 0 && stopReady;
    else
        WizardSaveReady = false;  // nothing to save without a kind
    // Save needs the entries complete and the log to fit.
    SaveEnabled = WizardSaveReady && WizardFits;
}

void LogWizard::Butt_SuccClick()
{
    switch (CurrentPage) {
    case Page::Tab_Tipo_Sto:
        // With no kind chosen, the page stays.
        if (Kind == kEventLog)
            CurrentPage = Page::Tab_EVENTI;
        else if (Kind == kFrequencyLog)
            CurrentPage = Page::Tab_FREQUENZA;
        break;
    case Page::Tab_EVENTI:
        CurrentPage = Page::Tab_COSA_Variabili;
        break;
    case Page::Tab_FREQUENZA:
        // Same stop condition as Abilita_Bottoni, so Next cannot skip an unchosen stop variable.
        if (!StopTicked || StopRow >= 0)
            CurrentPage = Page::Tab_COSA_Variabili;
        break;
    case Page::Tab_COSA_Variabili:
        break;
    }
    Changed();
}

void LogWizard::Butt_PrecClick()
{
    switch (CurrentPage) {
    case Page::Tab_COSA_Variabili:
        CurrentPage = Kind == kEventLog       ? Page::Tab_EVENTI
                      : Kind == kFrequencyLog ? Page::Tab_FREQUENZA
                                              : Page::Tab_Tipo_Sto;
        break;
    case Page::Tab_EVENTI:
    case Page::Tab_FREQUENZA:
        CurrentPage = Page::Tab_Tipo_Sto;
        break;
    case Page::Tab_Tipo_Sto:
        break;
    }
    Changed();
}

bool LogWizard::Butt_SalvaClick()
{
    // Checks again the conditions behind SaveEnabled, so calling this directly cannot store an
    // incomplete log.
    if (Kind == kNoKind || Name.empty() || Records == 0 || !SaveEnabled)
        return false;
    StoredLog log;
    log.Kind = static_cast<uint16_t>(Kind);
    log.Name = Name;
    // Narrowed to 32 bits after the cap at 65535.
    log.Records = static_cast<uint32_t>(std::min(Records, kMaxLogRecords));
    for (size_t i = 0; i < Offered.size(); ++i) {
        if (Kind == kEventLog && EventTicks[i])
            log.Events.push_back(Offered[i].Code);
        if (VariableTicks[i])
            log.Variables.push_back(Offered[i].Code);
    }
    if (Kind == kFrequencyLog) {
        log.Frequency = Frequency;
        log.TotalTime = TotalTime;
        // 0 stores no stop event.
        log.StopCode = StopTicked && StopRow >= 0 ? Offered[static_cast<size_t>(StopRow)].Code : 0;
    }
    log.SectorsNeeded = SectorsNeeded;
    // On failure the entries stay, so the wizard can try again.
    if (!editor_.StoreLog(Mode, Row, log))
        return false;
    // Resets the record entry to its default after a successful store.
    Records = 1;
    return true;
}

} // namespace k32
