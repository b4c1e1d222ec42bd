#include "LinkWaker.h"

#include <algorithm>

namespace k32 {

namespace {

constexpr int kHungUpAfter = 8;
// A slice of the work ahead: short enough for the window to stay lively.
constexpr std::chrono::microseconds kWorkSlice{3000};

} // namespace

LinkWaker::LinkWaker(ControllerLink& link, QObject* parent) : QObject(parent), link_(link)
{
    if (deadline_.Descriptor() >= 0) {
        deadlineNotifier_ = new QSocketNotifier(deadline_.Descriptor(), QSocketNotifier::Read, this);
        connect(deadlineNotifier_, &QSocketNotifier::activated, this, [this] {
            if (!deadline_.Acknowledge())
                return;
            deadlineArmed_ = false;
            Due();
        });
    }
    // The moments that are due at once, and every moment where the system
    // gives no timer descriptor.
    fallback_ = new QTimer(this);
    fallback_->setSingleShot(true);
    fallback_->setTimerType(Qt::PreciseTimer);
    connect(fallback_, &QTimer::timeout, this, [this] { Due(); });
    workTimer_ = new QTimer(this);
    workTimer_->setSingleShot(true);
    workTimer_->setInterval(0);
    connect(workTimer_, &QTimer::timeout, this, [this] { WorkSlice(); });
}

void LinkWaker::SetRunning(bool running)
{
    running_ = running;
    if (running) {
        Rearm();
        return;
    }
    // Inside one of our own events the link has just turned its timer off
    // for its tick: nothing fires before the tick ends (should a step show a
    // modal box, the events below find the timer off and rest), so the timer
    // and the notifier stay as they are.
    if (inEvent_)
        return;
    Disarm();
    workTimer_->stop();
    if (portNotifier_)
        portNotifier_->setEnabled(false);
}

void LinkWaker::FollowPort()
{
    const LinkTransport& t = link_.Transport();
    const int fd = t.Port() ? t.Port()->Descriptor() : -1;
    if (portNotifier_ && notifierPort_ == t.PortGeneration() && portNotifier_->socket() == fd)
        return;
    if (portNotifier_) {
        // It may be the notifier whose event runs now: it goes once it is over.
        portNotifier_->setEnabled(false);
        portNotifier_->deleteLater();
        portNotifier_ = nullptr;
    }
    notifierPort_ = t.PortGeneration();
    emptyReads_ = 0;
    if (fd < 0)
        return;
    portNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(portNotifier_, &QSocketNotifier::activated, this, [this] { PortReadable(); });
}

void LinkWaker::Rearm()
{
    if (!running_)
        return;
    FollowPort();
    const bool watch = emptyReads_ < kHungUpAfter && link_.WantsArrivals();
    if (portNotifier_ && portNotifier_->isEnabled() != watch)
        portNotifier_->setEnabled(watch);
    Arm(link_.DueIn());
    if (link_.WorkPending() && !workTimer_->isActive())
        workTimer_->start();
}

void LinkWaker::Arm(std::optional<uint32_t> dueMs)
{
    if (!dueMs) {
        Disarm();
        return;
    }
    // The link's waits end when its millisecond count moves on: the timer
    // is armed for that boundary, not for a whole number of milliseconds
    // from now.
    using namespace std::chrono;
    const steady_clock::time_point now = steady_clock::now();
    const steady_clock::time_point at = floor<milliseconds>(now) + milliseconds(*dueMs);
    if (armedAt_ == at)
        return;
    armedAt_ = at;
    // Due at once: the event loop's next pass, without the timer descriptor.
    if (!deadlineNotifier_ || *dueMs == 0) {
        DisarmDeadline();
        fallback_->start(std::max(milliseconds(0), ceil<milliseconds>(at - now)));
    } else {
        fallback_->stop();
        deadlineArmed_ = deadline_.ArmAt(at);
    }
}

void LinkWaker::DisarmDeadline()
{
    if (deadlineArmed_)
        deadline_.Disarm();
    deadlineArmed_ = false;
}

void LinkWaker::Disarm()
{
    armedAt_.reset();
    fallback_->stop();
    DisarmDeadline();
}

void LinkWaker::Due()
{
    armedAt_.reset();
    if (!running_)
        return;
    inEvent_ = true;
    link_.TmrComunicaTimer();
    inEvent_ = false;
}

void LinkWaker::WorkSlice()
{
    if (!running_)
        return;
    if (link_.WorkAhead(kWorkSlice))
        workTimer_->start();
}

void LinkWaker::PortReadable()
{
    if (!running_) {
        // A step runs (a modal box is up) or the link is stopped: the link
        // is not called, and the notifier rests until the timer is on again.
        portNotifier_->setEnabled(false);
        return;
    }
    inEvent_ = true;
    const long taken = link_.PortReadable();
    inEvent_ = false;
    emptyReads_ = taken > 0 ? 0 : emptyReads_ + 1;
    if (portNotifier_ && emptyReads_ >= kHungUpAfter)
        portNotifier_->setEnabled(false);
}

} // namespace k32
