// The log project editor without its window: opening, reading into the
// working file, the checks of a project's logs, saving, the unsaved-changes
// question, closing, and the sector commands, with every box and file dialog
// answered by the test.
#include "common/FileReads.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "logs/LogProjectBytes.h"
#include "logs/LogProjectEditor.h"
#include "logs/LogProjectWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace k32 {
namespace {

using namespace logtest;

// Counts what the editor reports to its view: each change, each wizard request as a (mode, row)
// pair in call order, and each close. Only the Editor fixture attaches it, so FreshEditor cases
// see no wizard or close counts.
struct RecordingView : LogEditorView {
    void EditorChanged() override { ++changes; }
    void ShowWizard(int mode, int row) override { wizards.emplace_back(mode, row); }
    void EditorClosed() override { ++closed; }
    int changes = 0;
    std::vector<std::pair<int, int>> wizards;
    int closed = 0;
};

using SectorMap = std::vector<std::pair<int, int>>;

// The two-log fixture with its logs in other sectors.
ProjectLayout TwoLogsIn(const SectorMap& map)
{
    // Entry i of the map replaces the first and last sector of log i in order. A shorter map
    // leaves the remaining logs where TwoLogLayout puts them.
    ProjectLayout s = TwoLogLayout();
    for (size_t i = 0; i < map.size(); ++i) {
        s.logs[i].first = static_cast<uint16_t>(map[i].first);
        s.logs[i].last = static_cast<uint16_t>(map[i].second);
    }
    return s;
}

// An editor of its own, in a folder of its own.
struct FreshEditor {
    // FormShow runs before any command, as in the fixture's SetUp. The editor gets its own folder,
    // messages and public variables, so a case starts with none of the fixture's files or state.
    FreshEditor() { editor.FormShow(); }
    test::TempFolder dir;
    RecordingMessageService messages;
    PublicVariables varp{messages};
    LogProjectEditor editor{varp, messages, dir.Path()};
};

// Members are built in declaration order: dir first, then the message service, public variables
// and editor, which take dir's path. The two fixture files are written last through Write, which
// needs dir to exist already.
class Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The view is attached before FormShow, so the recording covers everything the editor does
        // from then on.
        editor.SetView(&view);
        editor.FormShow();
    }
    std::string Write(const std::string& name, const Bytes& content)
    {
        // The bytes pass through a std::string unchanged, zero bytes included. The returned full
        // path is what the queued dialog answers hand to the editor.
        test::WriteWholeFile(dir / name, std::string(content.begin(), content.end()));
        return (dir / name).string();
    }
    // "Open...": the public variables, then the project.
    void Open(const std::string& project, const std::string& variables = {})
    {
        // messages.files is a queue of file-dialog answers, taken one per dialog in order. An
        // empty variables argument falls back to the fixture's six-row pvt.
        messages.files = {variables.empty() ? pvt : variables, project};
        editor.OpenProject();
    }
    void Save(std::optional<std::string> chosen = std::nullopt)
    {
        // Queues one answer for a save dialog, with nullopt standing for Cancel. When the editor
        // already knows its file, no dialog is shown and the answer stays queued, which later
        // cases count on.
        messages.files = {chosen};
        editor.Comando_File_STPJ(2);
    }
    std::vector<std::string> RowNames() const
    {
        std::vector<std::string> names;
        for (const LogRow& r : editor.Rows)
            names.push_back(r.Name);
        return names;
    }
    std::vector<int> RowIds() const
    {
        std::vector<int> ids;
        for (const LogRow& r : editor.Rows)
            ids.push_back(r.ID_STO);
        return ids;
    }
    SectorMap Sectors() const
    {
        SectorMap map;
        for (const LogRow& r : editor.Rows)
            map.emplace_back(editor.FirstSector(r), editor.LastSector(r));
        return map;
    }
    // No two logs share a sector, none lies beyond the flash, the list is in
    // sector order, the figures add up and the sector table follows the list.
    void ExpectSoundMap() const
    {
        // For the fixture project {{1,2},{3,4}} on 14 sectors, used comes to 2 + 2 = 4, and
        // UsedSectors 4 plus FreeSectors 10 gives TotalSectors 14.
        const SectorMap map = Sectors();
        int used = 0;
        for (size_t i = 0; i < map.size(); ++i) {
            // The first row may start no lower than sector 1, and each later row must start past
            // the end of the row before. Gaps between rows are allowed.
            EXPECT_GE(map[i].first, i ? map[i - 1].second + 1 : 1) << "row " << i;
            EXPECT_LE(map[i].first, map[i].second) << "row " << i;
            EXPECT_LE(map[i].second, editor.TotalSectors) << "row " << i;
            used += map[i].second - map[i].first + 1;
            const std::string table = "SECTORS_" + std::to_string(i);
            // The default of -1 makes a missing SECTORS_i key fail the comparison instead of
            // matching a zero.
            EXPECT_EQ(editor.WorkFile().ReadInteger(table, "BANCO_INIZIO", -1), map[i].first);
            EXPECT_EQ(editor.WorkFile().ReadInteger(table, "BANCO_FINE", -1), map[i].second);
        }
        EXPECT_EQ(editor.UsedSectors, used);
        EXPECT_EQ(editor.UsedSectors + editor.FreeSectors, editor.TotalSectors);
    }
    // An event log of one event and one variable that needs `sectors`.
    static StoredLog EventLog(const std::string& name, uint16_t sectors)
    {
        return StoredLog{kEventLog, name, 1000, {0x0001}, 0, 0, 0, {0x0002}, sectors};
    }
    static StoredLog FrequencyLog(const std::string& name, uint16_t sectors)
    {
        return StoredLog{kFrequencyLog, name, 1440, {}, 60, 86400, 0, {0x4001}, sectors};
    }
    // The state a failed command must leave as it was.
    struct Snapshot {
        std::string path;
        uint16_t total, free, used, maxLogs;
        std::vector<std::string> rows;
        std::string work;
        bool varpLoaded;
        std::string varpPath, application;
        bool modified;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take() const
    {
        // The braced list must follow the field order of Snapshot, since it initialises the struct
        // member by member.
        return {editor.ProjectFilePath, editor.TotalSectors, editor.FreeSectors, editor.UsedSectors,
                editor.MaxLogs,         RowNames(),          editor.WorkFile().Text(), varp.VarpLoaded,
                varp.VarpPath,          varp.nome_applicativo(), editor.ProjectModified};
    }

    test::TempFolder dir;
    RecordingMessageService messages;
    PublicVariables varp{messages};
    LogProjectEditor editor{varp, messages, dir.Path()};
    RecordingView view;
    // Written while the fixture is constructed, so every case can open them without preparing
    // files.
    const std::string pvt = Write("six.pvt", FromDump(kSixRowPvt));
    const std::string demo = Write("DEMO_1MB.LCT", FromDump(kTwoLogProject));
};

TEST_F(Editor, OpensTheFixtureIntoTheWorkingFile)
{
    Open(demo);
    // Open shows exactly two file dialogs, public variables first and then the project, and no
    // box.
    EXPECT_TRUE(messages.entries.size() == 2 && messages.Count("open") == 2) << messages.entries.size();
    EXPECT_EQ(messages.entries[0].caption, "OPEN PUBLIC VARIABLES");
    EXPECT_EQ(messages.entries[0].text, "Public Variables (*.pvt);;All files (*)");
    EXPECT_EQ(messages.entries[1].caption, "OPEN LOG PROJECT");
    EXPECT_EQ(messages.entries[1].text, "Log Project - 1MB (*_1MB.LCT);;Log Project - 2MB (*_2MB.LCT)");
    EXPECT_TRUE(editor.ProjectLoaded);
    EXPECT_FALSE(editor.ProjectModified);
    EXPECT_EQ(editor.ProjectFilePath, demo);
    EXPECT_TRUE(varp.VarpLoaded);
    EXPECT_EQ(varp.VarpPath, pvt);
    // A name ending in _1MB gives 14 sectors and at most 7 logs.
    EXPECT_EQ(editor.TotalSectors, 14);
    EXPECT_EQ(editor.MaxLogs, 7);
    EXPECT_EQ(editor.UsedSectors, 4);
    EXPECT_EQ(editor.FreeSectors, 10);
    // 4 of 14 sectors is 28.57 %, shown truncated as 28%. The bar is that whole percent times ten
    // (280), not 4 * 1000 / 14 = 285.
    EXPECT_EQ(editor.OccupancyText, "28%");
    EXPECT_EQ(editor.OccupancyBar, 280);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"TEMP", "FREQ LOG"}));
    // Event logs are numbered from 1 and frequency logs from 33 in these layouts, so the fixture's
    // two logs carry 1 and 33.
    EXPECT_EQ(RowIds(), (std::vector<int>{1, 33}));
    EXPECT_TRUE(editor.NewLogEnabled && editor.ModifyLogEnabled && editor.DeleteLogEnabled && editor.CopyLogEnabled);
    EXPECT_EQ(editor.rel_STPJ, "0001");
    EXPECT_EQ(editor.nome_appl_STPJ, "DEMO APP");
    // After an open, the first row is selected and its section is the current one.
    EXPECT_EQ(editor.SelectedRow, 0);
    EXPECT_EQ(editor.SelectedSection, "STEV_1");
    // The working file holds one section per log, with its keys, followed by a SECTORS_i table per
    // row in list order.
    EXPECT_EQ(editor.WorkFile().Text(),
              "[STEV_1]\nNOME_IT=TEMP\nMAX_NUM_RECORD_DISPLAY=1000\nID_STO=1\nBANCO_INIZIO=1\nBANCO_FINE=2\n"
              "QUANTI_EVENTI=2\nEV_AC_1=1\nEV_D_1=8193\nQUANTE_VARIABILI=3\nVAR_AC_2=2\nVAR_AC_3=3\n"
              "VAR_IC_1=16385\n"
              "[STFV_1]\nNOME_IT=FREQ LOG\nMAX_NUM_RECORD_DISPLAY=1440\nID_STO=33\nBANCO_INIZIO=3\nBANCO_FINE=4\n"
              "FREQUENZA=60\nQUANTE_VARIABILI=2\nVAR_IC_2=16386\nVAR_D_1=8193\nTEMPO_TOTALE=86400\n"
              "EV_FERMA_STORICO=8193\n"
              "[SECTORS_0]\nNOME=STEV_1\nBANCO_INIZIO=1\nBANCO_FINE=2\n"
              "[SECTORS_1]\nNOME=STFV_1\nBANCO_INIZIO=3\nBANCO_FINE=4\n");
    // The file in the working folder is the same text.
    EXPECT_EQ(test::ReadWholeFile(dir / "STPJ.TMP"), editor.WorkFile().Text());
}

TEST_F(Editor, WritesWhatItReadByteForByteAndAgain)
{
    Open(demo);
    // With no known path the save must ask for a file.
    editor.ProjectFilePath.clear();  // to save under another name
    editor.ProjectModified = true;
    // The chosen .ST2 extension is dropped and the flash-size suffix is added, giving
    // copy_1MB.LCT.
    Save(dir / "copy.ST2");
    const std::string copy = (dir / "copy_1MB.LCT").string();
    ASSERT_EQ(editor.ProjectFilePath, copy);
    EXPECT_FALSE(editor.ProjectModified);
    const std::string first = test::ReadWholeFile(copy);
    const Bytes expected = FromDump(kTwoLogProject);
    // Read and written unchanged, the project must come out identical to the fixture's bytes.
    EXPECT_EQ(first, std::string(expected.begin(), expected.end()));
    // Saving records each log's byte count in the working file, under BYTE_OCCUPATI.
    EXPECT_EQ(editor.WorkFile().ReadInteger("STEV_1", "BYTE_OCCUPATI", 0), 64);
    EXPECT_EQ(editor.WorkFile().ReadInteger("STFV_1", "BYTE_OCCUPATI", 0), 56);

    // Read back and written again: the same bytes.
    Open(copy);
    ASSERT_EQ(editor.ProjectFilePath, copy);
    editor.ProjectFilePath.clear();
    editor.ProjectModified = true;
    Save(dir / "again");
    EXPECT_EQ(test::ReadWholeFile(dir / "again_1MB.LCT"), first);
    // Neither an open failure (1) nor a not-a-log-project message (3) appeared during the round
    // trip.
    EXPECT_EQ(messages.CountNumbered(1) + messages.CountNumbered(3), 0);
}

TEST_F(Editor, ShowsTheDetailsOfTheSelectedLog)
{
    // TEMP takes sectors 3..5, which is 3 of 14 = 21.4 % and shows as 21%. FREQ LOG takes 6..7, 2
    // of 14 = 14.3 %, shown as 14%.
    ProjectLayout layout = TwoLogsIn({{3, 5}, {6, 7}});
    // 90061 s = 86400 + 3600 + 60 + 1, which the memo splits into Days:1 Hours:1 Minutes:1
    // Seconds:1.
    layout.logs[1].frequency = 90061;
    Open(Write("D_1MB.LCT", ProjectBytes(layout)));
    EXPECT_EQ(editor.Memo, (std::vector<std::string>{">>>  LOG ON EVENT <<<", "", "", "Number of Events : 2",
                                                     "Number of Variables Stored : 3", "",
                                                     "Guaranteed Number of Records : 1000", "",
                                                     "Occupied Memory : 21%", ""}));
    editor.List_storici_STPJSelectItem(1);
    // Kind 32 is the frequency-log kind, the same value the layouts give such logs.
    EXPECT_EQ(editor.SelectedKind, 32);
    EXPECT_EQ(editor.SelectedIndex, 1);
    EXPECT_EQ(editor.Memo, (std::vector<std::string>{
                               ">>>  LOG ON FREQUENCE <<<", "", "", "Number of Variables Stored : 2", "",
                               "FREQUENCE =   Years:0  Months:0  Days:1  Hours:1  Minutes:1  Seconds:1",
                               "TOTAL LOG TIME =   Years:0  Months:0  Days:1  Hours:0  Minutes:0  Seconds:0",
                               "STOP LOGGING EVENT : Pump on", "", "Occupied Memory : 14%", ""}));
    // Selecting row -1 selects nothing and empties the memo.
    editor.List_storici_STPJSelectItem(-1);
    EXPECT_TRUE(editor.Memo.empty());
}

TEST_F(Editor, RowsStandInTheOrderOfTheirSectors)
{
    // An event log behind a frequency log: listed second, as its sectors are.
    Open(Write("ORDER_1MB.LCT", ProjectBytes(TwoLogsIn({{5, 6}, {1, 4}}))));
    // Rows follow the first sector, not the kind or section number. So does the sector table,
    // whose SECTORS_0 names the frequency log.
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"FREQ LOG", "TEMP"}));
    EXPECT_EQ(editor.WorkFile().ReadString("SECTORS_0", "NOME", ""), "STFV_1");
    ExpectSoundMap();
}

TEST_F(Editor, TheFileNameTellsTheSizeOfTheFlashOrTheUserDoes)
{
    struct Case {
        const char* name;
        std::vector<int> choices;  // the answer to "Log flash of 1 MB or 2 MB?"
        bool asked;
        int total, maxLogs;  // 0: nothing opened
    };
    // _1MB gives 14 sectors and 7 logs, and _2MB gives 30 and 15. A name holding both suffixes
    // counts as 2 MB. Any other name asks, where answer 1 means 2 MB, 0 means 1 MB and -1 opens
    // nothing.
    const Case cases[] = {
        {"LOGS_1MB.LCT", {}, false, 14, 7},
        {"LOGS_2MB.LCT", {}, false, 30, 15},
        {"A_1MB_2MB.LCT", {}, false, 30, 15},
        {"plain.ST2", {1}, true, 30, 15},
        {"plain.ST2", {0}, true, 14, 7},
        {"plain.ST2", {-1}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " answered " + (c.choices.empty() ? "-" : std::to_string(c.choices[0])));
        FreshEditor f;
        // Binds FreshEditor's four members in declaration order: folder, messages, public
        // variables, editor.
        auto& [here, m, pv, e] = f;
        const Bytes project = FromDump(kTwoLogProject);
        test::WriteWholeFile(here / c.name, std::string(project.begin(), project.end()));
        m.files = {pvt, (here / c.name).string()};
        m.choices = c.choices;
        e.OpenProject();
        EXPECT_EQ(m.Count("choice"), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(m.entries.back().text, "Log flash of 1 MB or 2 MB?");
            EXPECT_EQ(m.entries.back().detail, "1 MB|2 MB");
        }
        EXPECT_EQ(e.TotalSectors, c.total);
        EXPECT_EQ(e.MaxLogs, c.maxLogs);
        EXPECT_EQ(e.ProjectLoaded, c.total != 0);
        // 4 of 30 sectors is 13.3 %, shown as 13%. With nothing opened the text is "0 %" with a
        // space, unlike the "0%" left after deleting every log.
        EXPECT_EQ(e.OccupancyText, c.total == 30 ? "13%" : c.total ? "28%" : "0 %");
        EXPECT_EQ(pv.VarpLoaded, c.total != 0) << "the public variables come only with the project";
    }
}

TEST_F(Editor, ProjectsWhoseLogsCannotBeEditedAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(ProjectLayout&)> change;
    };
    // Each case changes one field of TwoLogLayout, which has TEMP on 1..2 and FREQ LOG on 3..4.
    // The sector-15 case ends past the 14-sector flash. The extra third-kind log on 4..5 shares
    // sector 4 with FREQ LOG.
    const Case cases[] = {
        {"a log starting at sector 0", [](ProjectLayout& s) { s.logs[0].first = 0; }},
        {"a log ending before it starts", [](ProjectLayout& s) { s.logs[1].last = 2; }},
        {"a log past the flash", [](ProjectLayout& s) { s.logs[1].last = 15; }},
        {"two logs sharing a sector", [](ProjectLayout& s) { s.logs[1].first = 2; }},
        {"an ID_STO that its place does not give", [](ProjectLayout& s) { s.logs[1].id = 34; }},
        {"an ID_STO of another kind", [](ProjectLayout& s) { s.logs[0].id = 33; }},
        {"a third-kind log over a frequency log",
         [](ProjectLayout& s) { s.logs.push_back({64, "EXTRA", 65, 4, 5, 1, {}, {}}); }},
        {"32 logs of one kind",
         [](ProjectLayout& s) {
             s.logs.clear();
             for (uint16_t i = 1; i <= 32; ++i)
                 s.logs.push_back({64, "S" + std::to_string(i % 10), static_cast<uint16_t>(64 + i), 1, 1, 1, {}, {}});
         }},
    };
    // A project is opened first so that the refused opens have state to leave untouched.
    Open(demo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectLayout layout = TwoLogLayout();
        c.change(layout);
        const Snapshot before = Take();
        // Clearing the record makes CountNumbered count only what this open shows.
        messages.entries.clear();
        Open(Write(std::string("BAD_1MB.LCT"), ProjectBytes(layout)));
        ASSERT_EQ(messages.CountNumbered(3), 1);
        // The message names the refused file and carries a non-empty detail saying what was wrong.
        EXPECT_EQ(messages.entries.back().text, (dir / "BAD_1MB.LCT").string() + "  non é un file di Storici");
        EXPECT_FALSE(messages.entries.back().detail.empty()) << "what was wrong";
        EXPECT_TRUE(Take() == before) << "the editor is as it was";
    }
    // Gaps between logs are no fault.
    Open(Write("GAPS_1MB.LCT", ProjectBytes(TwoLogsIn({{1, 2}, {9, 14}}))));
    EXPECT_EQ(editor.ProjectFilePath, (dir / "GAPS_1MB.LCT").string());
    EXPECT_EQ(editor.UsedSectors, 8);
}

TEST_F(Editor, HeaderTextsAreComparedWithThePublicVariablesChosen)
{
    struct Case {
        const char* what;
        Bytes variables;
        int message;
        bool opened;
    };
    // The project's application and release must match the chosen public variables, else message 5
    // or 6 and nothing opens. A mismatch of the third header text gives message 7, but the project
    // still opens.
    const Case cases[] = {
        {"another application", PvtFile({{"a"}}, {"EN"}, 1, "OTHER APP"), 5, false},
        {"another release of it", PvtFile({{"a"}}, {"EN"}, 1, "DEMO APP", "0302"), 6, false},
        {"other public variables", PvtFile({{"a", "b", "c"}}, {"EN"}, 1, "DEMO APP", "0301", "0103"), 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshEditor f;
        auto& [here, m, pv, e] = f;
        test::WriteWholeFile(here / "v.pvt", std::string(c.variables.begin(), c.variables.end()));
        m.files = {(here / "v.pvt").string(), demo};
        e.OpenProject();
        EXPECT_EQ(m.CountNumbered(c.message), 1);
        EXPECT_EQ(m.entries.back().number, c.message);
        EXPECT_EQ(e.ProjectLoaded, c.opened);
        EXPECT_EQ(pv.VarpLoaded, c.opened);
        EXPECT_EQ(e.Rows.size(), c.opened ? 2u : 0u);
    }
}

TEST_F(Editor, FilesThatCannotBeReadLeaveTheEditorAsItWas)
{
    Open(demo);
    const Snapshot before = Take();
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> files;
        int message;
    };
    // Files too short to be a pvt or a project, written with the extensions their dialogs filter
    // on.
    const std::string notPvt = Write("not.pvt", Bytes{'V', 'A', 'R', 'X'});
    const std::string notProject = Write("not_1MB.LCT", Bytes{'S', 'T', 'P', '3', 0, 2});
    // Open asks for the public variables a second time when the first file is refused or
    // cancelled. Two cancels end it silently, two bad files give message 2, and a missing file
    // gives message 1 before the retry. The last case reopens the current project, which must
    // leave the snapshot equal.
    const Case cases[] = {
        {"both public-variables dialogs cancelled", {std::nullopt, std::nullopt}, 0},
        {"no public variables in either file", {notPvt, notPvt}, 2},
        {"a missing public-variables file, then the project dialog cancelled",
         {(dir / "gone.pvt").string(), pvt, std::nullopt}, 1},
        {"a missing project", {pvt, (dir / "gone_1MB.LCT").string()}, 1},
        {"no log project", {pvt, notProject}, 3},
        {"the project read last", {pvt, demo}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.entries.clear();
        messages.files = c.files;
        editor.OpenProject();
        if (c.message)
            EXPECT_GE(messages.CountNumbered(c.message), 1);
        else
            EXPECT_EQ(messages.Count("numbered"), 0);
        // An empty queue means the editor showed exactly as many dialogs as the case answered.
        EXPECT_TRUE(messages.files.empty()) << "every dialog was shown";
        EXPECT_TRUE(Take() == before);
    }
}

// A file chosen in the editor that is no regular file (a FIFO, a device, a
// folder) is refused with the open-failure message at once: the program
// never waits for a writer, and the editor stays as it was.
TEST_F(Editor, ChosenFilesThatAreNotRegularFiles_RefusedWithoutWaiting)
{
    Open(demo);
    const Snapshot before = Take();
    enum class Chosen { Variables, Project };
    enum class Command { Open, New1Mb };
    struct Case {
        const char* what;
        Command command;
        Chosen fifo;  // which of the two files is the FIFO
    };
    const Case cases[] = {
        {"a FIFO as the public variables of Open", Command::Open, Chosen::Variables},
        {"a FIFO as the log project of Open", Command::Open, Chosen::Project},
        {"a FIFO as the public variables of a new project", Command::New1Mb, Chosen::Variables},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "pipe" + std::to_string(++n);
        // The FIFO gets the extension of the dialog it answers, so only its file type can make it
        // fail.
        test::FifoGuard fifo(dir / (c.fifo == Chosen::Variables ? name + ".pvt" : name + "_1MB.LCT"));
        const std::string path = fifo.Path().string();
        messages.entries.clear();
        if (c.fifo == Chosen::Project)
            messages.files = {pvt, path};
        else if (c.command == Command::Open)
            messages.files = {path, path};  // Open asks a second time
        else
            messages.files = {path};
        if (c.command == Command::Open)
            editor.OpenProject();
        else
            editor.NewProject(false);
        // Opening a FIFO for reading blocks until a writer appears, so the file type must be
        // checked before any open.
        EXPECT_FALSE(fifo.ReaderWaited()) << "the program waited for someone to write into the FIFO";
        EXPECT_GE(messages.CountNumbered(1), 1);
        // Every numbered message shown must be message 1.
        EXPECT_EQ(messages.Count("numbered"), messages.CountNumbered(1));
        EXPECT_TRUE(messages.files.empty()) << "every dialog was shown";
        EXPECT_TRUE(Take() == before);
    }
    // A character device and the temp folder itself are refused the same way as the FIFO, each
    // with one message 1.
    for (const std::string& other : {std::string("/dev/zero"), dir.Path().string()}) {
        SCOPED_TRACE(other);
        messages.entries.clear();
        messages.files = {pvt, other};
        editor.OpenProject();
        EXPECT_EQ(messages.CountNumbered(1), 1);
        EXPECT_EQ(messages.Count("numbered"), 1);
        EXPECT_TRUE(Take() == before);
    }
}

// A public-variables file or log project chosen in the editor that is larger
// than the 64 KB flash area it is meant for is refused by its size, as a file
// of the wrong kind, before a byte of it is read: a file of 1 GB costs
// neither time nor memory. A file that fills the area exactly is read.
TEST_F(Editor, ChosenFilesLargerThanTheirFlashArea_RefusedUnread)
{
    Open(demo);
    const Snapshot before = Take();
    // 64 KB, the flash area size. A file of exactly this many bytes is accepted, and one byte more
    // is refused.
    constexpr uint64_t area = 0x10000;
    struct Case {
        const char* what;
        bool variables;  // the public-variables file is the large one, else the project
        uint64_t size;
    };
    const Case cases[] = {
        {"public variables one byte larger than the area", true, area + 1},
        {"public variables of 1 GB", true, 1ull << 30},
        {"a log project one byte larger than the area", false, area + 1},
        {"a log project of 1 GB", false, 1ull << 30},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "large" + std::to_string(++n);
        const std::string head = c.variables ? test::ReadWholeFile(pvt) : test::ReadWholeFile(demo);
        // The file starts with the real file's bytes and is extended to c.size, so only its length
        // makes it wrong.
        const std::filesystem::path large = test::SparseFile(dir / (c.variables ? name + ".pvt" : name + "_1MB.LCT"), c.size, head);
        test::ReadWatch reads(large);
        messages.entries.clear();
        messages.files = c.variables ? std::vector<std::optional<std::string>>{large.string(), large.string()}
                                     : std::vector<std::optional<std::string>>{pvt, large.string()};
        editor.OpenProject();
        EXPECT_FALSE(reads.WasRead()) << "the file was read before its size was checked";
        // A too-large pvt is offered twice, since Open asks for public variables again, so message
        // 2 appears twice. A too-large project gives message 3 once.
        EXPECT_EQ(messages.CountNumbered(c.variables ? 2 : 3), c.variables ? 2 : 1);
        EXPECT_EQ(messages.Count("numbered"), messages.CountNumbered(c.variables ? 2 : 3));
        EXPECT_TRUE(messages.files.empty()) << "every dialog was shown";
        EXPECT_TRUE(Take() == before);
    }

    // Files that fill the area exactly are read and opened.
    const std::string fullPvt = test::SparseFile(dir / "full.pvt", area, test::ReadWholeFile(pvt)).string();
    const std::string fullProject =
        test::SparseFile(dir / "FULL_1MB.LCT", area, test::ReadWholeFile(demo)).string();
    messages.entries.clear();
    Open(fullProject, fullPvt);
    EXPECT_EQ(messages.Count("numbered"), 0);
    EXPECT_EQ(editor.ProjectFilePath, fullProject);
    EXPECT_EQ(varp.VarpPath, fullPvt);
    EXPECT_EQ(RowNames(), before.rows);
}

TEST_F(Editor, AFailedOpenNeverLendsItsPathToTheNextSave)
{
    // Project A is open and changed; Open picks other public variables and a
    // project B of another application: message 5. A stays, with its path
    // and public variables, and its save goes to A's file; B is not touched.
    Open(demo);
    const Bytes otherVariables = PvtFile({{"x"}}, {"EN"}, 1, "OTHER APP");
    const std::string otherPvt = Write("other.pvt", otherVariables);
    ProjectLayout bLayout = TwoLogLayout();
    bLayout.app = "DEMO APP";
    const std::string b = Write("B_1MB.LCT", ProjectBytes(bLayout));
    const std::string bBefore = test::ReadWholeFile(b);

    // B's header names DEMO APP but the chosen public variables name OTHER APP, so message 5
    // refuses it. A's path, public variables and 14 sectors stay.
    Open(b, otherPvt);
    EXPECT_EQ(messages.CountNumbered(5), 1);
    EXPECT_EQ(editor.ProjectFilePath, demo);
    EXPECT_EQ(varp.VarpPath, pvt);
    EXPECT_EQ(varp.nome_applicativo(), "DEMO APP");
    EXPECT_EQ(editor.TotalSectors, 14);

    // Row 1 is FREQ LOG. Deleting it modifies A, so the save below has something to write.
    editor.List_storici_STPJSelectItem(1);
    editor.Button_elimina_STOClick();
    ASSERT_TRUE(editor.ProjectModified);
    // A's path is known, so the queued nullopt is never used: the file is written with no dialog.
    Save();
    EXPECT_EQ(messages.Count("save"), 0) << "A's file is known";
    EXPECT_FALSE(editor.ProjectModified);
    EXPECT_EQ(test::ReadWholeFile(b), bBefore);
    // What A's file must hold: the fixture without its last log.
    ProjectLayout aLayout = TwoLogLayout();
    aLayout.logs.pop_back();
    const Bytes a = ProjectBytes(aLayout);
    EXPECT_EQ(test::ReadWholeFile(demo), std::string(a.begin(), a.end()));
}

TEST_F(Editor, SavingNamesTheFileByTheSizeOfTheFlash)
{
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The last .ST2 or .lct extension is dropped and _1MB.LCT is appended. A name already ending
    // in _1MB.LCT gains a second suffix. The folder's .lct.d stays as it is.
    const Case cases[] = {
        {"site.ST2", "site_1MB.LCT"},
        {"site", "site_1MB.LCT"},
        {"site_1MB.LCT", "site_1MB_1MB.LCT"},
        {"x.lct.d/site.lct", "x.lct.d/site_1MB.LCT"},
    };
    std::filesystem::create_directory(dir / "x.lct.d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        messages.files = {pvt};
        editor.NewProject(false);
        // Mode 1 with row -1 adds a new log, as everywhere in these cases. The first event log of
        // a new 1 MB project fits, so StoreLog returns true.
        ASSERT_TRUE(editor.StoreLog(1, -1, EventLog("ONE", 2)));
        messages.entries.clear();
        Save((dir / c.chosen).string());
        ASSERT_EQ(messages.Count("save"), 1);
        EXPECT_EQ(messages.entries[0].caption, "SAVE PROJECT");
        EXPECT_EQ(messages.entries[0].text, "Log Project - 1MB Flash (*_1MB.LCT)");
        // The save dialog's detail carries ST2.
        EXPECT_EQ(messages.entries[0].detail, "ST2");
        EXPECT_EQ(editor.ProjectFilePath, (dir / c.written).string());
        EXPECT_TRUE(std::filesystem::exists(dir / c.written));
        EXPECT_FALSE(editor.ProjectModified);
    }
    // A 2 MB project offers its own files.
    messages.files = {pvt};
    editor.NewProject(true);
    editor.StoreLog(1, -1, EventLog("ONE", 2));
    messages.entries.clear();
    // A nullopt cancels the dialog, which leaves no path and keeps the changes unsaved.
    Save(std::nullopt);
    EXPECT_EQ(messages.entries.at(0).text, "Log Project - 2MB Flash (*_2MB.LCT)");
    EXPECT_TRUE(editor.ProjectFilePath.empty()) << "cancelled";
    EXPECT_TRUE(editor.ProjectModified);
}

TEST_F(Editor, SaveWritesOnlyChangesAndTheSecondTimeWithoutADialog)
{
    messages.files = {pvt};
    editor.NewProject(false);
    // A new project at once asks the view for the add wizard, mode 1 with no row.
    ASSERT_EQ(view.wizards, (std::vector<std::pair<int, int>>{{1, -1}}));
    editor.StoreLog(1, -1, EventLog("ONE", 2));
    Save((dir / "site").string());
    const auto file = dir / "site_1MB.LCT";
    ASSERT_TRUE(std::filesystem::exists(file));

    // Nothing changed: nothing is written.
    std::filesystem::remove(file);
    messages.entries.clear();
    Save();
    EXPECT_TRUE(messages.entries.empty());
    EXPECT_FALSE(std::filesystem::exists(file));

    // Changed: the same file, without a dialog.
    editor.StoreLog(1, -1, EventLog("TWO", 2));
    Save();
    EXPECT_EQ(messages.Count("save"), 0);
    ASSERT_TRUE(std::filesystem::exists(file));
    // The expected size counts two logs, so the second save wrote ONE and TWO into the same file.
    EXPECT_EQ(test::ReadWholeFile(file).size(), 240u + 2 * 10 + 8 + 2 * (36 + 8 + 4));
}

TEST_F(Editor, TheUnsavedChangesQuestionGuardsOpen)
{
    const std::string kept = (dir / "kept").string();
    struct Case {
        const char* what;
        Answer answer;
        std::vector<std::optional<std::string>> files;  // the dialogs after the question
        bool opened;
        bool saved;
    };
    const Case cases[] = {
        {"Cancel", Answer::Cancel, {}, false, false},
        {"No", Answer::No, {pvt, demo}, true, false},
        {"Yes, saved", Answer::Yes, {kept, pvt, demo}, true, true},
        {"Yes, the save dialog cancelled", Answer::Yes, {std::nullopt}, false, false},
        {"No, then the public variables cancelled twice", Answer::No, {std::nullopt, std::nullopt}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that NewProject itself asks no question and uses only the queued pvt.
        editor.ProjectModified = false;
        messages.files = {pvt};
        editor.NewProject(false);
        editor.StoreLog(1, -1, EventLog("MINE", 2));
        ASSERT_TRUE(editor.ProjectModified);
        messages.entries.clear();
        // One answer for the Save Project? question, which Open asks first because the new project
        // is modified.
        messages.answers = {c.answer};
        messages.files = c.files;
        editor.OpenProject();
        EXPECT_TRUE(messages.files.empty()) << "every dialog was shown";
        ASSERT_GE(messages.entries.size(), 1u);
        EXPECT_EQ(messages.entries[0].kind, "question-cancel");
        EXPECT_EQ(messages.entries[0].caption, "ATTENTION!");
        EXPECT_EQ(messages.entries[0].text, "Save Project?");
        // One entry for the question plus one per file dialog that followed.
        EXPECT_EQ(messages.entries.size(), 1 + c.files.size());
        EXPECT_EQ(editor.ProjectFilePath == demo, c.opened);
        EXPECT_EQ(RowNames() == std::vector<std::string>{"MINE"}, !c.opened);
        EXPECT_EQ(editor.ProjectModified, !c.opened) << "a project left as it was keeps its changes";
        EXPECT_EQ(std::filesystem::exists(dir / "kept_1MB.LCT"), c.saved);
        // Removed so that the next case finds no kept file.
        std::filesystem::remove(dir / "kept_1MB.LCT");
    }
}

TEST_F(Editor, NewProjectsStartEmptyWithTheirBudget)
{
    ProjectLayout three;
    for (uint16_t i = 1; i <= 3; ++i)
        three.logs.push_back({0, "E" + std::to_string(i), i, static_cast<uint16_t>(2 * i - 1),
                              static_cast<uint16_t>(2 * i), 10, {0x0001}, {0x0002}});
    // Three event logs of 2 sectors each in a 2 MB project, on sectors 1..6.
    Open(Write("THREE_2MB.LCT", ProjectBytes(three)));
    ASSERT_EQ(editor.TotalSectors, 30);
    // Deletes the selected row 0 so the project is modified and NewProject must ask.
    editor.Button_elimina_STOClick();
    ASSERT_TRUE(editor.ProjectModified);

    messages.answers = {Answer::No};
    messages.files = {pvt};
    editor.NewProject(false);
    // The new project is 1 MB because NewProject got false, whatever the open project had.
    EXPECT_EQ(editor.TotalSectors, 14);
    EXPECT_EQ(editor.FreeSectors, 14);
    EXPECT_EQ(editor.MaxLogs, 7);
    EXPECT_TRUE(editor.Rows.empty());
    EXPECT_TRUE(editor.ProjectFilePath.empty()) << "the first save asks for a file";
    EXPECT_FALSE(editor.NewLogEnabled || editor.ModifyLogEnabled || editor.DeleteLogEnabled || editor.CopyLogEnabled);
    EXPECT_EQ(editor.WorkFile().Text(), "");
    EXPECT_EQ(view.wizards.back(), std::make_pair(1, -1));

    ASSERT_TRUE(editor.StoreLog(1, -1, EventLog("FIRST", 2)));
    // The first event log gets number 1, section STEV_1 and sectors 1..2.
    EXPECT_EQ(RowIds(), std::vector<int>{1});
    EXPECT_EQ(editor.SelectedSection, "STEV_1");
    EXPECT_EQ(Sectors(), (SectorMap{{1, 2}}));
    EXPECT_TRUE(editor.ProjectLoaded);
}

TEST_F(Editor, ClosingAsksForUnsavedChanges)
{
    struct Case {
        const char* what;
        bool modified;
        std::vector<Answer> answers;
        std::vector<std::optional<std::string>> files;
        bool closes;
    };
    // Only a modified project asks. Cancel, or Yes with the save dialog cancelled, keeps the
    // editor open. Yes with a file saves before closing.
    const Case cases[] = {
        {"unchanged", false, {}, {}, true},
        {"Cancel", true, {Answer::Cancel}, {}, false},
        {"No", true, {Answer::No}, {}, true},
        {"Yes, saved", true, {Answer::Yes}, {"closing"}, true},
        {"Yes, the save dialog cancelled", true, {Answer::Yes}, {std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(demo);
        // Without a path, Yes must go through the save dialog.
        editor.ProjectFilePath.clear();
        editor.ProjectModified = c.modified;
        messages.entries.clear();
        messages.answers = c.answers;
        messages.files = c.files;
        // The case names a bare file, and it is placed in the temp folder.
        if (!c.files.empty() && c.files[0])
            messages.files[0] = (dir / *c.files[0]).string();
        const int closedBefore = view.closed;
        EXPECT_EQ(editor.FormClose(), c.closes);
        EXPECT_EQ(messages.Count("question-cancel"), c.modified ? 1 : 0);
        EXPECT_EQ(view.closed - closedBefore, c.closes ? 1 : 0);
        // Closing deletes STPJ.TMP from the working folder, and staying open keeps it.
        EXPECT_EQ(std::filesystem::exists(dir / "STPJ.TMP"), !c.closes);
        EXPECT_EQ(varp.VarpLoaded, !c.closes);
        EXPECT_EQ(editor.Rows.empty(), c.closes);
        if (!c.closes) {
            EXPECT_EQ(RowNames(), (std::vector<std::string>{"TEMP", "FREQ LOG"})) << "the project stays";
        } else {
            EXPECT_TRUE(editor.ProjectFilePath.empty());
            EXPECT_EQ(editor.EventLogCount + editor.FrequencyLogCount, 0);
            // Shown again so that the next case's Open works on an open editor.
            editor.FormShow();
        }
    }
    // Only the Yes, saved case wrote this file, under the name closing with its suffix.
    EXPECT_TRUE(std::filesystem::exists(dir / "closing_1MB.LCT"));
}

TEST_F(Editor, AFailedSaveKeepsWhatIsOnDisk)
{
    Open(demo);
    editor.List_storici_STPJSelectItem(1);
    editor.Button_elimina_STOClick();
    ASSERT_TRUE(editor.ProjectModified);

    // A folder where the file would go: it stays, with what it holds.
    editor.ProjectFilePath.clear();
    const auto folder = dir / "taken_1MB.LCT";
    std::filesystem::create_directory(folder);
    test::WriteWholeFile(folder / "inside", "kept");
    Save((dir / "taken").string());
    // Message 1 again, with the detail saying the project was not saved. The folder and its
    // content are left alone.
    ASSERT_EQ(messages.CountNumbered(1), 1);
    EXPECT_EQ(messages.entries.back().text, folder.string() + "  non si é aperto");
    EXPECT_NE(messages.entries.back().detail.find("not saved"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(test::ReadWholeFile(folder / "inside"), "kept");
    EXPECT_TRUE(editor.ProjectModified);
    // The path is not taken from a failed save.
    EXPECT_TRUE(editor.ProjectFilePath.empty()) << "the next save asks again";

    // The old file when a write fails half-way (a file-size limit that holds
    // for root too): it stays whole, and nothing else is left in the folder.
    editor.ProjectFilePath = demo;
    const std::string old = test::ReadWholeFile(demo);
    // Writes past 100 bytes fail. SIGXFSZ is ignored so the write returns an error instead of
    // ending the process. The limit and the handler are restored right after the one save, before
    // any ASSERT could return early.
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    editor.Comando_File_STPJ(2);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
    // Two in all, counting the folder failure above.
    EXPECT_EQ(messages.CountNumbered(1), 2);
    EXPECT_EQ(test::ReadWholeFile(demo), old);
    EXPECT_TRUE(editor.ProjectModified);
    EXPECT_EQ(editor.ProjectFilePath, demo);
    // The failed write leaves no file whose name holds .tmp- beside the project.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

    // With the limit lifted the same save succeeds and replaces the old content.
    editor.Comando_File_STPJ(2);
    EXPECT_FALSE(editor.ProjectModified);
    EXPECT_NE(test::ReadWholeFile(demo), old);
}

TEST_F(Editor, ProjectsWithLogsOfTheFurtherKindsAreNotSaved)
{
    ProjectLayout layout = TwoLogLayout();
    // A third-kind log with number 65 on sectors 5..6. It is counted in StesLogCount but not
    // listed among the rows.
    layout.logs.push_back({64, "THIRD", 65, 5, 6, 1, {}, {}});
    const std::string path = Write("KINDS_1MB.LCT", ProjectBytes(layout));
    const std::string before = test::ReadWholeFile(path);
    Open(path);
    ASSERT_TRUE(editor.ProjectLoaded);
    EXPECT_EQ(editor.StesLogCount, 1);
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"TEMP", "FREQ LOG"}));
    editor.ProjectModified = true;
    messages.entries.clear();
    Save();
    // The save stops at one box saying the project was not saved, leaves the file as it was and
    // keeps the changes.
    ASSERT_EQ(messages.Count("box"), 1);
    EXPECT_NE(messages.entries[0].text.find("not saved"), std::string::npos);
    EXPECT_EQ(test::ReadWholeFile(path), before);
    EXPECT_TRUE(editor.ProjectModified);
}

TEST_F(Editor, TheRamWarningComesWithOneWordTooMany)
{
    // An event log with n events needs 4 + 2n bytes of RAM. Two logs of 4094
    // events make 16384, which a controller has; one more event makes 16386.
    // The two logs share the variables, so that the public variables stay
    // within their flash area of 64 KB.
    std::vector<std::string> names;
    // 4095 names, enough for the second log's extra event while the pvt stays within 64 KB.
    for (int i = 1; i <= 4095; ++i)
        names.push_back("v" + std::to_string(i));
    const std::string big = Write("big.pvt", PvtFile({names}, {"EN"}));
    ASSERT_LE(std::filesystem::file_size(big), 0x10000u);
    for (int secondEvents : {4094, 4095}) {
        SCOPED_TRACE(secondEvents);
        messages.files = {big};
        editor.NewProject(false);
        ProjectLog first{0, "RAM1", 1, 1, 2, 10, {}, {}};
        ProjectLog second{0, "RAM2", 2, 3, 4, 10, {}, {}};
        for (int i = 1; i <= 4094; ++i)
            first.events.push_back(static_cast<uint16_t>(i));
        for (int i = 1; i <= secondEvents; ++i)
            second.events.push_back(static_cast<uint16_t>(i));
        // Fills the working file directly, bypassing StoreLog, so EventLogCount and the modified
        // flag are set by hand.
        FillWorkFile(editor.WorkFile(), ProjectLayout{.logs = {first, second}});
        editor.EventLogCount = 2;
        editor.ProjectModified = true;
        messages.entries.clear();
        const auto file = dir / ("ram" + std::to_string(secondEvents));
        Save(file.string());
        const bool warned = messages.Count("box") == 1;
        // 4 + 2 * 4094 = 8192 per log gives 16384 for two logs, with no warning. With 4095 events
        // the second log needs 8194, for 16386 in all, and the box appears.
        EXPECT_EQ(warned, secondEvents == 4095);
        if (warned) {
            EXPECT_EQ(messages.entries.back().caption, " INVALID PROJECT!");
            EXPECT_EQ(messages.entries.back().text, " Too much RAM required !  ");
        }
        // The formula counts 8 bytes per event, so the events add 8 * 8188 = 65504 or 8 * 8189 =
        // 65512 bytes. The file is written even with the warning.
        EXPECT_EQ(std::filesystem::file_size(file.string() + "_1MB.LCT"),
                  240u + 2 * (10 + 4 + 36) + 8u * (4094 + secondEvents));
        EXPECT_FALSE(editor.ProjectModified) << "saved all the same";
    }
}

TEST_F(Editor, DeleteMovesTheLogsBehindDown)
{
    ProjectLayout layout;
    // A on 1..3, B on 4..5, C on 6..9, 9 of 14 sectors.
    layout.logs = {{0, "A.", 1, 1, 3, 10, {0x0001}, {}},
                 {0, "B.", 2, 4, 5, 10, {0x0002}, {}},
                 {0, "C.", 3, 6, 9, 10, {0x0003}, {0x2001}}};
    Open(Write("ABC_1MB.LCT", ProjectBytes(layout)));
    editor.List_storici_STPJSelectItem(1);
    editor.Button_elimina_STOClick();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"A.", "C."}));
    EXPECT_EQ(RowIds(), (std::vector<int>{1, 2}));
    // C moves down by B's 2 sectors to 4..7 and keeps its size of 4. Used is 3 + 4 = 7, free 7,
    // which shows as 50% and bar 500.
    EXPECT_EQ(Sectors(), (SectorMap{{1, 3}, {4, 7}}));
    EXPECT_EQ(editor.FreeSectors, 7);
    EXPECT_EQ(editor.UsedSectors, 7);
    EXPECT_EQ(editor.OccupancyText, "50%");
    EXPECT_EQ(editor.OccupancyBar, 500);
    EXPECT_TRUE(editor.NewLogEnabled);
    // C took B's place in the list and is the selected row.
    EXPECT_EQ(editor.SelectedRow, 1);
    // C is renumbered from 3 to 2 with its keys carried over, and STEV_3 is removed.
    EXPECT_EQ(editor.SelectedSection, "STEV_2");
    // C's section is now STEV_2; STEV_3 is gone.
    EXPECT_EQ(editor.WorkFile().ReadString("STEV_2", "NOME_IT", ""), "C.");
    EXPECT_EQ(editor.WorkFile().ReadInteger("STEV_2", "ID_STO", 0), 2);
    EXPECT_EQ(editor.WorkFile().ReadInteger("STEV_2", "EV_AC_3", 0), 3);
    EXPECT_EQ(editor.WorkFile().ReadInteger("STEV_2", "VAR_D_1", 0), 8193);
    EXPECT_FALSE(editor.WorkFile().SectionExists("STEV_3"));
    EXPECT_EQ(editor.EventLogCount, 2);
    EXPECT_TRUE(editor.ProjectModified);
    ExpectSoundMap();

    editor.List_storici_STPJSelectItem(0);
    editor.Button_elimina_STOClick();
    editor.List_storici_STPJSelectItem(0);
    editor.Button_elimina_STOClick();
    EXPECT_TRUE(editor.Rows.empty());
    // With the last log gone the project counts as unmodified and the occupancy reads 0%.
    EXPECT_FALSE(editor.ProjectModified) << "deleting the last log";
    EXPECT_EQ(editor.OccupancyText, "0%");
}

// After Delete Log a row is selected in fact: the one that took the deleted
// row's place, the one above when the last row went; its details are those
// that choosing it shows, and the list commands act on it.
TEST_F(Editor, DeleteSelectsTheRowInTheDeletedOnesPlace)
{
    // A event log 1 on 1..3, B frequency log 33 on 4..5, C event log 2 on 6..9.
    ProjectLayout layout;
    layout.logs = {{0, "A.", 1, 1, 3, 10, {0x0001}, {}},
                   {32, "B.", 33, 4, 5, 10, {}, {0x0002, 0x4001}},
                   {0, "C.", 2, 6, 9, 10, {0x0003}, {0x2001}}};
    layout.logs[1].frequency = 60;
    layout.logs[1].totalTime = 600;
    struct Case {
        const char* name;
        int deleted;
        int selected;
        const char* selectedName;
    };
    // The deleted row's place is taken by the row behind it. When the last row goes, the row above
    // is selected.
    const Case cases[] = {
        {"the first row", 0, 0, "B."},
        {"a middle row", 1, 1, "C."},
        {"the last row", 2, 1, "B."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of another name each time: the one open now is not read again.
        if (editor.ProjectModified)
            messages.answers = {Answer::No};
        Open(Write("ABC" + std::to_string(c.deleted) + "_1MB.LCT", ProjectBytes(layout)));
        ASSERT_EQ(editor.Rows.size(), 3u);
        editor.List_storici_STPJSelectItem(c.deleted);
        editor.Button_elimina_STOClick();
        ASSERT_EQ(editor.Rows.size(), 2u);
        ASSERT_EQ(editor.SelectedRow, c.selected);
        EXPECT_EQ(editor.Rows[static_cast<size_t>(c.selected)].Name, c.selectedName);
        const std::vector<std::string> shown = editor.Memo;
        EXPECT_FALSE(shown.empty());
        editor.List_storici_STPJSelectItem(-1);
        editor.List_storici_STPJSelectItem(c.selected);
        // Reselecting the row must produce the same memo, so the memo shown after the delete
        // belonged to the selected log.
        EXPECT_EQ(shown, editor.Memo) << "the details are not those of the selected log";
        EXPECT_EQ(editor.SelectedSection, LogSectionName(editor.Rows[static_cast<size_t>(c.selected)].ID_STO));
        EXPECT_TRUE(editor.ModifyLogEnabled && editor.DeleteLogEnabled && editor.CopyLogEnabled);

        // Delete Log again takes that row.
        editor.Button_elimina_STOClick();
        ASSERT_EQ(editor.Rows.size(), 1u);
        EXPECT_NE(editor.Rows[0].Name, c.selectedName);
        EXPECT_EQ(editor.SelectedRow, 0);
        ExpectSoundMap();
    }
}

TEST_F(Editor, DeleteRenumbersLogsThatAreNotInNumberOrder)
{
    // Event log 1 holds later sectors than event log 2: after deleting the
    // frequency log between them each row still names its own section.
    ProjectLayout layout;
    // LATE is event log 1 on 7..8 and EARLY is event log 2 on 1..2, so the list order (by sector)
    // differs from the number order.
    layout.logs = {{0, "LATE", 1, 7, 8, 10, {0x0001}, {}},
                 {0, "EARLY", 2, 1, 2, 10, {0x0002}, {}},
                 {32, "FREQ", 33, 3, 4, 10, {}, {0x4001}}};
    layout.logs[2].frequency = 60;
    layout.logs[2].totalTime = 600;
    Open(Write("MIX_1MB.LCT", ProjectBytes(layout)));
    ASSERT_EQ(RowNames(), (std::vector<std::string>{"EARLY", "FREQ", "LATE"}));
    editor.List_storici_STPJSelectItem(0);  // EARLY, event log 2
    editor.Button_elimina_STOClick();
    ASSERT_EQ(RowNames(), (std::vector<std::string>{"FREQ", "LATE"}));
    // LATE keeps number 1 and FREQ keeps 33. Only the numbers above the deleted event log 2 would
    // shift.
    EXPECT_EQ(RowIds(), (std::vector<int>{33, 1}));
    for (size_t r = 0; r < editor.Rows.size(); ++r)
        EXPECT_EQ(editor.WorkFile().ReadString(LogSectionName(editor.Rows[r].ID_STO), "NOME_IT", ""),
                  editor.Rows[r].Name);
    // The logs behind the deleted one move down 2 sectors each: FREQ from 3..4 to 1..2 and LATE
    // from 7..8 to 3..4.
    EXPECT_EQ(Sectors(), (SectorMap{{1, 2}, {3, 4}}));
    ExpectSoundMap();
}

TEST_F(Editor, DuplicateAppendsACopyAfterTheLastLog)
{
    ProjectLayout layout;
    // ONE is event log 1 on 1..2, and FREQ is frequency log 33 on 3..5 with a stop event.
    layout.logs = {{0, "ONE.", 1, 1, 2, 10, {0x0001}, {0x0002}}, {32, "FREQ", 33, 3, 5, 10, {}, {0x4001}}};
    layout.logs[1].frequency = 60;
    layout.logs[1].totalTime = 600;
    layout.logs[1].stop = 0x2001;
    Open(Write("DUP_1MB.LCT", ProjectBytes(layout)));
    editor.List_storici_STPJSelectItem(0);
    editor.Button_copia_STOClick();
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"ONE.", "FREQ", " NEW LOG"}));
    // The copy gets the next event number, 2, and the next free sectors 6..7. It also gets the
    // name " NEW LOG" and opens the wizard in mode 2 on row 2.
    EXPECT_EQ(RowIds(), (std::vector<int>{1, 33, 2}));
    EXPECT_EQ(Sectors(), (SectorMap{{1, 2}, {3, 5}, {6, 7}}));
    EXPECT_EQ(editor.SelectedRow, 2);
    EXPECT_EQ(editor.SelectedSection, "STEV_2");
    EXPECT_EQ(view.wizards.back(), std::make_pair(2, 2));
    EXPECT_TRUE(editor.ProjectModified);
    const LogWorkFile& w = editor.WorkFile();
    EXPECT_EQ(w.ReadString("STEV_2", "NOME_IT", ""), " NEW LOG");
    EXPECT_EQ(w.ReadInteger("STEV_2", "EV_AC_1", 0), 1);
    EXPECT_EQ(w.ReadInteger("STEV_2", "VAR_AC_2", 0), 2);
    EXPECT_EQ(w.ReadInteger("STEV_2", "MAX_NUM_RECORD_DISPLAY", 0), 10);
    ExpectSoundMap();

    editor.List_storici_STPJSelectItem(1);
    editor.Button_copia_STOClick();
    // A frequency copy carries over the stop event and the total time into STFV_2, and takes
    // 8..10.
    EXPECT_EQ(w.ReadInteger("STFV_2", "EV_FERMA_STORICO", 0), 0x2001);
    EXPECT_EQ(w.ReadInteger("STFV_2", "TEMPO_TOTALE", 0), 600);
    EXPECT_EQ(Sectors().back(), std::make_pair(8, 10));

    // Four sectors left: a copy of the 3-sector log fits once more, then not.
    editor.List_storici_STPJSelectItem(1);
    editor.Button_copia_STOClick();
    // The third copy takes 11..13. That leaves sector 14 alone, too little for the fourth copy,
    // which adds no row and opens no wizard.
    EXPECT_EQ(Sectors().back(), std::make_pair(11, 13));
    const size_t rows = editor.Rows.size();
    const size_t wizards = view.wizards.size();
    editor.List_storici_STPJSelectItem(1);
    editor.Button_copia_STOClick();
    EXPECT_EQ(editor.Rows.size(), rows);
    EXPECT_EQ(view.wizards.size(), wizards);
    ExpectSoundMap();
}

TEST_F(Editor, SectorCommandsFollowTheRealSectorMap)
{
    // Made as F (4 sectors) then E (2), saved and opened again, E is listed
    // after F; deleting E, duplicating F and adding a log keep every log
    // inside the flash and apart.
    messages.files = {pvt};
    editor.NewProject(false);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> rows;
        SectorMap map;
    };
    // F takes 1..4 and E 5..6. After the reopen the rows still follow the sectors. Deleting E
    // frees 5..6, and F's copy then takes 5..8. N's 6 sectors fill 9..14, so X is refused and
    // nothing changes.
    const Step steps[] = {
        {"frequency log F", [&] { ASSERT_TRUE(editor.StoreLog(1, -1, FrequencyLog("F.", 4))); }, {"F."}, {{1, 4}}},
        {"event log E", [&] { ASSERT_TRUE(editor.StoreLog(1, -1, EventLog("E.", 2))); }, {"F.", "E."},
         {{1, 4}, {5, 6}}},
        {"saved and opened again",
         [&] {
             Save((dir / "fe").string());
             Open((dir / "fe_1MB.LCT").string());
         },
         {"F.", "E."},
         {{1, 4}, {5, 6}}},
        {"E deleted",
         [&] {
             editor.List_storici_STPJSelectItem(1);
             editor.Button_elimina_STOClick();
         },
         {"F."},
         {{1, 4}}},
        {"F duplicated",
         [&] {
             editor.List_storici_STPJSelectItem(0);
             editor.Button_copia_STOClick();
         },
         {"F.", " NEW LOG"},
         {{1, 4}, {5, 8}}},
        {"a log of the six sectors left", [&] { ASSERT_TRUE(editor.StoreLog(1, -1, EventLog("N.", 6))); },
         {"F.", " NEW LOG", "N."}, {{1, 4}, {5, 8}, {9, 14}}},
        {"no sector left for another", [&] { EXPECT_FALSE(editor.StoreLog(1, -1, EventLog("X.", 2))); },
         {"F.", " NEW LOG", "N."}, {{1, 4}, {5, 8}, {9, 14}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(RowNames(), s.rows);
        EXPECT_EQ(Sectors(), s.map);
        ExpectSoundMap();
    }
    // Every sector used: new logs are disabled and occupancy reads 100%.
    EXPECT_FALSE(editor.NewLogEnabled);
    EXPECT_EQ(editor.OccupancyText, "100%");
}

TEST_F(Editor, AFullTwoMegabyteFlash)
{
    ProjectLayout layout;
    // Fifteen event logs of 2 sectors each fill all 30 sectors of a 2 MB flash, which is also its
    // limit of 15 logs.
    for (uint16_t i = 1; i <= 15; ++i)
        layout.logs.push_back({0, "L" + std::to_string(i % 10), i, static_cast<uint16_t>(2 * i - 1),
                             static_cast<uint16_t>(2 * i), 10, {0x0001}, {}});
    Open(Write("FULL_2MB.LCT", ProjectBytes(layout)));
    EXPECT_EQ(editor.OccupancyText, "100%");
    EXPECT_EQ(editor.OccupancyBar, 1000);
    EXPECT_FALSE(editor.NewLogEnabled);
    // The New Log button with no room asks for no wizard.
    editor.Button_nuovo_STOClick();
    EXPECT_TRUE(view.wizards.empty()) << "fifteen logs are the most";
}

TEST_F(Editor, StoredNamesFollowTheNameRules)
{
    struct Case {
        const char* typed;
        const char* stored;
    };
    // Trailing spaces are dropped, and the eleven-character name and " LEAD" gain a final dot
    // while FOUR does not. Empty or blank names become NEW  LOG.
    for (const Case& c : {Case{"ELEVEN CHAR   ", "ELEVEN CHAR."}, Case{"FOUR", "FOUR"}, Case{"    ", "NEW  LOG"},
                          Case{"", "NEW  LOG"}, Case{" LEAD", " LEAD."}})
        EXPECT_EQ(StoredLogName(c.typed), c.stored) << "'" << c.typed << "'";
}

TEST_F(Editor, StoreGivesNewLogsTheirNumberAndMovesTheLogsBehind)
{
    // E1 on 1..2, E2 on 3..4, F1 on 5..6.
    ProjectLayout layout;
    layout.logs = {{0, "E1", 1, 1, 2, 10, {0x0001}, {}},
                 {0, "E2", 2, 3, 4, 10, {0x0001}, {}},
                 {32, "F1", 33, 5, 6, 10, {}, {0x0002}}};
    Open(Write("STORE_1MB.LCT", ProjectBytes(layout)));
    // The new event log gets number 3 and is placed after F1, on 7..8.
    ASSERT_TRUE(editor.StoreLog(1, -1, EventLog("E3", 2)));
    EXPECT_EQ(RowIds(), (std::vector<int>{1, 2, 33, 3}));
    EXPECT_EQ(editor.SelectedSection, "STEV_3");
    EXPECT_EQ(Sectors().back(), std::make_pair(7, 8));

    // The second log grows from 2 to 4 sectors and back: the logs behind
    // move by 2, keeping their sizes.
    EXPECT_EQ(editor.SectorRoom(1), 14u - 2 - 4);
    // Mode 2 with row 1 changes E2. At 4 sectors it grows to 3..6, pushing F1 to 7..8 and E3 to
    // 9..10.
    ASSERT_TRUE(editor.StoreLog(2, 1, EventLog("E2", 4)));
    EXPECT_EQ(Sectors(), (SectorMap{{1, 2}, {3, 6}, {7, 8}, {9, 10}}));
    ASSERT_TRUE(editor.StoreLog(2, 1, EventLog("E2", 2)));
    EXPECT_EQ(Sectors(), (SectorMap{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
    // 9 sectors is more than the room of 8, so the store is refused and the map stays.
    EXPECT_FALSE(editor.StoreLog(2, 1, EventLog("E2", 9))) << "more than the room";
    EXPECT_EQ(Sectors(), (SectorMap{{1, 2}, {3, 4}, {5, 6}, {7, 8}}));

    // A frequency log keeps no event keys; a digital event is EV_D_<index>.
    ASSERT_TRUE(editor.StoreLog(2, 2, FrequencyLog("F1", 2)));
    EXPECT_EQ(editor.WorkFile().ReadInteger("STFV_1", "QUANTI_EVENTI", -1), -1);
    StoredLog digital = EventLog("E1", 2);
    digital.Events = {0x2007, 0x6001};
    ASSERT_TRUE(editor.StoreLog(2, 0, digital));
    // 0x2007 is 8199 and is stored under index 7. Only one event is counted, so 0x6001 is not kept
    // as an event key. An event log has no FREQUENZA.
    EXPECT_EQ(editor.WorkFile().ReadInteger("STEV_1", "EV_D_7", 0), 8199);
    EXPECT_EQ(editor.WorkFile().ReadInteger("STEV_1", "QUANTI_EVENTI", 0), 1);
    EXPECT_EQ(editor.WorkFile().ReadInteger("STEV_1", "FREQUENZA", -1), -1);
    ExpectSoundMap();
}

} // namespace
} // namespace k32
