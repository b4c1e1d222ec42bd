// Closing the main window. While a window holds it disabled (an operation
// window, the message window, the password dialog) a close request does
// nothing: the link and the job go on. Otherwise closing runs the close
// handling once (restore command, port closed, settings written) and asks
// the program to end. "done" in an operation window never brings a closed
// main window back.
#include "app/Messaggio.h"
#include "app/WindowRig.h"
#include "common/CaseName.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

struct Holder {
    const char* what;
    std::function<void(WindowRig&)> show;
    std::function<void(WindowRig&)> release;
};

void PrintTo(const Holder& h, std::ostream* os)
{
    *os << h.what;
}

class CloseWhileHeld : public ::testing::TestWithParam<Holder> {};

TEST_P(CloseWhileHeld, DoesNothingAndTheLinkGoesOn_OnceReleasedItEndsTheProgram)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    const std::string settings = ReadWholeFile(rig.home / "Kastrel32.cfg");
    GetParam().show(rig);
    ASSERT_FALSE(w.isEnabled());

    EXPECT_FALSE(w.close()) << "the close request is refused";
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.Closed());
    EXPECT_EQ(rig.endRequests, 0);
    EXPECT_EQ(ReadWholeFile(rig.home / "Kastrel32.cfg"), settings) << "the settings are not written";
    EXPECT_EQ(rig.sim.RestoreCount(), 0u);
    ASSERT_TRUE(w.Core().Transport.Port()) << "the port stays open";
    const uint32_t sent = w.Core().Transport.RequestsSent();
    for (int i = 0; i < 500; ++i)
        rig.Tick();
    EXPECT_GT(w.Core().Transport.RequestsSent(), sent) << "the link goes on";

    GetParam().release(rig);
    ASSERT_TRUE(w.isEnabled());
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(w.Closed());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(rig.endRequests, 1);
    EXPECT_EQ(rig.sim.RestoreCount(), 1u) << "the restore command to every controller";
    EXPECT_FALSE(w.Core().Transport.Port());
    EXPECT_NE(ReadWholeFile(rig.home / "Kastrel32.cfg").find("COMM="), std::string::npos);

    // Closing again (or a signal meanwhile) runs nothing a second time.
    w.close();
    w.EndProgram();
    EXPECT_EQ(rig.sim.RestoreCount(), 1u);
}

void ShowOperation(OperationForm& f)
{
    f.Show();
}

void Finish(OperationForm& f)
{
    f.SetDone();
    f.Done_Btn->click();
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CloseWhileHeld,
    ::testing::Values(Holder{"upload window", [](WindowRig& r) { ShowOperation(*r.upload); },
                             [](WindowRig& r) { Finish(*r.upload); }},
                      Holder{"download window", [](WindowRig& r) { ShowOperation(*r.download); },
                             [](WindowRig& r) { Finish(*r.download); }},
                      Holder{"message window", [](WindowRig& r) { r.W().ShowNumberedMessage(90, ""); },
                             [](WindowRig& r) { r.W().Messages()->Button_Chiudi_Msg->click(); }},
                      Holder{"password dialog", [](WindowRig& r) { r.W().ShowPasswordDialog(); },
                             [](WindowRig& r) { r.W().HidePasswordDialog(); }}),
    NamedByWhat());

TEST(MainWindowClose, DuringAnUpload_TheUploadGoesOnToItsEnd)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    const Bytes image = Iup(20000, 7);
    rig.File("plant.iup", image);
    w.CheckBLB->setChecked(false);
    ASSERT_TRUE(w.QualeIUP->SelectName("plant.iup"));
    w.UploadButton->click();
    ASSERT_TRUE(rig.RunUntil([&] { return w.Core().Engine.TransferState == kTransferStep; }, 60000))
        << rig.MemoText();

    w.close();
    EXPECT_TRUE(w.isVisible());
    ASSERT_TRUE(rig.UploadEnds()) << rig.MemoText();
    EXPECT_EQ(rig.Memo().back(), " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ") << rig.MemoText();
    EXPECT_TRUE(rig.Flash(0x90000, 0x70000) == ExpectedImage(image, 0x70000, 0xFF, 0, 0, false));
    EXPECT_EQ(rig.endRequests, 0);
}

TEST(MainWindowClose, EndedWhileAnOperationWindowIsUp_DoneDoesNotShowItAgain)
{
    WindowRig rig("classic");
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(rig.Ready());
    rig.upload->Show();
    // A signal ends the program whatever window is up.
    w.EndProgram();
    EXPECT_TRUE(w.Closed());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(rig.sim.RestoreCount(), 1u);

    Finish(*rig.upload);
    EXPECT_FALSE(rig.upload->isVisible());
    EXPECT_FALSE(w.isVisible()) << "a closed main window stays closed";
}

} // namespace
} // namespace k32::test
