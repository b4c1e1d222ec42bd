// The Download page of the real main window (offscreen) against the
// in-process simulated controller in simulated time: an item chosen in the
// list, the Download button, the save dialog answered through the message
// service, the download window's rows and lines, and the download folder
// kept in the settings.
#include "app/LogDownloadWiring.h"
#include "app/WindowRig.h"
#include "logs/LogTestData.h"
#include "sim/LogFixture.h"

#include <QRadioButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

// Clicks the item of the download list that reads `text`; false when none does.
bool ClickItem(TForm_Principale& w, const std::string& text)
{
    for (QRadioButton* b : w.RadioGroupDWLFiles->findChildren<QRadioButton*>())
        if (b->text().toStdString() == text) {
            b->click();
            return true;
        }
    return false;
}

std::vector<std::string> DownloadMemo(const WindowRig& rig)
{
    std::vector<std::string> lines;
    for (const QString& l : rig.download->Operazioni_Memo->toPlainText().split('\n'))
        lines.push_back(l.toStdString());
    return lines;
}

TEST(DownloadButton, ParametersDownloadedIntoTheChosenFile)
{
    WindowRig rig("nand");
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    w.PageControl1->setCurrentWidget(w.TabSheetDWL);
    EXPECT_FALSE(w.ButtonDWL->isEnabled()) << "nothing chosen yet";
    ASSERT_TRUE(ClickItem(w, "Permanent Memory ( T memory ) "));
    EXPECT_TRUE(w.ButtonDWL->isEnabled());

    const std::filesystem::path target = rig.files / "board3_DE4.dwl";
    rig.messages.files = {target.string()};
    w.ButtonDWL->click();
    EXPECT_EQ(rig.messages.entries.back().kind, "save");
    EXPECT_EQ(rig.messages.entries.back().fileName, "filename_DE4");
    EXPECT_TRUE(rig.download->isVisible());
    EXPECT_FALSE(w.isEnabled()) << "the main window waits while the download window is up";
    ASSERT_TRUE(rig.RunUntil([&] { return rig.download->Mode() == OperationMode::Ended; }, 3000000));

    const std::vector<std::string> memo = DownloadMemo(rig);
    ASSERT_GE(memo.size(), 2u);
    EXPECT_EQ(memo[memo.size() - 2], " >>> proceeding ...");
    EXPECT_EQ(memo.back(), " >>> END <<< ");
    EXPECT_EQ(rig.download->Done_Btn->text(), "done");
    ASSERT_EQ(rig.download->File_List->rowCount(), 1);
    EXPECT_EQ(rig.download->File_List->item(0, 0)->text().toStdString(), target.string());
    EXPECT_EQ(rig.download->File_List->item(0, 1)->text(), "DE4");
    EXPECT_EQ(rig.download->File_List->item(0, 2)->text(), "13696");
    const std::string file = ReadWholeFile(target);
    ASSERT_EQ(file.size(), 18u + 13696u);
    EXPECT_EQ(file.substr(0, 18), std::string(9, '\0') + "DE4" + std::string(6, '\xFF'));
    const Bytes tMemory = rig.sim.Memory().TMemory().Read(2588, 13696);
    EXPECT_EQ(file.substr(18), std::string(tMemory.begin(), tMemory.end()));

    // "done" gives the main window back; the folder is remembered at the close.
    rig.download->Done_Btn->click();
    EXPECT_FALSE(rig.download->isVisible());
    EXPECT_TRUE(w.isEnabled());
    w.EndProgram();
    EXPECT_NE(ReadWholeFile(rig.home / "Kastrel32.cfg").find("DWL=" + rig.files.Path().string()), std::string::npos);
}

TEST(DownloadButton, ItemsWithoutAnAreaAndLogItems)
{
    // BIOS 3.61: no P memory ("---").
    WindowRig rig("nand");
    TForm_Principale& w = rig.W();
    // Logs in the expansion memory: the controller offers them.
    ASSERT_EQ(rig.sim.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    ASSERT_TRUE(rig.Ready());
    w.PageControl1->setCurrentWidget(w.TabSheetDWL);
    ASSERT_TRUE(ClickItem(w, "---"));
    EXPECT_FALSE(w.ButtonDWL->isEnabled());
    // A log item opens the log download window for its flash.
    int shownFor = 0;
    w.ShowLogDownload = [&](int flash) { shownFor = flash; };
    ASSERT_TRUE(ClickItem(w, "LOG DATA ON EXPANSION MEMORY"));
    ASSERT_TRUE(w.ButtonDWL->isEnabled());
    w.ButtonDWL->click();
    EXPECT_EQ(shownFor, 2);
    EXPECT_EQ(rig.messages.Count("save"), 0);
    EXPECT_FALSE(rig.download->isVisible());
}

// The log download window of the program on the main window's link: a log
// item of the Download page brings it up for its flash, and its passes run
// through the link against the simulator's log areas. The window's timer
// runs every 5 ms and the main window's reset timer after its 5 s, both in
// simulated time.
struct LogWindowRig : WindowRig {
    explicit LogWindowRig(bool knownConverter) : WindowRig("nand")
    {
        if (knownConverter)
            W().Core().Transport.ConverterSetting = "*";
        ConnectLogDownloadWindow(W(), logWindow, batch, false);
    }
    // Until the pass ends; false when it never does. Notes whether the reset
    // timer ran during the pass and the lowest speed of the line.
    bool RunPass(uint32_t maxMs = 3000000)
    {
        LogDownloadMachine& m = logWindow.Machine();
        const uint32_t start = clock.Now();
        for (uint32_t i = 0; i < maxMs && m.PassRunning(); ++i) {
            Tick();
            if (i % 5 == 4 && logWindow.Dwl_Sto_Tmr->isActive())
                m.Dwl_Sto_TmrTimer();
            // The end of the pass starts it; before, it must not run.
            resetDuringPass |= m.PassRunning() && W().TmrReset->isActive();
            lowestBaud = std::min(lowestBaud, W().Core().Transport.PortBaudRate());
        }
        passMs = clock.Now() - start;
        return !m.PassRunning();
    }
    bool OpenFor(const std::string& item)
    {
        W().PageControl1->setCurrentWidget(W().TabSheetDWL);
        if (!ClickItem(W(), item) || !W().ButtonDWL->isEnabled())
            return false;
        W().ButtonDWL->click();
        return logWindow.isVisible();
    }
    void StartPass(QPushButton* button, const std::filesystem::path& file)
    {
        // The sorted layout.
        logWindow.RadioGroup1->findChildren<QRadioButton*>().at(1)->click();
        messages.files = {file.string()};
        button->click();
    }
    std::string LogMemo() const { return logWindow.Operazioni_Memo->toPlainText().toStdString(); }
    std::string LastLine() const { return logWindow.Operazioni_Memo->toPlainText().split('\n').last().toStdString(); }

    TempFolder dir;
    TMacchina_Dwl_Storici_Form logWindow{W().Core().Logs, messages, clock, localClock, W().Lock()};
    bool resetDuringPass = false;
    uint32_t lowestBaud = 1u << 30;
    uint32_t passMs = 0;
};

TEST(LogDownloadFromTheMainWindow, NewArchiveThenAnUpdateWithOnlyTheNewRecords)
{
    LogWindowRig rig(false);
    ASSERT_EQ(rig.sim.StoreLogArea(2, mtxsim::DemoLogArea()), "");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.OpenFor("LOG DATA ON EXPANSION MEMORY"));
    EXPECT_EQ(rig.logWindow.Machine().LogFlash, 2);
    EXPECT_FALSE(rig.W().isEnabled()) << "the main window waits for the log window";
    EXPECT_EQ(rig.messages.Count("save"), 0);

    rig.StartPass(rig.logWindow.Dwl_sto_new_BTN, rig.dir / "site");
    ASSERT_TRUE(rig.RunPass()) << rig.LogMemo();
    EXPECT_EQ(rig.LastLine(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << rig.LogMemo();
    const std::string first = rig.logWindow.Machine().ArchiveNumber();
    EXPECT_EQ(ReadWholeFile(rig.dir / (first + " TEMP.csv")), logtest::kEventCsvSorted);
    EXPECT_EQ(ReadWholeFile(rig.dir / (first + " FREQ LOG.csv")), logtest::kFrequencyCsvSorted);
    rig.logWindow.Done_Btn->click();
    EXPECT_FALSE(rig.logWindow.isVisible());
    EXPECT_TRUE(rig.W().isEnabled());

    // Two more TEMP records: the update, opened again from the Download
    // page, reads only those; the frequency log has nothing new.
    mtxsim::AddRecordCopies(rig.sim.Logs(2)->logs[mtxsim::kDemoEventLog], 2, 60);
    rig.RunUntil([] { return false; }, 2000);
    ASSERT_TRUE(rig.OpenFor("LOG DATA ON EXPANSION MEMORY"));
    rig.StartPass(rig.logWindow.Dwl_sto_update_BTN, rig.dir / "site_ARCHIVE.txt");
    ASSERT_TRUE(rig.RunPass()) << rig.LogMemo();
    EXPECT_EQ(rig.LastLine(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << rig.LogMemo();
    const std::string second = rig.logWindow.Machine().ArchiveNumber();
    ASSERT_NE(second, first);
    EXPECT_NE(rig.LogMemo().find(" received & saved records : FROM 1 TO 2"), std::string::npos) << rig.LogMemo();
    const std::string archive = ReadWholeFile(rig.dir / "site_ARCHIVE.txt");
    EXPECT_NE(archive.find("[TEMP]\nDownloads Counter=2\nLast=6\n"), std::string::npos) << archive;
    // The new CSV holds the header and the two copies only; the first pass's
    // files are left as they were.
    const std::string csv = ReadWholeFile(rig.dir / (second + " TEMP.csv"));
    const std::string whole = logtest::kEventCsvSorted;
    const std::string header = whole.substr(0, whole.find("\r\n", whole.find("EVENT,")) + 2);
    EXPECT_EQ(csv.substr(0, header.size()), header) << csv;
    EXPECT_EQ(std::count(csv.begin() + header.size(), csv.end(), '\n'), 1) << csv;
    EXPECT_EQ(ReadWholeFile(rig.dir / (first + " TEMP.csv")), logtest::kEventCsvSorted);
}

// On the known converter the logs come at 115200, and a pass over three logs
// longer than the reset timer's 5 s keeps that speed to its end: the reset
// timer starts only when the pass is over, and brings the line back to 28800.
TEST(LogDownloadFromTheMainWindow, LongPassAt115200KeepsItsSpeedUntilTheEnd)
{
    LogWindowRig rig(true);
    mtxsim::LogArea area = mtxsim::ThreeLogArea();
    mtxsim::AddRecordCopies(area.logs[mtxsim::kDemoEventLog], 500, 60);
    mtxsim::AddRecordCopies(area.logs[mtxsim::kDemoFrequencyLog], 500, 60);
    mtxsim::AddRecordCopies(area.logs[mtxsim::kPressureLog], 500, 30);
    ASSERT_EQ(rig.sim.StoreLogArea(3, area), "");
    ASSERT_TRUE(rig.Ready());
    ASSERT_TRUE(rig.OpenFor("LOG DATA ON BOARD MEMORY"));
    EXPECT_EQ(rig.logWindow.Machine().LogFlash, 3);
    ASSERT_TRUE(rig.RunUntil([&] { return rig.W().Core().Transport.PortBaudRate() == 115200; }, 5000));
    rig.StartPass(rig.logWindow.Dwl_sto_new_BTN, rig.dir / "plant");
    ASSERT_TRUE(rig.RunPass()) << rig.LogMemo();
    EXPECT_EQ(rig.LastLine(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ") << rig.LogMemo();
    EXPECT_GT(rig.passMs, 5000u) << "the pass must outlast the reset timer";
    // Every log in full, in turn, each into its own CSV file.
    const std::string memo = rig.LogMemo();
    size_t at = 0;
    for (const char* line : {" Log Data : TEMP\n", " TO 504\n \n", " Log Data : FREQ LOG\n", " TO 503\n \n",
                             " Log Data : PRESSURE\n", " TO 503\n \n"}) {
        at = memo.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << memo;
    }
    const std::string number = rig.logWindow.Machine().ArchiveNumber();
    // The event log's copies lie behind its end mark, where the conversion
    // stops; its file keeps all 504 records.
    EXPECT_EQ(ReadWholeFile(rig.dir / (number + " TEMP.csv")), logtest::kEventCsvSorted);
    EXPECT_EQ(std::filesystem::file_size(rig.dir / (number + " TEMP.bin")),
              6 + area.logs[mtxsim::kDemoEventLog].Stream().size());
    // A time a record.
    const auto records = [](const std::string& csv) {
        size_t n = 0;
        for (size_t at = csv.find(",2005/"); at != std::string::npos; at = csv.find(",2005/", at + 1))
            ++n;
        return n;
    };
    const std::string frequency = ReadWholeFile(rig.dir / (number + " FREQ LOG.csv"));
    const std::string frequencyHead = logtest::kFrequencyCsvSorted;
    EXPECT_EQ(frequency.substr(0, frequencyHead.size()), frequencyHead);
    EXPECT_EQ(records(frequency), 503u);
    // The third log: a line a record, the copies 30 s after the newest.
    const std::string pressure = ReadWholeFile(rig.dir / (number + " PRESSURE.csv"));
    const std::string pressureHead =
        ",Log Name : ,PRESSURE\r\n\r\n\r\n\r\nEVENT,EVENT FINAL VALUE,EVENT INITIAL VALUE,TIME,Pressure,Count A,\r\n"
        ",,,2005/01/02 03:04:05,01.2,01\r\n,,,2005/01/02 03:04:35,-01.0,02\r\n,,,2005/01/02 03:05:05,25.0,03\r\n"
        ",,,2005/01/02 03:05:35,01.2,01\r\n";
    EXPECT_EQ(pressure.substr(0, pressureHead.size()), pressureHead);
    EXPECT_EQ(records(pressure), 503u);
    EXPECT_EQ(std::count(pressure.begin(), pressure.end(), '\n'), 5 + 503 - 1) << "no line after the last record";
    const std::string pressureEnd = "\r\n,,,2005/01/02 07:15:05,-01.0,02";
    EXPECT_EQ(pressure.substr(pressure.size() - std::min(pressure.size(), pressureEnd.size())), pressureEnd);
    EXPECT_FALSE(rig.resetDuringPass) << "the reset timer ran during the pass";
    EXPECT_EQ(rig.lowestBaud, 115200u);
    for (const auto& r : rig.sim.transcript().Records())
        if (r.direction == mtxsim::Direction::Tx && r.bytes.size() > 1 && r.bytes[1] == 'M') {
            ASSERT_EQ(r.baud, 115200u) << "a log packet at another speed";
        }
    EXPECT_TRUE(rig.W().TmrReset->isActive()) << "the end of the pass starts the reset timer";
    rig.W().TmrResetTimer();
    EXPECT_TRUE(rig.RunUntil([&] { return rig.W().Core().Transport.PortBaudRate() == 28800; }, 5000));
    EXPECT_TRUE(rig.Ready());
}

} // namespace
} // namespace k32::test
