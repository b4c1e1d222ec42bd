// The log wizard without its window: the corrections of its entries, the
// time check, the sizing of a log against the sectors it may have, the
// pages and buttons, and the load and store of one log in the editor.
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "logs/LogProjectBytes.h"
#include "logs/LogWizard.h"

#include <gtest/gtest.h>

namespace k32 {
namespace {

using namespace logtest;

// The table pins the correction rules: a record count below 1 or unreadable becomes 1, and a
// negative one becomes its magnitude. A time part may stay 0 but is capped by its index (years 10,
// months 11, seconds 59). So "-5" gives 5 everywhere, and "75" gives 75 records but 59 seconds.
TEST(WizardEntries, AreCorrectedInPlace)
{
    struct Case {
        const char* text;
        uint64_t records;
        uint32_t years, months, seconds;
    };
    // The last case is the magnitude of the lowest 64-bit signed value, 9223372036854775808, which
    // only an unsigned 64-bit count can hold. The twenty-digit case fits no 64-bit type and falls
    // back to 1.
    const Case cases[] = {
        {"0", 1, 0, 0, 0},
        {"x", 1, 1, 1, 1},
        {"", 1, 1, 1, 1},
        {"-5", 5, 5, 5, 5},
        {"12", 12, 10, 11, 12},
        {"75", 75, 10, 11, 59},
        {"1000", 1000, 10, 11, 59},
        {"7a", 1, 1, 1, 1},
        {"99999999999999999999", 1, 1, 1, 1},  // no number a computer can hold
        {"-9223372036854775808", 9223372036854775808ull, 10, 11, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CorrectRecords(c.text), c.records);
        EXPECT_EQ(CorrectTimePart(c.text, 0), c.years);
        EXPECT_EQ(CorrectTimePart(c.text, 1), c.months);
        EXPECT_EQ(CorrectTimePart(c.text, 5), c.seconds);
    }
}

TEST(WizardSizing, RecordsBytesAndSectors)
{
    struct Case {
        const char* what;
        int kind;
        uint32_t variables;
        uint64_t records;
        uint32_t frequency, total, room;
        uint32_t recordSize;
        uint64_t expectedRecords, bytes, sectors;
        bool fits;
    };
    // Expected bytes are records × record size + 32, e.g. 1000 × 30 + 32 = 30032. An event log's
    // record is 10 + 8 + 4 per variable, the length Record() gives one event entry and its
    // variables (3 variables: 30, 1: 22). The 143165577-record case expects 4294967342, above
    // 2^32, so Bytes holds it unwrapped. 65536 records fail Fits although their 23 sectors are
    // within the room of 30.
    const Case cases[] = {
        {"event log, 3 variables, 1000 records", kEventLog, 3, 1000, 0, 0, 14, 30, 1000, 30032, 2, true},
        {"5000 records", kEventLog, 3, 5000, 0, 0, 14, 30, 5000, 150032, 3, true},
        {"5000 records in 2 sectors", kEventLog, 3, 5000, 0, 0, 2, 30, 5000, 150032, 3, false},
        {"frequency log without variables", kFrequencyLog, 0, 1, 60, 86400, 14, 14, 1440, 20192, 2, true},
        {"a total time shorter than the frequency", kFrequencyLog, 1, 1, 60, 30, 14, 14, 1, 46, 2, true},
        {"no kind yet", kNoKind, 0, 1000, 0, 0, 14, 10, 1000, 32, 2, true},
        {"65535 records", kEventLog, 1, 65535, 0, 0, 30, 22, 65535, 1441802, 23, true},
        {"65536 records", kEventLog, 1, 65536, 0, 0, 30, 22, 65536, 1441824, 23, false},
        {"a sampling every second for a day", kFrequencyLog, 1, 1, 1, 86400, 30, 14, 86400, 1209632, 19, false},
        {"records whose bytes wrap in 32 bits", kEventLog, 3, 143165577, 0, 0, 30, 30, 143165577, 4294967342ull,
         65549, false},
        {"a record of 65526 bytes", kEventLog, 16377, 1, 0, 0, 30, 65526, 0, 0, 0, false},
        {"a record of 65522 bytes", kEventLog, 16376, 1, 0, 0, 30, 65522, 1, 65554, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For a frequency log the records argument is replaced by total / frequency: 86400 / 60 =
        // 1440. A total of 30 under a frequency of 60 still gives 1 record.
        const LogSizing s = SizeLog(c.kind, c.variables, c.records, c.frequency, c.total, c.room);
        EXPECT_EQ(s.RecordSize, c.recordSize);
        EXPECT_EQ(s.Records, c.expectedRecords);
        EXPECT_EQ(s.Bytes, c.bytes);
        EXPECT_EQ(s.Sectors, c.sectors);
        EXPECT_EQ(s.Fits, c.fits);
    }
}

// A wizard over an editor with the six-variable public variables, to which
// a variable of a group that cannot be logged is added (group 7).
class Wizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The groups are given in file order with empty ones between, so the variables land in the
        // first, third, fifth and seventh groups. The offered codes 0x0001, 0x4001 and 0x2001 show
        // which group each came from.
        const Bytes pvt = PvtFile({{"Temp in", "Temp out", "Pressure"}, {}, {"Count A", "Count B"}, {}, {"Pump on"},
                                   {}, {"Hidden"}},
                                  {"EN"});
        test::WriteWholeFile(dir / "seven.pvt", std::string(pvt.begin(), pvt.end()));
        messages.files = {(dir / "seven.pvt").string()};
        editor.NewProject(false);
        // Mode 1 shows the wizard for a new log; tests that change a stored log set Mode 2 and Row
        // before FormShow.
        wizard.Mode = 1;
        wizard.FormShow();
    }
    // An event log of the first two variables, watching the first, of 1000 records.
    void MakeEventLog(const std::string& name)
    {
        // The kind is chosen first, since Next stays disabled until a kind and a name are set.
        // Event row 0 is Temp in; variable rows 0 and 1 are Temp in and Temp out.
        wizard.RdGrp_tipo_stoClick(kEventLog);
        wizard.Edit_nome_storicoChange(name);
        wizard.Edit_Max_Num_RecChange("1000");
        wizard.List_VARP_EventiSelectItem(0);
        wizard.List_VARP_VariabiliSelectItem(0);
        wizard.List_VARP_VariabiliSelectItem(1);
    }
    // A project for the six-variable public variables, opened in the editor.
    void OpenProject(const ProjectLayout& layout)
    {
        // The folder also gets DEMO_1MB.LCT, but messages.files names six.pvt and P_1MB.LCT, the
        // project built from the layout. six.pvt yields the same six offered rows as seven.pvt.
        WriteLogFixtureFiles(dir.Path());
        const Bytes b = ProjectBytes(layout);
        test::WriteWholeFile(dir / "P_1MB.LCT", std::string(b.begin(), b.end()));
        messages.files = {(dir / "six.pvt").string(), (dir / "P_1MB.LCT").string()};
        editor.OpenProject();
    }
    test::TempFolder dir;
    RecordingMessageService messages;
    PublicVariables varp{messages};
    // Members are built in declaration order, so dir, messages and varp exist before the editor
    // that takes them, and the editor exists before the wizard. Reordering these lines would hand
    // the constructors objects not yet built.
    LogProjectEditor editor{varp, messages, dir.Path()};
    LogWizard wizard{editor};
};

TEST_F(Wizard, OffersTheFiveLoggableGroupsOnly)
{
    std::vector<uint16_t> codes;
    for (const WizardVariable& v : wizard.Offered)
        codes.push_back(v.Code);
    // Hidden, in the seventh group, is absent; EventTicks holds one entry per offered row.
    EXPECT_EQ(codes, (std::vector<uint16_t>{0x0001, 0x0002, 0x0003, 0x4001, 0x4002, 0x2001}));
    EXPECT_EQ(wizard.Offered.back().Description, "Pump on");
    EXPECT_EQ(wizard.EventTicks.size(), 6u);
}

TEST_F(Wizard, AnEventLogPageByPage)
{
    using P = LogWizard::Page;
    EXPECT_EQ(wizard.CurrentPage, P::Tab_Tipo_Sto);
    EXPECT_FALSE(wizard.PrevEnabled || wizard.NextEnabled || wizard.SaveEnabled);
    wizard.Butt_SuccClick();
    EXPECT_EQ(wizard.CurrentPage, P::Tab_Tipo_Sto) << "no kind yet";

    wizard.RdGrp_tipo_stoClick(kEventLog);
    EXPECT_FALSE(wizard.NextEnabled) << "no name yet";
    wizard.Edit_nome_storicoChange("BOILER");
    EXPECT_TRUE(wizard.NextEnabled);
    wizard.Butt_SuccClick();
    EXPECT_EQ(wizard.CurrentPage, P::Tab_EVENTI);
    EXPECT_TRUE(wizard.PrevEnabled);
    EXPECT_FALSE(wizard.NextEnabled) << "no event yet";
    // Row 5 is Pump on and row 0 is Temp in; ticking both makes EventsChecked 2.
    wizard.List_VARP_EventiSelectItem(5);
    wizard.List_VARP_EventiSelectItem(0);
    EXPECT_EQ(wizard.EventsChecked(), 2u);
    EXPECT_TRUE(wizard.NextEnabled);
    wizard.Butt_SuccClick();
    EXPECT_EQ(wizard.CurrentPage, P::Tab_COSA_Variabili);
    EXPECT_FALSE(wizard.NextEnabled);
    EXPECT_FALSE(wizard.SaveEnabled) << "no variable yet";
    for (int r : {0, 1, 2})
        wizard.List_VARP_VariabiliSelectItem(r);
    wizard.Edit_Max_Num_RecChange("1000");
    // These are the numbers of the first sizing case: 3 variables give 30-byte records, and 1000 ×
    // 30 + 32 bytes take 2 sectors.
    EXPECT_EQ(wizard.Sizing.RecordSize, 30u);
    EXPECT_EQ(wizard.Sizing.Bytes, 30032u);
    EXPECT_EQ(wizard.SectorsNeeded, 2);
    EXPECT_TRUE(wizard.SaveEnabled);
    // Going back to the first page leaves Save enabled, and Save is then taken from that page.
    wizard.Butt_PrecClick();
    EXPECT_EQ(wizard.CurrentPage, P::Tab_EVENTI);
    wizard.Butt_PrecClick();
    EXPECT_EQ(wizard.CurrentPage, P::Tab_Tipo_Sto);

    ASSERT_TRUE(wizard.Butt_SalvaClick());
    ASSERT_EQ(editor.Rows.size(), 1u);
    EXPECT_EQ(editor.Rows[0].Name, "BOILER");
    const LogWorkFile& w = editor.WorkFile();
    EXPECT_EQ(w.ReadInteger("STEV_1", "QUANTI_EVENTI", 0), 2);
    // 8193 is 0x2001, Pump on's code.
    EXPECT_EQ(w.ReadInteger("STEV_1", "EV_D_1", 0), 8193);
    EXPECT_EQ(w.ReadInteger("STEV_1", "QUANTE_VARIABILI", 0), 3);
    EXPECT_EQ(w.ReadInteger("STEV_1", "MAX_NUM_RECORD_DISPLAY", 0), 1000);
    EXPECT_EQ(w.ReadInteger("STEV_1", "BANCO_FINE", 0), 2);
    // After the save Records is back to 1.
    EXPECT_EQ(wizard.Records, 1u);
}

TEST_F(Wizard, AFrequencyLogsTimes)
{
    wizard.RdGrp_tipo_stoClick(kFrequencyLog);
    wizard.Edit_nome_storicoChange("FLOW");
    // The load's time check left a frequency of one minute.
    EXPECT_EQ(wizard.FrequencyParts, (TimeParts{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(wizard.Frequency, 60u);
    EXPECT_EQ(wizard.TotalTime, 60u);

    // Every frequency entry at 0: the minutes become 1.
    wizard.FrequencyEditChange(4, "0");
    EXPECT_EQ(wizard.FrequencyParts[4], 1u);
    EXPECT_EQ(wizard.Frequency, 60u);

    // A total time of a day, then a frequency above it: the total follows.
    wizard.TotalTimeEditChange(2, "1");
    wizard.TotalTimeEditChange(4, "0");
    EXPECT_EQ(wizard.TotalTime, 86400u);
    EXPECT_EQ(wizard.Records, 1440u);
    // Two days and a minute, 172860 s, exceed the one-day total, so the total is raised to the
    // same parts and only 1 record remains.
    wizard.FrequencyEditChange(2, "2");
    EXPECT_EQ(wizard.TotalParts, wizard.FrequencyParts);
    EXPECT_EQ(wizard.TotalTime, 2 * 86400u + 60);
    EXPECT_EQ(wizard.Records, 1u);

    // A stop event ticked but not chosen holds the page and Save.
    wizard.Butt_SuccClick();
    // Next from the frequency page stays there while the stop box is ticked with no row chosen.
    // Row 5 (Pump on) then gives EV_FERMA_STORICO 0x2001.
    wizard.ChkBox_se_EV_FERMA_STOClick(true);
    EXPECT_FALSE(wizard.NextEnabled);
    wizard.Butt_SuccClick();
    EXPECT_EQ(wizard.CurrentPage, LogWizard::Page::Tab_FREQUENZA);
    wizard.CmbBox_ev_ferma_stoChange(5);
    EXPECT_TRUE(wizard.NextEnabled);
    wizard.Butt_SuccClick();
    // Variable row 3 is Count A, stored as VAR_IC_1 16385, which is 0x4001.
    wizard.List_VARP_VariabiliSelectItem(3);
    EXPECT_TRUE(wizard.SaveEnabled);
    ASSERT_TRUE(wizard.Butt_SalvaClick());
    const LogWorkFile& w = editor.WorkFile();
    EXPECT_EQ(w.ReadInteger("STFV_1", "EV_FERMA_STORICO", 0), 0x2001);
    EXPECT_EQ(w.ReadInteger("STFV_1", "FREQUENZA", 0), 2 * 86400 + 60);
    EXPECT_EQ(w.ReadInteger("STFV_1", "TEMPO_TOTALE", 0), 2 * 86400 + 60);
    EXPECT_EQ(w.ReadInteger("STFV_1", "VAR_IC_1", 0), 16385);
    EXPECT_EQ(w.ReadString("STFV_1", "NOME_IT", ""), "FLOW");
}

TEST_F(Wizard, ALogThatDoesNotFitCannotBeSaved)
{
    struct Case {
        const char* what;
        std::function<void(LogWizard&)> change;
    };
    const Case cases[] = {
        {"more records than the flash holds", [](LogWizard& w) { w.Edit_Max_Num_RecChange("40000"); }},
        {"more than 65535 records", [](LogWizard& w) { w.Edit_Max_Num_RecChange("65536"); }},
        {"records whose bytes wrap in 32 bits", [](LogWizard& w) { w.Edit_Max_Num_RecChange("143165577"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // FormShow before each case clears the previous case's entries. Every save here is
        // refused, so editor.Rows stays empty throughout.
        wizard.FormShow();
        MakeEventLog("BIG.");
        ASSERT_TRUE(wizard.SaveEnabled);
        c.change(wizard);
        EXPECT_FALSE(wizard.WizardFits);
        EXPECT_FALSE(wizard.SaveEnabled);
        EXPECT_FALSE(wizard.Butt_SalvaClick());
        EXPECT_TRUE(editor.Rows.empty());
        // Fit is rechecked on each change of records, so dropping to 10 re-enables Save.
        wizard.Edit_Max_Num_RecChange("10");
        EXPECT_TRUE(wizard.SaveEnabled);
    }
}

TEST_F(Wizard, SaveFollowsTheEntriesOfThisShowingOnly)
{
    MakeEventLog("ONE.");
    ASSERT_TRUE(wizard.SaveEnabled);
    // Shown again for a new log: nothing chosen, nothing to save.
    wizard.FormShow();
    EXPECT_EQ(wizard.Kind, kNoKind);
    EXPECT_FALSE(wizard.WizardSaveReady);
    EXPECT_FALSE(wizard.SaveEnabled);
    // A name alone does not make Save ready: after FormShow the kind, events and variables must be
    // chosen again.
    wizard.Edit_nome_storicoChange("TWO.");
    EXPECT_FALSE(wizard.SaveEnabled);
}

TEST_F(Wizard, ALogIsLoadedForChangeAsItWasStored)
{
    ProjectLayout layout = TwoLogLayout();
    // 90061 s is 1 day, 1 hour, 1 minute and 1 second (86400 + 3600 + 60 + 1). 32140800 s is 12 ×
    // 31 days, which loads as one year with no other parts.
    layout.logs[1].frequency = 90061;
    layout.logs[1].totalTime = 32140800;
    OpenProject(layout);
    ASSERT_EQ(editor.Rows.size(), 2u);

    wizard.Mode = 2;
    wizard.Row = 1;
    wizard.FormShow();
    EXPECT_EQ(wizard.Kind, kFrequencyLog);
    // In Mode 2 the kind of a stored log cannot be changed.
    EXPECT_FALSE(wizard.KindEnabled);
    EXPECT_EQ(wizard.Name, "FREQ LOG");
    EXPECT_EQ(wizard.ID_STO, 33);
    EXPECT_EQ(wizard.FrequencyParts, (TimeParts{0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(wizard.TotalParts, (TimeParts{1, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(wizard.StopTicked);
    EXPECT_EQ(wizard.StopRow, 5);
    // Rows 4 and 5, Count B and Pump on, are the frequency log's variables; row 5 is also its stop
    // variable.
    EXPECT_EQ(wizard.VariableTicks, (std::vector<bool>{false, false, false, false, true, true}));
    EXPECT_EQ(wizard.SectorsHeld, 2);
    EXPECT_TRUE(wizard.SaveEnabled);

    wizard.Row = 0;
    wizard.FormShow();
    EXPECT_EQ(wizard.Kind, kEventLog);
    EXPECT_EQ(wizard.Records, 1000u);
    // The event log watches Temp in and Pump on and records Temp out, Pressure and Count A.
    EXPECT_EQ(wizard.EventTicks, (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(wizard.VariableTicks, (std::vector<bool>{false, true, true, true, false, false}));

    // A frequency beyond ten years loads as ten years.
    editor.WorkFile().WriteInteger("STFV_1", "FREQUENZA", 11 * 32140800);
    wizard.Row = 1;
    wizard.FormShow();
    EXPECT_EQ(wizard.FrequencyParts[0], 10u);
}

TEST_F(Wizard, AGrowingLogMayUseTheSectorsItHolds)
{
    // Three sectors held and one free: four fit, five do not.
    ProjectLayout layout;
    // Per the asserts below, the second log holds three sectors and one sector is left free.
    layout.logs = {{0, "A.", 1, 1, 10, 10, {0x0001}, {0x0002}}, {0, "B.", 2, 11, 13, 10, {0x0001}, {0x0002}}};
    OpenProject(layout);
    wizard.Mode = 2;
    wizard.Row = 1;
    wizard.FormShow();
    ASSERT_EQ(wizard.SectorsHeld, 3);
    ASSERT_EQ(editor.FreeSectors, 1);
    // A record of 22 bytes: 8933 records need 3 sectors, 8934 need 4 and
    // 11912 need 5.
    wizard.Edit_Max_Num_RecChange("8933");
    EXPECT_EQ(wizard.SectorsNeeded, 3);
    wizard.Edit_Max_Num_RecChange("8934");
    EXPECT_EQ(wizard.SectorsNeeded, 4);
    // Four sectors fit because the three held count together with the one free.
    EXPECT_TRUE(wizard.WizardFits);
    wizard.Edit_Max_Num_RecChange("11912");
    EXPECT_EQ(wizard.SectorsNeeded, 5);
    EXPECT_FALSE(wizard.WizardFits);
    wizard.Edit_Max_Num_RecChange("8934");
    // The save grows the log into the free sector, so its last sector becomes 14 and none stay
    // free.
    ASSERT_TRUE(wizard.Butt_SalvaClick());
    EXPECT_EQ(editor.LastSector(editor.Rows[1]), 14);
    EXPECT_EQ(editor.FreeSectors, 0);
}

} // namespace
} // namespace k32
