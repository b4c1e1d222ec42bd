#pragma once
// The link timer of the main window: it wakes the controller link only when
// something is due. One single-shot timer is armed for the moment the link
// names, to the millisecond boundary at which its "more than N ms" waits are
// over, and a notifier on the port's descriptor takes arriving bytes into the
// link's receive buffer at once. Work that the link's stages do ahead of
// their steps (the compression of an upload) runs in slices of a few
// milliseconds between the window's events. While the timer is off (a tick runs, a batch
// run holds the link, the port belongs to the NAND tab, the link is stopped)
// neither calls the link.
#include "link/ControllerLink.h"
#include "platform/DeadlineTimer.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <optional>

namespace k32 {

class LinkWaker final : public QObject {
public:
    explicit LinkWaker(ControllerLink& link, QObject* parent = nullptr);

    // The link timer on or off (a timer's start and stop).
    void SetRunning(bool running);
    void start() { SetRunning(true); }
    void stop() { SetRunning(false); }
    bool isActive() const { return running_; }
    // The link's due moment may have moved: the timer is armed anew.
    void Rearm();

private:
    void Due();
    void PortReadable();
    // A slice of the work the link's stages do ahead (a few milliseconds).
    void WorkSlice();
    // The notifier watches the descriptor of the port open now.
    void FollowPort();
    void Arm(std::optional<uint32_t> dueMs);
    void Disarm();
    void DisarmDeadline();

    ControllerLink& link_;
    // The timer, precise to a fraction of a millisecond (none where the
    // system gives no timer descriptor); a Qt timer for what is due at once,
    // and for every moment where there is no such timer.
    DeadlineTimer deadline_;
    QSocketNotifier* deadlineNotifier_ = nullptr;
    bool deadlineArmed_ = false;
    QTimer* fallback_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> armedAt_;
    QSocketNotifier* portNotifier_ = nullptr;
    // Runs the slices of the work ahead, one per pass of the event loop.
    QTimer* workTimer_ = nullptr;
    uint32_t notifierPort_ = 0;
    bool running_ = false;
    // One of our events calls the link now.
    bool inEvent_ = false;
    // Notifications in a row that found nothing to read: a port that hangs
    // up stays readable; after a few its notifier rests until the port is
    // reopened, so that it never spins.
    int emptyReads_ = 0;
};

} // namespace k32
