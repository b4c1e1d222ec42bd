#pragma once
// The main window is disabled while any window that needs it so is up (the
// message window, the operation windows, the password dialog, ...). Each such
// window holds the lock while it is up; the main window is enabled again only
// when no window holds it, so closing one window never enables the main
// window under another. Once the main window has closed for good, no window
// shows it again.
#include <QPointer>
#include <QWidget>

#include <set>

namespace k32 {

class MainWindowLock {
public:
    void SetWindow(QWidget* w) { window_ = w; }
    void Hold(const void* holder, bool hold)
    {
        if (hold)
            holders_.insert(holder);
        else
            holders_.erase(holder);
        if (window_)
            window_->setEnabled(holders_.empty());
    }
    bool Held() const { return !holders_.empty(); }
    void SetWindowClosed() { closed_ = true; }
    bool WindowClosed() const { return closed_; }

private:
    QPointer<QWidget> window_;
    std::set<const void*> holders_;
    bool closed_ = false;
};

} // namespace k32
