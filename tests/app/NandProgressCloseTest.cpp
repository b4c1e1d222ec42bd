// The NAND progress window on a desktop (openbox on the test's own Xvfb):
// it asks the window manager for minimise and maximise boxes and no close,
// and a close the window manager offers all the same (openbox keeps its close
// box and Alt+F4 whatever the window asks; a taskbar sends _NET_CLOSE_WINDOW)
// does what the window's button does in its present mode: it cancels a
// running transfer, and hides the window when the button would.
#include "app/UploadNand.h"
#include "app/WindowRig.h"
#include "common/XServer.h"

#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace k32::test {
namespace {

// The _MOTIF_WM_HINTS bits the window manager reads.
constexpr uint32_t kMwmHintsFunctions = 1u << 0;
constexpr uint32_t kMwmFuncAll = 1u << 0;
constexpr uint32_t kMwmFuncMinimize = 1u << 3;
constexpr uint32_t kMwmFuncMaximize = 1u << 4;
constexpr uint32_t kMwmFuncClose = 1u << 5;

// The window's _MOTIF_WM_HINTS (flags, functions, decorations, ...) as xprop
// prints them; nothing when it has none.
std::optional<std::vector<uint32_t>> MotifHints(const std::string& display, unsigned long window)
{
    const std::optional<std::string> out =
        CommandOutput("DISPLAY=" + display + " xprop -id " + std::to_string(window) + " _MOTIF_WM_HINTS");
    if (!out)
        return std::nullopt;
    const size_t eq = out->find(" = ");
    if (eq == std::string::npos)
        return std::nullopt;
    std::vector<uint32_t> values;
    std::istringstream in(out->substr(eq + 3));
    for (std::string v; std::getline(in, v, ',');)
        values.push_back(static_cast<uint32_t>(std::stoul(v, nullptr, 16)));
    return values;
}

// Asks to close a window as another X client would: WM_DELETE_WINDOW sent to
// the window itself, or _NET_CLOSE_WINDOW sent to the window manager (as a
// taskbar does), which then asks the window.
class CloseRequester {
public:
    explicit CloseRequester(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~CloseRequester() { xcb_disconnect(c_); }
    bool Connected() const { return xcb_connection_has_error(c_) == 0; }

    void DeleteWindow(xcb_window_t window)
    {
        Send(window, window, Atom("WM_PROTOCOLS"), {Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME}, XCB_EVENT_MASK_NO_EVENT);
    }
    void NetCloseWindow(xcb_window_t window)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Source 2: a pager or taskbar, acting for the user.
        Send(root, window, Atom("_NET_CLOSE_WINDOW"), {XCB_CURRENT_TIME, 2},
             XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(xcb_intern_atom_reply(c_, cookie, nullptr),
                                                                       &free);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    void Send(xcb_window_t to, xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data,
              uint32_t mask)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = type;
        std::copy(data.begin(), data.end(), e.data.data32);
        xcb_send_event(c_, 0, to, mask, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
};

TEST(NandProgressWindow, AsksForNoCloseAndAWindowManagerCloseDoesWhatItsButtonDoes)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X server: run it under xvfb-run";
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display);
    WindowManager wm;
    ASSERT_TRUE(wm.Start(display)) << wm.error;
    CloseRequester requester(display);
    ASSERT_TRUE(requester.Connected()) << "cannot connect to " << display;

    enum class Mode { Downloading, Uploading, Refused, Aborted };
    enum class Via { DeleteWindow, WindowManager };
    const struct {
        const char* name;
        Mode mode;
        Via via;
        std::string status;  // the status line after the close
        bool shown;          // the window still up
    } cases[] = {
        {"download running, window closed", Mode::Downloading, Via::DeleteWindow, " Download Aborted  ", true},
        {"download running, closed from the taskbar", Mode::Downloading, Via::WindowManager, " Download Aborted  ", true},
        {"upload running, window closed", Mode::Uploading, Via::DeleteWindow, " Upload Aborted : ", true},
        {"upload refused, window closed", Mode::Refused, Via::DeleteWindow, "Not enough space", false},
        {"transfer aborted, closed from the taskbar", Mode::Aborted, Via::WindowManager, " Download Aborted  ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig("nand");
        TForm_Principale& w = rig.W();
        NandSession& session = w.Nand().Session;
        TUpl_Nand& progress = *w.Upl_Nand;
        switch (c.mode) {
        case Mode::Downloading:
        case Mode::Aborted:
            session.NandTransferRunning = true;
            session.ShowNandProgress(kNandDownloadMode);
            if (c.mode == Mode::Aborted)
                progress.NandOkBtn->click();
            break;
        case Mode::Uploading:
            session.NandTransferRunning = true;
            session.ShowNandProgress(kNandUploadMode);
            break;
        case Mode::Refused:
            session.RefuseUpload("Not enough space");
            break;
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
        // Until its button is pressed once the progress window holds the main window.
        ASSERT_EQ(w.isEnabled(), c.mode == Mode::Aborted);
        const QString button = progress.NandOkBtn->text();

        const std::optional<std::vector<uint32_t>> hints = MotifHints(display, progress.winId());
        ASSERT_TRUE(hints && hints->size() >= 3) << "xprop (Debian package x11-utils) is needed";
        EXPECT_TRUE((*hints)[0] & kMwmHintsFunctions);
        EXPECT_FALSE((*hints)[1] & kMwmFuncAll);
        EXPECT_FALSE((*hints)[1] & kMwmFuncClose);
        EXPECT_TRUE((*hints)[1] & kMwmFuncMinimize);
        EXPECT_TRUE((*hints)[1] & kMwmFuncMaximize);

        if (c.via == Via::DeleteWindow)
            requester.DeleteWindow(static_cast<xcb_window_t>(progress.winId()));
        else
            requester.NetCloseWindow(static_cast<xcb_window_t>(progress.winId()));
        const bool cancelled = button == "Cancel";
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return cancelled ? progress.NandOkBtn->text() == "Close this window" : !progress.isVisible();
        }, 10000)) << "the close did nothing";
        EXPECT_EQ(progress.UplNandLabel->text().toStdString(), c.status);
        EXPECT_EQ(progress.isVisible(), c.shown);
        EXPECT_TRUE(w.isEnabled());
        // A transfer, once cancelled, stays cancelled; a refused one never ran.
        EXPECT_EQ(session.NandDownloadCancel, c.mode != Mode::Refused);
        EXPECT_EQ(session.NandUploadCancel, c.mode != Mode::Refused);
        EXPECT_FALSE(session.NandTransferRunning);
    }
}

} // namespace
} // namespace k32::test
