// The operation windows: the behaviour shared by the Qt windows and the
// headless one (what showing resets, where lines go, what the button does),
// run against both; then what only the Qt windows do (their look, the main
// window lock) and a screenshot of the upload window.
#include "common/BuildPaths.h"
#include "app/Mask_download.h"
#include "app/Mask_upload.h"
#include "app/Messaggio.h"
#include "app/Principale.h"
#include "common/RecordingMessageService.h"
#include "common/TempFolder.h"
#include "platform/PosixSerialPort.h"
#include "transfer/HeadlessOperationWindow.h"

#include <QDir>
#include <QHeaderView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace k32 {
namespace {

// Runs the operation-window contract against a headless window and the Qt forms by way of adapter
// structs. Each adapter builds a window of a given kind and reads back its memo lines and file-row
// count, so the typed tests never touch an implementation directly. ReportRecorder is handed to
// each window as its batch hooks; it records the report lines and restart notices it receives, and
// it is switched into batch mode by setting its flag. The Qt-only fixture and the main-window test
// then check what lies outside that contract: layout, the main-window lock and the wiring from the
// link.
class ReportRecorder final : public BatchHooks {
public:
    bool BatchMode() const override { return batch; }
    void StartBatchRun() override {}
    void AppendReportLine(const std::string& line) override { report.push_back(line); }
    void StopBatchTimer() override {}
    void EndBatchRun() override {}
    void SetRestartSeen() override { ++restartsSeen; }
    bool batch = false;
    std::vector<std::string> report;
    int restartsSeen = 0;
};

// Ignores the lock and the parent: a headless window has neither, and its memo and rows are public
// fields the test reads directly.
struct Headless {
    static std::unique_ptr<OperationWindow> Make(OperationKind kind, MainWindowLock&, QWidget*)
    {
        return std::make_unique<HeadlessOperationWindow>(kind);
    }
    // The static_cast holds only for windows made by Make above; any other OperationWindow here is
    // undefined behaviour.
    static std::vector<std::string> Memo(OperationWindow& w) { return static_cast<HeadlessOperationWindow&>(w).memo; }
    static size_t Rows(OperationWindow& w) { return static_cast<HeadlessOperationWindow&>(w).rows.size(); }
};

// Any kind other than Upload gets the download form.
struct QtWindows {
    static std::unique_ptr<OperationWindow> Make(OperationKind kind, MainWindowLock& lock, QWidget* mainWindow)
    {
        if (kind == OperationKind::Upload)
            return std::make_unique<TMask_Upload_Form>(lock, mainWindow);
        return std::make_unique<TMask_Download_Form>(lock, mainWindow);
    }
    static std::vector<std::string> Memo(OperationWindow& w)
    {
        // The dynamic_cast to a reference throws std::bad_cast rather than yielding null if the
        // window is not an OperationForm.
        const QString text = dynamic_cast<OperationForm&>(w).Operazioni_Memo->toPlainText();
        std::vector<std::string> lines;
        // QString::split on an empty text yields one empty element, so without this check a
        // cleared memo would read as {""} and not as the empty list the headless window gives.
        if (!text.isEmpty())
            for (const QString& l : text.split('\n'))
                lines.push_back(l.toStdString());
        return lines;
    }
    static size_t Rows(OperationWindow& w) { return dynamic_cast<OperationForm&>(w).File_List->rowCount(); }
};

template <typename Impl>
class OperationWindowBehaviour : public ::testing::Test {
protected:
    // The lock must know the main window before any operation window is made, because Make passes
    // both to the Qt constructors.
    void SetUp() override
    {
        lock.SetWindow(&mainWindow);
        mainWindow.show();
    }
    // Every callback only appends its own name to calls, so a test can compare the exact order in
    // which a click fires them.
    std::unique_ptr<OperationWindow> Make(OperationKind kind)
    {
        auto w = Impl::Make(kind, lock, &mainWindow);
        w->Batch = &batch;
        w->ReconnectLink = [this] { calls.push_back("ReconnectLink"); };
        w->CancelRemoteCall = [this] { calls.push_back("CancelRemoteCall"); };
        w->OnUploadCancelled = [this] { calls.push_back("OnUploadCancelled"); };
        return w;
    }
    QWidget mainWindow;
    MainWindowLock lock;
    ReportRecorder batch;
    std::vector<std::string> calls;
};

using Implementations = ::testing::Types<Headless, QtWindows>;
class ImplementationNames {
public:
    template <typename T>
    static std::string GetName(int)
    {
        // The index argument is ignored; the suffix alone tells the two instantiations apart in
        // test names.
        return std::is_same_v<T, Headless> ? "Headless" : "Qt";
    }
};
TYPED_TEST_SUITE(OperationWindowBehaviour, Implementations, ImplementationNames);

// Show on a hidden window clears the rows and memo and sets Running. For example, the bar set to
// 40 reads 0 after Show for an upload but stays 40 for a download.
TYPED_TEST(OperationWindowBehaviour, ShowEmptiesTheOperationAndTheUploadBarButNotTheDownloadBar)
{
    for (OperationKind kind : {OperationKind::Upload, OperationKind::Download}) {
        auto w = this->Make(kind);
        w->AddFileRow("/data/app.iup", "IUP", uint64_t{4096});
        w->AddLine(" >>> writing flash... ");
        w->SetBar(40);
        w->SetDone();
        w->Show();
        EXPECT_TRUE(w->Visible());
        EXPECT_EQ(TypeParam::Rows(*w), 0u);
        EXPECT_TRUE(TypeParam::Memo(*w).empty());
        EXPECT_EQ(w->Mode(), OperationMode::Running);
        EXPECT_EQ(w->Bar(), kind == OperationKind::Upload ? 0 : 40);

        // Shown again while it is up: nothing is reset.
        w->AddLine(" >>> erasing flash... ");
        // The window is still visible here, so this Show changes nothing and the memo keeps only
        // the line added after the first Show.
        w->Show();
        EXPECT_EQ(TypeParam::Memo(*w), std::vector<std::string>{" >>> erasing flash... "});
    }
}

// calls is the exact order of callbacks one cancel must fire; line is the abort line it must
// append.
struct CancelCase {
    OperationKind kind;
    std::vector<std::string> calls;
    const char* line;
};

// In Running mode the button cancels. An upload fires CancelRemoteCall, then ReconnectLink, then
// OnUploadCancelled, while a download only reconnects. Both write their abort line and end in
// Ended mode.
TYPED_TEST(OperationWindowBehaviour, CancelRestartsTheLinkWritesTheAbortAndADoneHides)
{
    const CancelCase cases[] = {
        {OperationKind::Upload,
         {"CancelRemoteCall", "ReconnectLink", "OnUploadCancelled"},
         " ### UPLOAD ABORTED BY USER ###"},
        {OperationKind::Download, {"ReconnectLink"}, " ### DOWNLOAD ABORTED BY USER ###"},
    };
    for (const CancelCase& c : cases) {
        this->calls.clear();
        auto w = this->Make(c.kind);
        w->Show();
        w->AddLine(" >>> writing flash... ");
        w->Done_BtnClick();
        EXPECT_EQ(this->calls, c.calls);
        EXPECT_EQ(TypeParam::Memo(*w), (std::vector<std::string>{" >>> writing flash... ", c.line}));
        EXPECT_EQ(w->Line(), c.line);
        EXPECT_EQ(w->Mode(), OperationMode::Ended);
        EXPECT_TRUE(w->Visible()) << "the window stays up to be read";
        EXPECT_TRUE(this->batch.report.empty()) << "no batch run, no report";

        // The mode is now Ended, so this click only hides the window and fires no callback.
        w->Done_BtnClick();
        EXPECT_FALSE(w->Visible());
        EXPECT_EQ(this->calls.size(), c.calls.size()) << "done does not cancel again";
    }
}

// With the recorder in batch mode, Show leaves the window hidden. AddLine sends its line to both
// the memo and the report, while AddWindowLine writes to the memo only.
TYPED_TEST(OperationWindowBehaviour, InABatchRunTheWindowStaysHiddenAndLinesReachTheReport)
{
    this->batch.batch = true;
    auto w = this->Make(OperationKind::Upload);
    w->Show();
    EXPECT_FALSE(w->Visible());
    w->AddLine(" >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ");
    // Lines that their writer reports itself reach the window only.
    w->AddWindowLine(" ### OFF LINE : UPLOAD ABORTED ###");
    // Puts the window in Running mode so the click below is handled as a cancel and appends the
    // abort line.
    w->SetMode(OperationMode::Running);
    w->Done_BtnClick();
    EXPECT_EQ(this->batch.report, (std::vector<std::string>{" >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ",
                                                            " ### UPLOAD ABORTED BY USER ###"}));
    // Three memo lines: the AddLine line, the window-only line and the abort line; the report
    // lacks the middle one.
    EXPECT_EQ(TypeParam::Memo(*w).size(), 3u);
}

// Numeric sizes and sizes given as digit text are both counted: IUP gives 1000 + 24 = 1024 and BLB
// gives 500. The text "4KB" adds nothing to DEV, and a type with no rows sums to 0.
TYPED_TEST(OperationWindowBehaviour, SizesAreSummedByType)
{
    auto w = this->Make(OperationKind::Upload);
    w->AddFileRow("/data/a.iup", "IUP", uint64_t{1000});
    w->AddFileRow("/data/b.iup", "IUP", uint64_t{24});
    w->AddFileRow("/data/c.blb", "BLB", "500");
    w->AddFileRow("/data/p.dev", "DEV", "4KB");
    EXPECT_EQ(w->SumSizeOfType("IUP"), 1024u);
    EXPECT_EQ(w->SumSizeOfType("BLB"), 500u);
    EXPECT_EQ(w->SumSizeOfType("DEV"), 0u);
    EXPECT_EQ(w->SumSizeOfType("BIOS"), 0u);
}

// A new range resets a bar outside it: 80 becomes 0 under 0..10. A later SetBar(11) is ignored. 7
// lies inside 0..100, so it is kept.
TYPED_TEST(OperationWindowBehaviour, ANewRangeResetsABarOutsideIt)
{
    auto w = this->Make(OperationKind::Download);
    w->SetBar(80);
    w->SetRange(0, 10);
    EXPECT_EQ(w->Bar(), 0);
    w->SetBar(11);
    EXPECT_EQ(w->Bar(), 0) << "a position outside the range is not taken";
    w->SetBar(7);
    w->SetRange(0, 100);
    EXPECT_EQ(w->Bar(), 7);
}

// --- The Qt windows only ---

class OperationForms : public ::testing::Test {
protected:
    // Members are built in declaration order, so mainWindow and lock exist before the two forms
    // that take them.
    void SetUp() override
    {
        lock.SetWindow(&mainWindow);
        mainWindow.show();
    }
    QWidget mainWindow;
    MainWindowLock lock;
    TMask_Upload_Form upload{lock, &mainWindow};
    TMask_Download_Form download{lock, &mainWindow};
};

TEST_F(OperationForms, LookAsTheOperatorKnowsThem)
{
    EXPECT_EQ(upload.windowTitle(), "Upload in progress...");
    EXPECT_EQ(download.windowTitle(), "Download in progress...");
    // Both forms are handled through their shared OperationForm base so the same checks run on
    // each.
    for (OperationForm* w : {static_cast<OperationForm*>(&upload), static_cast<OperationForm*>(&download)}) {
        EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "fixed size";
        // None of the title-bar controls may be present: close, minimize, maximize or the system
        // menu.
        EXPECT_FALSE(w->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint));
        EXPECT_EQ(w->File_List->columnCount(), 3);
        QStringList headers;
        for (int c = 0; c < 3; ++c)
            headers << w->File_List->horizontalHeaderItem(c)->text();
        EXPECT_EQ(headers, (QStringList{"File Path", "Type", "Size"}));
        EXPECT_TRUE(w->File_List->showGrid());
        EXPECT_TRUE(w->Operazioni_Memo->isReadOnly());
        EXPECT_EQ(w->Operazioni_Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(w->Operazioni_Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(w->Operazione_Bar->minimum(), 0);
        EXPECT_EQ(w->Operazione_Bar->maximum(), 100);
        w->Show();
        EXPECT_EQ(w->Done_Btn->text(), "cancel");
        w->SetDone();
        EXPECT_EQ(w->Done_Btn->text(), "done");
    }
    // The download form is strictly larger than the upload form in both width and height.
    EXPECT_GT(download.width(), upload.width());
    EXPECT_GT(download.height(), upload.height());
}

TEST_F(OperationForms, HoldTheMainWindowWhileUpAndGiveItBackOnDone)
{
    // The main window is hidden first so that the final check shows that Done brings it back.
    mainWindow.hide();
    upload.Show();
    EXPECT_FALSE(mainWindow.isEnabled());
    EXPECT_TRUE(upload.isEnabled());
    // The window manager cannot close it: the button is the only way.
    upload.close();
    EXPECT_TRUE(upload.isVisible());

    // The first click cancels (the form is Running after Show), so the form and the lock both stay
    // up.
    QTest::mouseClick(upload.Done_Btn, Qt::LeftButton);  // cancel
    EXPECT_TRUE(upload.isVisible());
    EXPECT_FALSE(mainWindow.isEnabled());
    QTest::mouseClick(upload.Done_Btn, Qt::LeftButton);  // done
    EXPECT_FALSE(upload.isVisible());
    EXPECT_TRUE(mainWindow.isEnabled());
    EXPECT_TRUE(mainWindow.isVisible()) << "done shows the main window";
}

// The main window stays disabled until both the upload form and the message window have let go of
// it, whichever closes first.
TEST_F(OperationForms, TheMainWindowComesBackOnlyWhenTheLastWindowHoldingItCloses)
{
    TForm_Messaggi message(lock);
    upload.Show();
    message.Mostra_Messaggio(90);
    QTest::mouseClick(message.Button_Chiudi_Msg, Qt::LeftButton);
    EXPECT_FALSE(mainWindow.isEnabled()) << "the upload window is still up";
    // SetDone makes the next click hide the form instead of cancelling.
    upload.SetDone();
    QTest::mouseClick(upload.Done_Btn, Qt::LeftButton);
    EXPECT_TRUE(mainWindow.isEnabled());

    // The other way round: the operation ends first, the message stays.
    download.Show();
    message.Mostra_Messaggio(101);
    download.SetDone();
    QTest::mouseClick(download.Done_Btn, Qt::LeftButton);
    EXPECT_FALSE(mainWindow.isEnabled()) << "the message is still up";
    QTest::mouseClick(message.Button_Chiudi_Msg, Qt::LeftButton);
    EXPECT_TRUE(mainWindow.isEnabled());
}

// Fills the form with sample rows and lines, then grabs it as an image. The image goes to a
// screenshots folder next to the build's binary folder, and the cleaned path is printed.
TEST_F(OperationForms, ScreenshotOfTheUploadWindow)
{
    upload.Show();
    upload.AddFileRow("/home/op/plant/PLANT_A.IUP", "IUP", uint64_t{48213});
    upload.AddFileRow("/home/op/plant/CONTROL.BLB", "BLB", uint64_t{131072});
    // The leading empty string puts a blank first line in the memo.
    for (const char* line : {"", " >>> checked file : /home/op/plant/TEMP.iup", " >>> erasing flash... ", " >>> OK <<< ",
                             " >>> writing flash... "})
        upload.AddLine(line);
    upload.SetBar(37);
    const QString folder = QString(k32::test::BuildBinDir()) + "/../screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/upload-window.png";
    ASSERT_TRUE(upload.grab().save(file)) << file.toStdString();
    std::printf("screenshot: %s\n", QDir::cleanPath(file).toStdString().c_str());
}


// The main window's part: the controller link writes to the upload window
// through it, and its reset timer tells the batch run.
TEST(MainWindowWiring, TheLinksUploadLinesGoThroughTheUploadWindowAndAreReportedOnce)
{
    test::TempFolder home;
    SimulatedTickClock clock;
    PosixPortProvider ports(home.Path());
    RecordingMessageService messages;
    ReportRecorder batch;
    batch.batch = true;
    AppServices services;
    services.clock = &clock;
    services.ports = &ports;
    services.messages = &messages;
    services.batch = &batch;
    services.programFolder = home.Path();
    services.executableFolder = k32::test::BuildBinDir();
    // The main window is built only from the services above: a simulated clock, the port provider
    // rooted in the temporary folder, the recording message service and the batch recorder.
    TForm_Principale main(services);
    HeadlessOperationWindow upload(OperationKind::Upload), download(OperationKind::Download);
    upload.Batch = download.Batch = &batch;
    // Hands the main window the two headless windows, so the test can read its upload output from
    // the memo fields.
    main.SetSharedWindows(nullptr, &upload, &download);

    LinkView& view = main;
    EXPECT_FALSE(view.UploadWindowVisible());
    // The visibility that the main window reports is read straight from the headless window's
    // visible field.
    upload.visible = true;
    EXPECT_TRUE(view.UploadWindowVisible());
    // The line reaches the memo and Line() but not the report, even though batch mode is on.
    view.AddUploadLine(" RETRYING... ");
    EXPECT_EQ(upload.memo, std::vector<std::string>{" RETRYING... "});
    EXPECT_EQ(upload.Line(), " RETRYING... ");
    EXPECT_TRUE(batch.report.empty()) << "the link reports its lines itself";
    view.SetUploadDone();
    EXPECT_EQ(upload.Mode(), OperationMode::Ended);

    // One reset-timer tick tells the batch hooks once that a restart was seen.
    main.TmrResetTimer();
    EXPECT_EQ(batch.restartsSeen, 1);
}

} // namespace
} // namespace k32
