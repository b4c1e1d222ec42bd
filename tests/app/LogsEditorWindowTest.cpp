// The log project editor's window, offscreen: its controls and captions, a
// project opened from its menu and shown, the close box with the
// unsaved-changes question, and the main window's "Logs Editor" item, which
// stops the link while the editor is up and restarts it when the editor
// closes (against the in-process controller in simulated time; the real-time
// test against mtxsim is with the other end-to-end tests of the window).
#include "common/BuildPaths.h"
#include "app/ConfSto.h"
#include "app/Principale.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "logs/LogTestData.h"
#include "WindowRig.h"

#include <QDir>
#include <QHeaderView>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

QString Screenshots()
{
    const QString folder = QString(k32::test::BuildBinDir()) + "/../screenshots";
    QDir().mkpath(folder);
    return folder;
}

class LogsEditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        logtest::WriteLogFixtureFiles(dir.Path());
        w.OnClosed = [this] { ++closed; };
        w.OnWizard = [this](int mode, int row) { wizards.emplace_back(mode, row); };
        w.show();
    }
    // project: the name of a copy of the demo project (the project open now
    // is not read again).
    void Open(const std::string& project = "DEMO_1MB.LCT")
    {
        if (!std::filesystem::exists(dir / project))
            std::filesystem::copy_file(dir / "DEMO_1MB.LCT", dir / project);
        messages.files = {(dir / "six.pvt").string(), (dir / project).string()};
        w.Mnu_Conf_Sto_APRI_STPJ->trigger();
    }
    QStringList Rows() const
    {
        QStringList rows;
        for (int r = 0; r < w.List_storici_STPJ->rowCount(); ++r)
            rows << w.List_storici_STPJ->item(r, 0)->text() + "/" + w.List_storici_STPJ->item(r, 1)->text();
        return rows;
    }

    TempFolder dir;
    TempFolder work;
    RecordingMessageService messages;
    PublicVariables varp{messages};
    TForm_Conf_Sto w{varp, messages, work.Path(), nullptr};
    int closed = 0;
    std::vector<std::pair<int, int>> wizards;
};

TEST_F(LogsEditorWindow, ControlsAndCaptions)
{
    EXPECT_EQ(w.windowTitle(), "Logs Editor  -  Rel. 2.0");
    EXPECT_EQ(w.Mnu_Conf_Sto_FILE->title(), "File");
    QStringList items;
    for (QAction* a : w.Mnu_Conf_Sto_FILE->actions())
        items << a->text();
    EXPECT_EQ(items, (QStringList{"New - 2MB", "New - 1MB", "Open...", "Save", "Close Editor"}));
    EXPECT_EQ(w.PagCtrl_STPJ->tabText(0), "Edit");
    EXPECT_EQ(w.Button_nuovo_STO->text(), "New Log");
    EXPECT_EQ(w.Button_modifica_STO->text(), "Modify Log");
    EXPECT_EQ(w.Button_elimina_STO->text(), "Delete Log");
    EXPECT_EQ(w.Button_copia_STO->text(), "Duplicate Log");
    EXPECT_EQ(w.Lbl_occupazione_flash_STPJ->text(), "Occupied Memory");
    EXPECT_EQ(w.Lbl_perc_occup_flash_STPJ->text(), "0 %");
    // Controls without a caption of their own are named for assistive
    // technology and for tests that drive the window from outside.
    for (QWidget* c : std::initializer_list<QWidget*>{w.List_storici_STPJ, w.Memo_storici, w.Bar_flash_STPJ,
                                                      w.Lbl_perc_occup_flash_STPJ, w.PagCtrl_STPJ})
        EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
    EXPECT_EQ(w.Lbl_occupazione_flash_STPJ->buddy(), w.Bar_flash_STPJ);
    EXPECT_TRUE(w.List_storici_STPJ->horizontalHeader()->isHidden());
    EXPECT_TRUE(w.List_storici_STPJ->isColumnHidden(1));
    EXPECT_EQ(w.List_storici_STPJ->columnWidth(0), 1000);
    EXPECT_TRUE(w.Memo_storici->isReadOnly());
    EXPECT_EQ(w.Bar_flash_STPJ->maximum(), 1000);
    for (QPushButton* b : {w.Button_nuovo_STO, w.Button_modifica_STO, w.Button_elimina_STO, w.Button_copia_STO})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(LogsEditorWindow, ShowsAnOpenedProjectAndTheSelectedLog)
{
    Open();
    EXPECT_EQ(Rows(), (QStringList{"TEMP/1", "FREQ LOG/33"}));
    EXPECT_EQ(w.List_storici_STPJ->currentRow(), 0);
    EXPECT_TRUE(w.Memo_storici->toPlainText().startsWith(">>>  LOG ON EVENT <<<"));
    EXPECT_EQ(w.Lbl_perc_occup_flash_STPJ->text(), "28%");
    EXPECT_EQ(w.Bar_flash_STPJ->value(), 280);
    for (QPushButton* b : {w.Button_nuovo_STO, w.Button_modifica_STO, w.Button_elimina_STO, w.Button_copia_STO})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

    // The geometry the page gives its controls.
    const QRect list = w.List_storici_STPJ->geometry();
    EXPECT_EQ(list.width(), w.Tab_STPJ->width() * 3 / 4);
    EXPECT_EQ(w.Memo_storici->geometry().top(), list.bottom() + 1 + 15);
    EXPECT_EQ(w.Button_nuovo_STO->x(), list.right() + 1 + 15);
    EXPECT_EQ(w.Button_modifica_STO->y(), w.Button_nuovo_STO->y() + 30);
    EXPECT_EQ(w.Button_copia_STO->y(), w.Button_elimina_STO->y() + 40);
    EXPECT_TRUE(w.grab().save(Screenshots() + "/log-editor-event.png"));

    w.List_storici_STPJ->selectRow(1);
    EXPECT_EQ(w.Model().SelectedSection, "STFV_1");
    EXPECT_TRUE(w.Memo_storici->toPlainText().contains("STOP LOGGING EVENT : Pump on"));
    EXPECT_TRUE(w.grab().save(Screenshots() + "/log-editor-frequency.png"));

    // Modify Log and a double click open the wizard on the selected row.
    w.Button_modifica_STO->click();
    emit w.List_storici_STPJ->cellDoubleClicked(1, 0);
    EXPECT_EQ(wizards, (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}}));

    // Delete Log: the row goes and the list follows the model.
    w.Button_elimina_STO->click();
    EXPECT_EQ(Rows(), QStringList{"TEMP/1"});
    EXPECT_TRUE(w.Memo_storici->toPlainText().startsWith(">>>  LOG ON EVENT <<<"));
    EXPECT_EQ(w.Lbl_perc_occup_flash_STPJ->text(), "14%");
}

// After Delete Log the row the list shows selected is the selected row:
// the one in the deleted row's place, the one above when the last row went,
// with its details shown, and Modify Log opens the wizard on it.
TEST_F(LogsEditorWindow, AfterDeleteTheRowShownSelectedIsSelected)
{
    struct Case {
        const char* name;
        int deleted;
        int selected;
        QString selectedRow;
    };
    const Case cases[] = {
        {"the first row", 0, 0, "FREQ LOG/33"},
        {"a middle row", 1, 1, " NEW LOG/2"},
        {"the last row", 2, 1, "FREQ LOG/33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (w.Model().ProjectModified)
            messages.answers = {Answer::No};  // "Save Project?" before the next open
        Open("DEMO" + std::to_string(c.deleted) + "_1MB.LCT");
        // A third row: a copy of the first.
        w.List_storici_STPJ->selectRow(0);
        w.Button_copia_STO->click();
        ASSERT_EQ(Rows(), (QStringList{"TEMP/1", "FREQ LOG/33", " NEW LOG/2"}));
        w.List_storici_STPJ->selectRow(c.deleted);
        w.Button_elimina_STO->click();
        ASSERT_EQ(Rows().size(), 2);

        const QModelIndexList shown = w.List_storici_STPJ->selectionModel()->selectedRows();
        ASSERT_EQ(shown.size(), 1) << "rows drawn selected";
        EXPECT_EQ(shown.first().row(), c.selected);
        EXPECT_EQ(w.List_storici_STPJ->currentRow(), c.selected);
        EXPECT_EQ(Rows()[c.selected], c.selectedRow);
        EXPECT_EQ(w.Model().SelectedRow, c.selected);
        const QString details = w.Memo_storici->toPlainText();
        EXPECT_TRUE(details.startsWith(">>>  LOG ON")) << details.toStdString();

        wizards.clear();
        w.Button_modifica_STO->click();
        EXPECT_EQ(wizards, (std::vector<std::pair<int, int>>{{2, c.selected}}));
        // Choosing it again shows the same.
        w.List_storici_STPJ->selectRow(c.selected);
        EXPECT_EQ(w.Memo_storici->toPlainText(), details);
    }
}

TEST_F(LogsEditorWindow, TheCloseBoxAsksAboutUnsavedChanges)
{
    Open();
    w.Button_elimina_STO->click();
    ASSERT_TRUE(w.Model().ProjectModified);
    messages.answers = {Answer::Cancel};
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(Rows(), QStringList{"FREQ LOG/33"});

    messages.answers = {Answer::No};
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(std::filesystem::exists(work / "STPJ.TMP"));

    // Shown again: an empty project.
    w.show();
    EXPECT_EQ(w.List_storici_STPJ->rowCount(), 0);
    EXPECT_FALSE(w.Button_modifica_STO->isEnabled());
    EXPECT_EQ(w.Lbl_perc_occup_flash_STPJ->text(), "0 %");
    EXPECT_TRUE(w.grab().save(Screenshots() + "/log-editor-empty.png"));
}

TEST(LogsEditorMenu, StopsTheLinkWhileTheEditorIsUp)
{
    WindowRig rig("classic");
    TempFolder dir;
    logtest::WriteLogFixtureFiles(dir.Path());
    PublicVariables varp(rig.messages);
    TForm_Conf_Sto editor(varp, rig.messages, rig.work.Path(), rig.window.get());
    editor.OnClosed = [&] { rig.W().LogsEditorClosed(); };
    rig.W().SetLogsEditor(&editor);
    ASSERT_TRUE(rig.Ready());
    EXPECT_TRUE(rig.W().Storici1->isVisible());

    rig.W().Storici1->trigger();
    const MainCore& c = rig.W().Core();
    EXPECT_FALSE(c.Link.LinkActive);
    EXPECT_FALSE(rig.W().TmrComunica->isActive());
    EXPECT_EQ(rig.W().StatusPanels[0]->text(), "OFF LINE");
    EXPECT_FALSE(rig.W().isVisible());
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.geometry().size(), rig.W().geometry().size()) << "the editor takes the main window's place";

    // A project opened and closed unchanged: the main window and the link come back.
    rig.messages.files = {(dir / "six.pvt").string(), (dir / "DEMO_1MB.LCT").string()};
    editor.Mnu_Conf_Sto_APRI_STPJ->trigger();
    EXPECT_EQ(editor.List_storici_STPJ->rowCount(), 2);
    editor.Mnu_Conf_Sto_ESCI->trigger();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(rig.W().isVisible());
    EXPECT_TRUE(c.Link.LinkActive);
    EXPECT_TRUE(rig.W().TmrComunica->isActive());
    rig.W().TmrComunica->stop();  // the rig ticks in simulated time
    EXPECT_TRUE(rig.Ready());
    EXPECT_EQ(rig.W().StatusPanels[0]->text(), "ON LINE");
}

} // namespace
} // namespace k32::test
