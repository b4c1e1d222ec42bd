// The log wizard's window, offscreen and driven like a user would, without
// waiting in a modal loop: two logs made page by page in a new project,
// saved, the project opened again and one log changed, each file compared
// byte for byte with a file laid out field by field; the corrections that
// rewrite an entry in place; the red entries and disabled Save of a log
// that does not fit; and a picture of every page.
#include "app/ConfSto.h"
#include "app/EditStorico.h"
#include "common/RecordingMessageService.h"
#include "common/Screenshot.h"
#include "common/TempFolder.h"
#include "logs/LogProjectBytes.h"

#include <QDir>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

using namespace logtest;

// A fixture holding the log editor and its wizard on the editor's model. Members are built in the
// order declared: varp needs messages; the editor needs varp, messages and the work folder; the
// wizard needs the editor's model. Moving a member above one it uses would hand it an unbuilt
// object.
class LogWizardWindow : public ::testing::Test {
protected:
    // The fixture files go into dir before any test opens a project. OnWizard forwards the
    // editor's mode and row to the wizard, so the editor's menu and buttons open it as in the
    // program.
    void SetUp() override
    {
        WriteLogFixtureFiles(dir.Path());
        editor.OnWizard = [this](int mode, int row) { wizard.ShowWizard(mode, row); };
        editor.show();
    }
    // Clicks the index-th radio button among the group's children. The group lists "Log on event"
    // then "Log on frequency", so 0 is an event log and 1 a frequency log.
    void Kind(int index) { wizard.RdGrp_tipo_sto->findChildren<QRadioButton*>().at(index)->click(); }
    // Selecting everything first makes the typed keys replace the old contents, key by key, as a
    // user's typing would.
    void Type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Clicks the centre of the row's first cell inside the viewport. Check then reads column 1,
    // which shows "#" for a ticked row.
    static void Tick(QTableWidget* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
    static QString Check(QTableWidget* list, int row) { return list->item(row, 1)->text(); }
    bool Shot(const char* name) { return wizard.grab().save(ScreenshotPath(name)); }
    // Reads back a file the editor saved into dir, so it can be compared with the bytes built from
    // a ProjectLayout.
    std::string Saved(const std::string& name) const { return ReadWholeFile(dir / name); }
    static std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
    // A new 1 MB project and the wizard for its first log.
    void NewProject()
    {
        // The file the New menu asks for is answered with six.pvt from the fixture files.
        messages.files = {(dir / "six.pvt").string()};
        editor.Mnu_Conf_Sto_NUOVO_1MB->trigger();
    }

    // dir holds the fixture files and the saved projects; work is the editor's own work folder.
    TempFolder dir;
    TempFolder work;
    RecordingMessageService messages;
    PublicVariables varp{messages};
    TForm_Conf_Sto editor{varp, messages, work.Path(), nullptr};
    TForm_Edit_Storico wizard{editor.Model(), &editor};
};

TEST_F(LogWizardWindow, TwoLogsMadeSavedOpenedAndOneChanged)
{
    NewProject();
    ASSERT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.windowTitle(), "NEW LOG");
    EXPECT_EQ(wizard.size(), QSize(500, 400));
    EXPECT_EQ(wizard.PagCtrl_Edit_Storico->currentWidget(), wizard.Tab_Tipo_Sto);
    EXPECT_TRUE(wizard.Edit_Max_Num_Rec->isHidden()) << "no kind yet";
    EXPECT_FALSE(wizard.Butt_Succ->isEnabled());
    EXPECT_TRUE(Shot("log-wizard-1-new"));

    // An event log: kind, name, records; events; variables.
    Kind(0);
    Type(wizard.Edit_nome_storico, "BOILER");
    // The count shows the characters left: the name allows 40 (see maxLength below), and "BOILER"
    // takes 6, so 40 − 6 = 34.
    EXPECT_EQ(wizard.count_nome_storico->text(), "34");
    Type(wizard.Edit_Max_Num_Rec, "1000");
    EXPECT_FALSE(wizard.Edit_Max_Num_Rec->isHidden());
    EXPECT_TRUE(Shot("log-wizard-2-event-log"));
    wizard.Butt_Succ->click();
    ASSERT_EQ(wizard.PagCtrl_Edit_Storico->currentWidget(), wizard.Tab_EVENTI);
    Tick(wizard.List_VARP_Eventi, 0);
    Tick(wizard.List_VARP_Eventi, 5);
    EXPECT_EQ(Check(wizard.List_VARP_Eventi, 5), "#");
    EXPECT_EQ(wizard.Edit_List_VARP_Eventi_Checked->text(), "2");
    EXPECT_TRUE(Shot("log-wizard-3-events"));
    wizard.Butt_Succ->click();
    ASSERT_EQ(wizard.PagCtrl_Edit_Storico->currentWidget(), wizard.Tab_COSA_Variabili);
    for (int r : {1, 2, 3})
        Tick(wizard.List_VARP_Variabili, r);
    EXPECT_EQ(wizard.Edit_List_VARP_Variabili_Checked->text(), "3");
    // Three ticked variables make a 30-byte record. 1000 records of 30 are 30000, and the log's
    // space shows 30032.
    EXPECT_EQ(wizard.Edit_Spazio_1_Record->text(), "30");
    EXPECT_EQ(wizard.Edit_Spazio_Storico->text(), "30032");
    EXPECT_EQ(wizard.Edit_Banchi_Storico->text(), "2");
    EXPECT_TRUE(Shot("log-wizard-4-variables"));
    ASSERT_TRUE(wizard.Butt_Salva->isEnabled());
    wizard.Butt_Salva->click();
    EXPECT_FALSE(wizard.isVisible());
    ASSERT_EQ(editor.List_storici_STPJ->rowCount(), 1);
    EXPECT_EQ(editor.List_storici_STPJ->item(0, 0)->text(), "BOILER");

    // A frequency log: every 15 minutes over a day and 15 minutes, stopped by "Pump on".
    editor.Button_nuovo_STO->click();
    ASSERT_TRUE(wizard.isVisible());
    Kind(1);
    Type(wizard.Edit_nome_storico, "FLOW");
    wizard.Butt_Succ->click();
    ASSERT_EQ(wizard.PagCtrl_Edit_Storico->currentWidget(), wizard.Tab_FREQUENZA);
    // The time entries go by index: 0 years, 1 months, 2 days, 4 minutes, 5 seconds. 15 minutes is
    // the 900-second frequency below.
    Type(wizard.FrequencyEdits[4], "15");
    EXPECT_EQ(wizard.TotalEdits[4]->text(), "15") << "the total time follows the frequency";
    // With 15 minutes already copied in, one day gives a total of 86400 + 900 = 87300 seconds.
    Type(wizard.TotalEdits[2], "1");
    wizard.ChkBox_se_EV_FERMA_STO->click();
    EXPECT_FALSE(wizard.Butt_Succ->isEnabled()) << "no stop event chosen";
    // Choosing a stop event enables Next again; entry 5 is stored as the stop value 0x2001 in the
    // layout.
    wizard.CmbBox_ev_ferma_sto->setCurrentIndex(5);
    EXPECT_TRUE(wizard.Butt_Succ->isEnabled());
    EXPECT_TRUE(Shot("log-wizard-5-frequency"));
    wizard.Butt_Succ->click();
    Tick(wizard.List_VARP_Variabili, 3);
    wizard.Butt_Salva->click();
    EXPECT_FALSE(wizard.isVisible());
    ASSERT_EQ(editor.List_storici_STPJ->rowCount(), 2);

    ProjectLayout layout;
    // The fourth and fifth numbers are the first and last bank of each log (see first/last below):
    // BOILER takes 1–2 and FLOW takes 3–4. FLOW's 97 records are 87300 / 900.
    layout.logs.push_back({0, "BOILER", 1, 1, 2, 1000, {0x0001, 0x2001}, {0x0002, 0x0003, 0x4001}});
    ProjectLog flow{32, "FLOW", 33, 3, 4, 97, {}, {0x4001}};
    flow.frequency = 900;
    flow.totalTime = 87300;
    flow.stop = 0x2001;
    layout.logs.push_back(flow);
    messages.files = {(dir / "site").string()};
    editor.Mnu_Conf_Sto_SALVA->trigger();
    // Saving under the name "site" writes site_1MB.LCT, compared byte for byte with the layout.
    EXPECT_EQ(Saved("site_1MB.LCT"), Text(ProjectBytes(layout)));

    // Opened again and the event log changed: 5000 records need 3 sectors,
    // and the frequency log moves behind it.
    messages.files = {(dir / "six.pvt").string(), (dir / "site_1MB.LCT").string()};
    editor.Mnu_Conf_Sto_APRI_STPJ->trigger();
    ASSERT_EQ(editor.List_storici_STPJ->rowCount(), 2);
    editor.List_storici_STPJ->selectRow(0);
    editor.Button_modifica_STO->click();
    ASSERT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.windowTitle(), "MODIFY LOG");
    EXPECT_EQ(wizard.Edit_nome_storico->text(), "BOILER");
    EXPECT_EQ(wizard.Edit_Max_Num_Rec->text(), "1000");
    EXPECT_FALSE(wizard.RdGrp_tipo_sto->isEnabled());
    EXPECT_EQ(wizard.RdGrp_tipo_sto->ItemIndex(), 0);
    EXPECT_TRUE(Shot("log-wizard-6-modify"));
    // 5000 records push BOILER to banks 1–3, so FLOW must move to 4–5, as the layout changes below
    // expect.
    Type(wizard.Edit_Max_Num_Rec, "5000");
    EXPECT_EQ(wizard.Edit_Banchi_Storico->text(), "3");
    wizard.Butt_Succ->click();
    EXPECT_EQ(wizard.Edit_List_VARP_Eventi_Checked->text(), "2");
    EXPECT_EQ(Check(wizard.List_VARP_Eventi, 0), "#");
    wizard.Butt_Salva->click();
    EXPECT_FALSE(wizard.isVisible());
    // Clearing the entries lets the count below see only what this second save records.
    messages.entries.clear();
    editor.Mnu_Conf_Sto_SALVA->trigger();
    EXPECT_EQ(messages.Count("save"), 0) << "the file is known";
    layout.logs[0].records = 5000;
    layout.logs[0].last = 3;
    layout.logs[1].first = 4;
    layout.logs[1].last = 5;
    EXPECT_EQ(Saved("site_1MB.LCT"), Text(ProjectBytes(layout)));
}

// Each entry is rewritten at once to the nearest allowed value: the count up to 1, a month up to
// 11, a second up to 59, and an emptied year back to 1.
TEST_F(LogWizardWindow, EntriesAreCorrectedInPlace)
{
    NewProject();
    Kind(0);
    struct Case {
        const char* what;
        QLineEdit* edit;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"records 0", wizard.Edit_Max_Num_Rec, "0", "1"},
        {"a letter in the records", wizard.Edit_Max_Num_Rec, "a", "1"},
        {"-5 records", wizard.Edit_Max_Num_Rec, "-5", "5"},
        {"12 months", wizard.FrequencyEdits[1], "12", "11"},
        {"75 seconds", wizard.TotalEdits[5], "75", "59"},
        {"an emptied years entry", wizard.TotalEdits[0], "", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy changes(c.edit, &QLineEdit::textChanged);
        c.edit->setText(c.typed);
        EXPECT_EQ(c.edit->text(), c.shown);
        // The entry and its one rewrite; the rewrite is not taken for an entry.
        EXPECT_EQ(changes.count(), 2);
    }

    // Every frequency entry at 0: the minutes become 1.
    for (QLineEdit* e : wizard.FrequencyEdits)
        e->setText("0");
    EXPECT_EQ(wizard.FrequencyEdits[4]->text(), "1");
    // One minute, the smallest frequency kept, is 60 seconds in the model.
    EXPECT_EQ(wizard.Model().Frequency, 60u);
    // A frequency above the total time is copied into it.
    for (QLineEdit* e : wizard.TotalEdits)
        e->setText("0");
    // Three days is longer than the all-zero total, so every total entry takes the frequency's
    // value, unit by unit.
    wizard.FrequencyEdits[2]->setText("3");
    for (int u = 0; u < kTimeUnitCount; ++u)
        EXPECT_EQ(wizard.TotalEdits[u]->text(), wizard.FrequencyEdits[u]->text()) << u;
}

TEST_F(LogWizardWindow, ALogThatDoesNotFitTurnsItsEntriesRed)
{
    NewProject();
    Kind(0);
    Type(wizard.Edit_nome_storico, "BIG.");
    wizard.Butt_Succ->click();
    Tick(wizard.List_VARP_Eventi, 0);
    wizard.Butt_Succ->click();
    Tick(wizard.List_VARP_Variabili, 0);
    // An entry counts as red when its palette's Base colour is red.
    const auto red = [](QWidget* w) { return w->palette().color(QPalette::Base) == QColor(Qt::red); };
    ASSERT_TRUE(wizard.Butt_Salva->isEnabled());
    EXPECT_FALSE(red(wizard.Edit_Max_Num_Rec));
    // Both counts are too large for the log with one variable, and 65536 is one past a 16-bit
    // count. In each case Save is disabled, and entries on all three pages turn red.
    for (const char* records : {"60000", "65536"}) {
        SCOPED_TRACE(records);
        wizard.Edit_Max_Num_Rec->setText(records);
        EXPECT_FALSE(wizard.Butt_Salva->isEnabled());
        for (QWidget* w : {static_cast<QWidget*>(wizard.Edit_Max_Num_Rec),
                           static_cast<QWidget*>(wizard.Edit_List_VARP_Variabili_Checked),
                           static_cast<QWidget*>(wizard.FrequencyEdits[0]), static_cast<QWidget*>(wizard.TotalEdits[5])})
            EXPECT_TRUE(red(w)) << w->objectName().toStdString();
    }
    EXPECT_TRUE(Shot("log-wizard-7-does-not-fit"));
    // Ten records fit again: Save comes back and the red goes.
    wizard.Edit_Max_Num_Rec->setText("10");
    EXPECT_TRUE(wizard.Butt_Salva->isEnabled());
    EXPECT_FALSE(red(wizard.Edit_Max_Num_Rec));

    // Escape leaves without storing.
    QTest::keyClick(&wizard, Qt::Key_Escape);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(editor.List_storici_STPJ->rowCount(), 0);
}

TEST_F(LogWizardWindow, ControlsAreNamedAndLabelled)
{
    NewProject();
    EXPECT_EQ(wizard.Butt_Escape->text(), "Cancel");
    EXPECT_EQ(wizard.Butt_Prec->text(), "<< Previous");
    EXPECT_EQ(wizard.Butt_Succ->text(), "Next >>");
    EXPECT_EQ(wizard.Butt_Salva->text(), "Save");
    EXPECT_EQ(wizard.RdGrp_tipo_sto->title(), "Type of Log");
    EXPECT_EQ(wizard.RdGrp_tipo_sto->Items(), (QStringList{"Log on event", "Log on frequency"}));
    EXPECT_EQ(wizard.ChkBox_se_EV_FERMA_STO->text(), "Log Stopped by an Event ");
    EXPECT_EQ(wizard.Lbl_nome_storico->buddy(), wizard.Edit_nome_storico);
    EXPECT_EQ(wizard.Lbl_Max_Num_Rec->buddy(), wizard.Edit_Max_Num_Rec);
    for (int u = 0; u < kTimeUnitCount; ++u) {
        EXPECT_EQ(wizard.FrequencyLabels[u]->buddy(), wizard.FrequencyEdits[u]);
        EXPECT_EQ(wizard.TotalLabels[u]->buddy(), wizard.TotalEdits[u]);
    }
    // Every line edit must carry an accessible name, the count beside the name included.
    for (QLineEdit* e : wizard.findChildren<QLineEdit*>())
        EXPECT_FALSE(e->accessibleName().isEmpty()) << e->objectName().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*>{wizard.List_VARP_Eventi, wizard.List_VARP_Variabili,
                                                      wizard.CmbBox_ev_ferma_sto, wizard.count_nome_storico})
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    EXPECT_EQ(wizard.List_VARP_Eventi->columnWidth(0), 320);
    EXPECT_EQ(wizard.List_VARP_Eventi->palette().color(QPalette::Base), QColor(Qt::yellow));
    EXPECT_EQ(wizard.List_VARP_Variabili->palette().color(QPalette::Base), QColor(Qt::green));
    EXPECT_EQ(wizard.Edit_nome_storico->maxLength(), 40);
    // The buttons' panel: a tenth of the height; Cancel 2u from the left, Save 2u from the right.
    const int u = wizard.width() / 40;
    EXPECT_EQ(wizard.Butt_Escape->x(), 2 * u);
    EXPECT_EQ(wizard.Butt_Salva->geometry().right() + 1, wizard.width() - 2 * u);
    EXPECT_EQ(wizard.Butt_Succ->geometry().right() + 1 + 4 * u, wizard.Butt_Salva->x());
    EXPECT_EQ(wizard.Butt_Prec->geometry().right() + 1 + u, wizard.Butt_Succ->x());
}

} // namespace
} // namespace k32::test
