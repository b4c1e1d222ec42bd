#pragma once
// Where a top-level window stands as the X window system holds it, and waits
// for a condition on that place that are woken by events, never by pauses: a
// connection of the test's own listens to the window (mapped, unmapped,
// configured, reparented into the window manager's frame, a property such as
// the frame extents set), and Qt's own handling of the window (its moves,
// resizes, showing and hiding) wakes the wait as well, so the condition is
// looked at again whenever either side may have changed.
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace k32::test {

// A top-level window's place: its frame's top-left corner (the window
// manager's decoration included, from _NET_FRAME_EXTENTS) and its content.
struct WindowPlace {
    int frameLeft = 0;
    int frameTop = 0;
    int contentLeft = 0;
    int contentTop = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    bool framed = false;  // the window manager gave its frame extents
    bool operator==(const WindowPlace&) const = default;
    QRect Content() const { return {contentLeft, contentTop, width, height}; }
    std::string Text() const
    {
        return "frame " + std::to_string(frameLeft) + "," + std::to_string(frameTop) + " content " +
               std::to_string(contentLeft) + "," + std::to_string(contentTop) + " " + std::to_string(width) + "x" +
               std::to_string(height) + (viewable ? " viewable" : " not viewable") +
               (framed ? " framed" : " not framed");
    }
};

class WindowWatch : public QObject {
public:
    explicit WindowWatch(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (!Connected())
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const char name[] = "_NET_FRAME_EXTENTS";
        Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr));
        extents_ = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    ~WindowWatch() override { xcb_disconnect(c_); }
    bool Connected() const { return xcb_connection_has_error(c_) == 0; }

    // The window's place now; nothing when the window system does not know it.
    std::optional<WindowPlace> Place(xcb_window_t window)
    {
        const auto attributesCookie = xcb_get_window_attributes(c_, window);
        const auto geometryCookie = xcb_get_geometry(c_, window);
        const auto translateCookie = xcb_translate_coordinates(c_, window, root_, 0, 0);
        const auto extentsCookie = xcb_get_property(c_, 0, window, extents_, XCB_ATOM_CARDINAL, 0, 4);
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c_, attributesCookie, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, geometryCookie, nullptr));
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(c_, translateCookie, nullptr));
        Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c_, extentsCookie, nullptr));
        if (!attributes || !geometry || !at)
            return std::nullopt;
        WindowPlace p;
        p.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        p.contentLeft = at->dst_x;
        p.contentTop = at->dst_y;
        p.width = geometry->width;
        p.height = geometry->height;
        p.frameLeft = p.contentLeft;
        p.frameTop = p.contentTop;
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) == 16) {
            // left, right, top, bottom
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
            p.framed = true;
            p.frameLeft -= static_cast<int>(v[0]);
            p.frameTop -= static_cast<int>(v[2]);
        }
        return p;
    }

    // Waits until done holds for the window's place, at most limit; the
    // place seen last stays in `last` (for the next step, or a failure's
    // message).
    bool WaitFor(QWidget& window, const std::function<bool(const WindowPlace&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        const auto id = static_cast<xcb_window_t>(window.winId());
        // Selected before the first look, so that no later change goes unseen.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, id, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
        QEventLoop loop;
        bool met = false;
        look_ = [&] {
            Drain();
            // Events read while the place was asked for may stand for a
            // change after the replies: look again until none came.
            do
                last = Place(id);
            while (DrainQueued());
            if (last && done(*last)) {
                met = true;
                loop.quit();
            }
        };
        QSocketNotifier notifier(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, &loop, [this] { look_(); });
        window.installEventFilter(this);
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        look_();
        if (!met)
            loop.exec();
        window.removeEventFilter(this);
        look_ = nullptr;
        return met;
    }

    std::optional<WindowPlace> last;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (look_)
                look_();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    // A reply of libxcb, freed with free().
    template <typename T>
    struct Reply : std::unique_ptr<T, void (*)(void*)> {
        explicit Reply(T* p) : std::unique_ptr<T, void (*)(void*)>(p, &std::free) {}
    };

    void Drain()
    {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_))
            std::free(e);
    }
    bool DrainQueued()
    {
        bool any = false;
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
            std::free(e);
            any = true;
        }
        return any;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t extents_ = XCB_ATOM_NONE;
    std::function<void()> look_;
};

} // namespace k32::test
