// The Download page of the real main window (offscreen) against the
// in-process simulated controller in simulated time: an item chosen in the
// list, the Download button, the save dialog answered through the message
// service, the download window's rows and lines, and the download folder
// kept in the settings.
#include "app/WindowRig.h"
#include "sim/LogFixture.h"

#include <QRadioButton>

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

} // namespace
} // namespace k32::test
