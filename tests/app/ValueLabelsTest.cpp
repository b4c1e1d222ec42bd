// Labels that show a value, as assistive technology reads them (offscreen):
// the log project editor's occupancy percentage, the log wizard's
// characters-left figure and the NAND progress window's percentage and
// speed. A label's accessible name is what it shows, with the caption that
// says what the value is where the value alone does not; it follows the
// value at every change.
#include "app/ConfSto.h"
#include "app/EditStorico.h"
#include "app/UploadNand.h"
#include "common/AccessibleText.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "logs/LogTestData.h"

#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace k32::test {
namespace {

// The windows with those labels, as a user finds them.
struct Windows {
    // Fills dir with the log fixture files before any window exists, so the later open and new
    // commands find six.pvt and DEMO_1MB.LCT there. It then routes the editor's wizard request to
    // the wizard, passing mode and row on unchanged.
    Windows()
    {
        logtest::WriteLogFixtureFiles(dir.Path());
        editor.OnWizard = [this](int mode, int row) { wizard.ShowWizard(mode, row); };
        editor.show();
    }
    void OpenProject()
    {
        // The recording message service hands back these paths when the editor asks for files.
        // They must be set before the menu action is triggered, because the open command reads
        // them while it runs.
        messages.files = {(dir / "six.pvt").string(), (dir / "DEMO_1MB.LCT").string()};
        editor.Mnu_Conf_Sto_APRI_STPJ->trigger();
    }
    // A new 1 MB project and the wizard for its first log, on event.
    void NewLog()
    {
        messages.files = {(dir / "six.pvt").string()};
        editor.Mnu_Conf_Sto_NUOVO_1MB->trigger();
        // Clicking the group's first radio button is the event that brings up the wizard for the
        // first log. Before it, the characters-left label has not been set for this log.
        wizard.RdGrp_tipo_sto->findChildren<QRadioButton*>().at(0)->click();
    }
    void TypeName(const QString& text)
    {
        // Selecting everything first makes each call replace the name rather than append to it. An
        // empty text cannot be typed, so the selection is deleted instead, which gives the "the
        // name emptied" step its 40 characters left.
        wizard.Edit_nome_storico->selectAll();
        if (text.isEmpty())
            wizard.Edit_nome_storico->del();
        else
            QTest::keyClicks(wizard.Edit_nome_storico, text);
    }
    void Progress(const char* percent, const char* speed)
    {
        // Each call builds a fresh state and applies it whole. percent and speed pass through with
        // their spaces, because the steps compare the label text exactly, spaces included.
        NandProgress p;
        p.visible = true;
        p.status = " Uploading in progress...";
        p.percent = percent;
        p.speed = speed;
        p.button = "Cancel";
        progress.Apply(p);
    }

    // Members are built in declaration order: messages before varp, varp before editor, and editor
    // before wizard, which takes editor.Model(). Reordering these fields would hand a constructor
    // an object not yet built.
    TempFolder dir;
    TempFolder work;
    RecordingMessageService messages;
    PublicVariables varp{messages};
    TForm_Conf_Sto editor{varp, messages, work.Path(), nullptr};
    TForm_Edit_Storico wizard{editor.Model(), &editor};
    TUpl_Nand progress;
};

// Each case follows one label through steps that change its value. Example: the percent label
// shows " Percent Completed : 42 % " and is named "Percent Completed : 42 %", trimmed. When it
// shows only " ", the name falls back to the caption "Percent completed".
TEST(ValueLabels, TheAccessibleNameHoldsTheValueShownAndFollowsIt)
{
    struct Step {
        const char* what;
        std::function<void(Windows&)> act;
        const char* shown;       // the label's text
        const char* accessible;  // its accessible name
    };
    struct Case {
        const char* name;
        std::function<QLabel*(Windows&)> label;
        std::vector<Step> steps;
    };
    // A step that does nothing, so a case's first step checks the label as the window starts.
    const auto none = [](Windows&) {};
    const Case cases[] = {
        {"log project editor: occupancy percentage",
         [](Windows& w) { return w.editor.Lbl_perc_occup_flash_STPJ; },
         {{"no project", none, "0 %", "Occupied memory: 0 %"},
          {"a project opened", [](Windows& w) { w.OpenProject(); }, "28%", "Occupied memory: 28%"},
          {"a log deleted", [](Windows& w) { w.editor.Button_elimina_STO->click(); }, "14%",
           "Occupied memory: 14%"}}},
        {"log wizard: characters left of the name",
         [](Windows& w) { return w.wizard.count_nome_storico; },
         {{"no name yet", [](Windows& w) { w.NewLog(); }, "40", "Characters left: 40"},
          {"BOILER", [](Windows& w) { w.TypeName("BOILER"); }, "34", "Characters left: 34"},
          {"forty characters", [](Windows& w) { w.TypeName("A NAME OF EXACTLY FORTY CHARACTERS......"); }, "0",
           "Characters left: 0"},
          {"the name emptied", [](Windows& w) { w.TypeName(""); }, "40", "Characters left: 40"}}},
        {"NAND progress window: percentage",
         [](Windows& w) { return w.progress.PercentLabel; },
         {{"not shown yet", none, "", "Percent completed"},
          {"an upload at 42 %", [](Windows& w) { w.Progress(" Percent Completed : 42 % ", " at 11.52 KB/s "); },
           " Percent Completed : 42 % ", "Percent Completed : 42 %"},
          {"the next block", [](Windows& w) { w.Progress(" Percent Completed : 43 % ", " at 11.60 KB/s "); },
           " Percent Completed : 43 % ", "Percent Completed : 43 %"},
          {"the upload aborted",
           [](Windows& w) { w.Progress(" Please Delete this File from Nand Flash", ""); },
           " Please Delete this File from Nand Flash", "Please Delete this File from Nand Flash"},
          {"an upload refused", [](Windows& w) { w.Progress(" ", " "); }, " ", "Percent completed"}}},
        {"NAND progress window: speed",
         [](Windows& w) { return w.progress.SpeedLabel; },
         {{"not shown yet", none, "", "Speed"},
          {"an upload at 11.52 KB/s", [](Windows& w) { w.Progress(" Percent Completed : 42 % ", " at 11.52 KB/s "); },
           " at 11.52 KB/s ", "Speed: at 11.52 KB/s"},
          {"the next block", [](Windows& w) { w.Progress(" Percent Completed : 43 % ", " at 11.60 KB/s "); },
           " at 11.60 KB/s ", "Speed: at 11.60 KB/s"},
          {"the upload aborted", [](Windows& w) { w.Progress(" Please Delete this File from Nand Flash", ""); },
           "", "Speed"}}},
    };
    // Each case gets its own Windows, so one case's project, name or upload state never reaches
    // another's label.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Windows w;
        QLabel* label = c.label(w);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.what);
            s.act(w);
            // ASSERT stops the case when the shown text is already wrong, since the accessible
            // name would then be checked against the wrong value. The name check uses EXPECT so
            // later steps still run.
            ASSERT_EQ(label->text().toStdString(), s.shown);
            EXPECT_EQ(ReadAccessible(label).name, s.accessible);
        }
    }
}

} // namespace
} // namespace k32::test
