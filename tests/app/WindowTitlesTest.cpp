// Every window's title as the X window system shows it (_NET_WM_NAME, read
// with xprop), with the application set up as the program sets it up: the
// caption exactly, nothing appended. Runs on an X server of its own (Xvfb,
// see CMakeLists.txt); elsewhere it fails with a message.
#include "app/Application.h"
#include "app/Macchina_Velto_KS.h"
#include "app/Messaggio.h"
#include "app/Richiesta_Psw.h"
#include "app/WindowRig.h"
#include "common/XServer.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

TEST(WindowTitles, EveryWindowShowsItsCaptionExactly)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X server: run it under xvfb-run";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    SetUpApplication();

    WindowRig rig("classic");
    AppServices veltoServices = rig.services;
    veltoServices.veltoEdition = true;
    TForm_Principale velto(veltoServices);
    velto.TmrComunica->stop();
    TForm_Macchina_Velto_KS batchWindow(rig.batch);
    const std::pair<QWidget*, const char*> windows[] = {
        {rig.window.get(), "Kastrel32  -  Rel. 3.37"},
        {&velto, "Kastrel32  -  Rel. 3.37 - VELTO only -"},
        {rig.W().Messages(), "  ATTENTION !!"},
        {&rig.flash, "In Which Flash?"},
        {rig.upload.get(), "Upload in progress..."},
        {rig.download.get(), "Download in progress..."},
        {&batchWindow, "Velto_KS"},
        {rig.W().PasswordDialog(), "Kastrel32"},
    };
    for (const auto& [window, title] : windows) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << title;
        const std::optional<std::string> shown = WindowTextProperty(display, window->winId(), "_NET_WM_NAME");
        ASSERT_TRUE(shown) << "xprop (Debian package x11-utils) is needed";
        EXPECT_EQ(*shown, title);
        window->hide();
    }
}

} // namespace
} // namespace k32::test
