// The public-variables window, offscreen: its controls, what it shows of a
// file read by the table (by the window or by anyone else), and its open
// command with a confirmed, a cancelled and a failing dialog.
#include "app/VARP.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "logs/LogTestData.h"

#include <QHeaderView>

#include <gtest/gtest.h>

#include <stdexcept>

namespace k32 {
namespace {

using namespace logtest;

QString Cell(const TForm_VARP& w, int row, int column)
{
    // Reads a cell's display text through the list's model, as it appears on screen.
    return w.List_VARP->model()->index(row, column).data().toString();
}

QStringList ComboItems(const QComboBox* c)
{
    // Collects the combo's item texts in order so the whole list can be compared at once.
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

// A window over its table, and the six-row public-variables file in a folder.
class VARPWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writes the six-row file before each test; nothing is read until a test asks.
        const Bytes six = FromDump(kSixRowPvt);
        test::WriteWholeFile(sixRows, std::string(six.begin(), six.end()));
    }
    // Members are built in declaration order: the folder before the path made from it, and the
    // table before the window that is given it.
    test::TempFolder dir;
    const std::filesystem::path sixRows = dir / "six.pvt";
    RecordingMessageService messages;
    PublicVariables varp{messages};
    TForm_VARP w{varp, messages};
};

TEST_F(VARPWindow, ControlsAsTheFormHasThem)
{    EXPECT_EQ(w.windowTitle(), "VARIABILI PUBBLICHE");
    EXPECT_FALSE(varp.VarpLoaded);
    for (QLineEdit* e : {w.nome_applicativo, w.release_applicativo, w.release_VARP}) {
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        EXPECT_FALSE(e->accessibleName().isEmpty()) << e->objectName().toStdString();
    }
    EXPECT_EQ(w.List_VARP->accessibleName(), "Public variables");
    EXPECT_EQ(w.ComboLingueVARP->accessibleName(), "Language");
    EXPECT_TRUE(w.List_VARP->horizontalHeader()->isHidden());
    EXPECT_TRUE(w.List_VARP->showGrid());
    EXPECT_EQ(w.List_VARP->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(w.List_VARP->columnWidth(0), 320);
    EXPECT_EQ(w.List_VARP->columnWidth(1), 50);
    EXPECT_EQ(w.List_VARP->columnWidth(2), 100);
    EXPECT_EQ(w.List_VARP->model()->headerData(1, Qt::Horizontal).toString(), "Codifica");
    // No rows before any file has been read.
    EXPECT_EQ(w.List_VARP->model()->rowCount(), 0);
    EXPECT_TRUE(w.Button1->isHidden());
    EXPECT_FALSE(w.Button_carica_VARP->isHidden());
}

TEST_F(VARPWindow, ShowsEveryReadOfTheTable)
{
    w.show();
    // A read by another window (the log download window reads the table itself).
    varp.VarpPath = sixRows.string();
    // The read goes through the table alone; the window is expected to show it without being
    // asked.
    varp.Leggi_VARP();
    EXPECT_EQ(w.nome_applicativo->text(), "DEMO APP");
    EXPECT_EQ(w.release_applicativo->text(), "0301");
    EXPECT_EQ(w.release_VARP->text(), "0102");
    EXPECT_EQ(ComboItems(w.ComboLingueVARP), QStringList{"Inglese"});
    EXPECT_EQ(w.ComboLingueVARP->currentIndex(), 0);
    ASSERT_EQ(w.List_VARP->model()->rowCount(), 6);
    EXPECT_EQ(Cell(w, 0, 0), "Temp in");
    // Codes and addresses are shown in decimal: 16385 is 0x4001 and 768 is 0x300.
    EXPECT_EQ(Cell(w, 3, 1), "16385");
    EXPECT_EQ(Cell(w, 5, 0), "Pump on");
    EXPECT_EQ(Cell(w, 5, 1), "8193");
    EXPECT_EQ(Cell(w, 5, 2), "768");

    // The next file replaces everything; bytes that are no UTF-8 show one
    // character per byte.
    const Bytes two = PvtFile({{"Temp \xB0" "C"}, {"Speed"}}, {"IT", "EN", "FR"}, 2, "OTHER", "0400", "0007");
    ASSERT_EQ(varp.ReadFrom(FileOf(two)), PublicVariablesStatus::Ok);
    EXPECT_EQ(w.nome_applicativo->text(), "OTHER");
    EXPECT_EQ(ComboItems(w.ComboLingueVARP), (QStringList{"Italiano", "Inglese", "Language Unknown"}));
    ASSERT_EQ(w.List_VARP->model()->rowCount(), 2);
    // The byte 0xB0 becomes the character U+00B0, one character for the one byte.
    EXPECT_EQ(Cell(w, 0, 0), QString::fromUtf8("Temp °C"));
    // The second group's first code is 0x8001 and its address 0x1001, shown in decimal.
    EXPECT_EQ(Cell(w, 1, 1), "32769");
    EXPECT_EQ(Cell(w, 1, 2), "4097");
}

TEST_F(VARPWindow, OpenCommandReadsTheChosenFileOnlyWhenConfirmed)
{
    // An empty optional stands for a cancelled dialog: nothing is read and the call answers false.
    w.RunOpenDialog = [] { return std::optional<QString>(); };
    EXPECT_FALSE(w.Apri_VARP());
    EXPECT_FALSE(varp.VarpLoaded);
    EXPECT_EQ(w.OpenDlg_VARP->windowTitle(), "OPEN PUBLIC VARIABLES");
    EXPECT_EQ(w.OpenDlg_VARP->nameFilters(), (QStringList{"Public Variables (*.pvt)", "All files (*)"}));

    w.RunOpenDialog = [&] { return std::optional<QString>(QString::fromStdString(sixRows.string())); };
    EXPECT_TRUE(w.Apri_VARP());
    EXPECT_TRUE(varp.VarpLoaded);
    EXPECT_EQ(varp.VarpPath, sixRows.string());
    EXPECT_EQ(w.List_VARP->model()->rowCount(), 6);
    EXPECT_TRUE(messages.entries.empty());

    // A throwing dialog is caught: message 101 with the text unknown error, and the table read
    // before stays on screen.
    w.RunOpenDialog = []() -> std::optional<QString> { throw std::runtime_error("no file system model"); };
    EXPECT_FALSE(w.Apri_VARP());
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_EQ(messages.entries[0].number, 101);
    EXPECT_EQ(messages.entries[0].text, "unknown error");
    EXPECT_EQ(w.List_VARP->model()->rowCount(), 6);
}

} // namespace
} // namespace k32
