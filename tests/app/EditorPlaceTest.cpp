// Where the log project editor lands on a desktop: under a window manager
// (openbox on the test's own Xvfb) the editor opened from the main window's
// menu takes the main window's place, its frame where the main window's
// frame was and its content as large, so its menu bar stays on the screen
// even when the main window stands at the top. The places are read from the
// window system, not from what the windows were told.
#include "app/ConfSto.h"
#include "app/WindowRig.h"
#include "common/XServer.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <iostream>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

// The window's place once the window manager has framed it and it has stopped
// moving; nothing when that does not happen within 30 s. The bound is wide:
// each look runs xwininfo and xprop, and on a loaded machine openbox may take
// seconds to frame a window.
std::optional<WindowPlace> SettledPlace(const std::string& display, QWidget& window)
{
    std::optional<WindowPlace> last;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        QTest::qWait(50);
        const std::optional<WindowPlace> now = ReadWindowPlace(display, window.winId());
        if (now && now->viewable && now->framed && last && *now == *last)
            return now;
        last = now;
    }
    // What was seen last, for the failure's message.
    std::cerr << "last seen: " << (last ? "frame " + std::to_string(last->frameLeft) + "," +
                                              std::to_string(last->frameTop) + " viewable " +
                                              std::to_string(last->viewable) + " framed " +
                                              std::to_string(last->framed)
                                        : std::string("nothing"))
              << "; Qt's frame " << window.frameGeometry().x() << "," << window.frameGeometry().y()
              << " content " << window.geometry().x() << "," << window.geometry().y() << "\n";
    return std::nullopt;
}

std::string Text(QPoint p)
{
    return std::to_string(p.x()) + "," + std::to_string(p.y());
}
std::string Corner(const WindowPlace& p)
{
    return Text(QPoint(p.frameLeft, p.frameTop));
}
std::string Size(const WindowPlace& p)
{
    return std::to_string(p.width) + "x" + std::to_string(p.height);
}

TEST(LogsEditorPlace, TheEditorsFrameTakesTheMainWindowsLeftAndTop)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X server: run it under xvfb-run";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    WindowManager wm;
    ASSERT_TRUE(wm.Start(display)) << wm.error;

    struct Case {
        const char* name;
        QPoint mainFrame;
    };
    const Case cases[] = {
        {"main window at the top left corner", {0, 0}},
        {"main window at the top of the screen", {160, 0}},
        {"main window lower down", {240, 130}},
    };
    WindowRig rig("classic");
    PublicVariables varp(rig.messages);
    TForm_Conf_Sto editor(varp, rig.messages, rig.work.Path(), rig.window.get());
    editor.OnClosed = [&] { rig.W().LogsEditorClosed(); };
    rig.W().SetLogsEditor(&editor);
    TForm_Principale& w = rig.W();
    // The first showing of the editor, then later ones after the main window moved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moved once it has its frame, as a user drags it: its frame to the
        // corner. The content is placed by the frame's extents as the window
        // system holds them; Qt may not have read them yet (then a move()
        // would put the content where the frame was asked).
        const std::optional<WindowPlace> framed = SettledPlace(display, w);
        ASSERT_TRUE(framed) << "the main window was not framed by the window manager";
        w.windowHandle()->setPosition(c.mainFrame + QPoint(framed->contentLeft - framed->frameLeft,
                                                           framed->contentTop - framed->frameTop));
        const std::optional<WindowPlace> main = SettledPlace(display, w);
        ASSERT_TRUE(main) << "the main window was not placed by the window manager";
        ASSERT_EQ(Corner(*main), Text(c.mainFrame)) << "the window manager moved the main window";

        w.Storici1Click();  // "Logs Editor"
        ASSERT_TRUE(editor.isVisible());
        const std::optional<WindowPlace> shown = SettledPlace(display, editor);
        ASSERT_TRUE(shown) << "the editor was not framed and placed by the window manager";
        EXPECT_EQ(Corner(*shown), Corner(*main)) << "the editor's frame";
        EXPECT_EQ(Size(*shown), Size(*main)) << "the editor's content";
        const QPoint menu = editor.menuBar()->mapToGlobal(QPoint(0, 0));
        EXPECT_GE(menu.y(), 0) << "the editor's menu bar is above the screen";
        // "Close Editor": the main window comes back.
        editor.Mnu_Conf_Sto_ESCI->trigger();
        ASSERT_FALSE(editor.isVisible());
        ASSERT_TRUE(w.isVisible());
    }
}

} // namespace
} // namespace k32::test
