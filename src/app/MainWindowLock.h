#pragma once
// The main window is disabled while any window that needs it so is up (the
// message window, the operation windows, the password dialog, ...). Each such
// window holds the lock while it is up; the main window is enabled again only
// when no window holds it, so closing one window never enables the main
// window under another.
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

private:
    QPointer<QWidget> window_;
    std::set<const void*> holders_;
};

} // namespace k32
