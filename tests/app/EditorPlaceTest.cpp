// Where the log project editor lands on a desktop: under a window manager
// (openbox on the test's own Xvfb) the editor opened from the main window's
// menu takes the main window's place, its frame where the main window's
// frame is and its content as large, wherever the main window stands: where
// the program puts it at start (the screen's top-left corner, which is also
// where the editor's window stands before it is first placed) and after the
// user moved it. The places are read from the window system, not from what
// the windows were told.
#include "app/ConfSto.h"
#include "app/WindowRig.h"
#include "common/XServer.h"
#include "common/XWindowWatch.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QWindow>

#include <optional>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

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

// The window is on the screen in the window manager's frame, and Qt has
// taken in where it stands (so no move of its own is on the way).
std::function<bool(const WindowPlace&)> Settled(const QWidget& window)
{
    return [&window](const WindowPlace& p) { return p.viewable && p.framed && window.geometry() == p.Content(); };
}

// What was seen last and what Qt holds, for a failure's message.
std::string Seen(const WindowWatch& watch, const QWidget& window)
{
    const QRect f = window.frameGeometry();
    const QRect g = window.geometry();
    return "last seen: " + (watch.last ? watch.last->Text() : std::string("nothing")) + "; Qt's frame " +
           Text(f.topLeft()) + " content " + Text(g.topLeft());
}

TEST(LogsEditorPlace, TheEditorsFrameTakesTheMainWindowsLeftAndTop)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X server: run it under xvfb-run";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    WindowManager wm;
    ASSERT_TRUE(wm.Start(display)) << wm.error;
    WindowWatch watch(display);
    ASSERT_TRUE(watch.Connected()) << "cannot connect to the X server " << display;

    struct Case {
        const char* name;
        std::optional<QPoint> mainFrame;  // where the user drags the main window's frame; none: not moved
    };
    // In this order: the editor's first showing from the main window's start
    // place, then later ones after the main window moved.
    const Case cases[] = {
        {"main window where the program puts it at start", std::nullopt},
        {"main window dragged to the top left corner", QPoint(0, 0)},
        {"main window at the top of the screen", QPoint(160, 0)},
        {"main window lower down", QPoint(240, 130)},
    };
    WindowRig rig("classic");
    PublicVariables varp(rig.messages);
    TForm_Conf_Sto editor(varp, rig.messages, rig.work.Path(), rig.window.get());
    editor.OnClosed = [&] { rig.W().LogsEditorClosed(); };
    rig.W().SetLogsEditor(&editor);
    TForm_Principale& w = rig.W();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(watch.WaitFor(w, Settled(w))) << "the main window was not framed by the window manager; "
                                                  << Seen(watch, w);
        if (c.mainFrame) {
            // Moved as a user drags it: its frame to the place. The content
            // is placed by the frame's extents as the window system holds
            // them; Qt may not have read them yet (then a move() would put
            // the content where the frame was asked).
            const WindowPlace framed = *watch.last;
            w.windowHandle()->setPosition(*c.mainFrame + QPoint(framed.contentLeft - framed.frameLeft,
                                                                framed.contentTop - framed.frameTop));
            const std::string target = Text(*c.mainFrame);
            ASSERT_TRUE(watch.WaitFor(w, [&](const WindowPlace& p) { return Settled(w)(p) && Corner(p) == target; }))
                << "the window manager did not put the main window there; " << Seen(watch, w);
        }
        const WindowPlace main = *watch.last;

        w.Storici1Click();  // "Logs Editor"
        ASSERT_TRUE(editor.isVisible());
        ASSERT_TRUE(watch.WaitFor(editor, Settled(editor)))
            << "the editor was not framed and placed by the window manager; " << Seen(watch, editor);
        const WindowPlace shown = *watch.last;
        EXPECT_EQ(Corner(shown), Corner(main)) << "the editor's frame";
        EXPECT_EQ(Size(shown), Size(main)) << "the editor's content";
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
