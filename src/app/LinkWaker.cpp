#include "LinkWaker.h"

#include <climits>

namespace k32 {

namespace {

constexpr int kHungUpAfter = 8;

} // namespace

LinkWaker::LinkWaker(ControllerLink& link, LinkTransport& transport, TickClock& clock, QTimer& timer,
                     QObject* parent)
    : QObject(parent), link_(link), transport_(transport), clock_(clock), timer_(timer)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
}

void LinkWaker::SetRunning(bool running)
{
    running_ = running;
    if (running) {
        Rearm();
        return;
    }
    // Inside one of our own events the link has just stopped its timer for
    // its tick: nothing can fire before the tick ends (unless a step opens a
    // modal box; then the events below find the timer off and rest), so the
    // timer and the notifier stay as they are.
    if (inEvent_)
        return;
    timer_.stop();
    armed_.reset();
    if (notifier_)
        notifier_->setEnabled(false);
}

void LinkWaker::FollowPort()
{
    const int fd = transport_.PortHandle ? transport_.PortHandle->Descriptor() : -1;
    if (notifier_ && notifierPort_ == transport_.PortGeneration && notifier_->socket() == fd)
        return;
    if (notifier_) {
        // It may be the notifier whose event runs now: it goes once it is over.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    notifierPort_ = transport_.PortGeneration;
    emptyReads_ = 0;
    if (fd < 0)
        return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { PortReadable(); });
}

void LinkWaker::Rearm()
{
    if (!running_)
        return;
    FollowPort();
    const bool watch = emptyReads_ < kHungUpAfter && link_.WantsArrivals();
    if (notifier_ && notifier_->isEnabled() != watch)
        notifier_->setEnabled(watch);
    const std::optional<uint32_t> due = link_.DueIn();
    if (!due) {
        timer_.stop();
        armed_.reset();
        return;
    }
    // Armed anew only when the moment has moved.
    const uint32_t at = clock_.Now() + *due;
    if (timer_.isActive() && armed_ == at)
        return;
    armed_ = at;
    timer_.start(static_cast<int>(std::min<uint32_t>(*due, INT_MAX)));
}

void LinkWaker::TimerFired()
{
    armed_.reset();
    if (!running_)
        return;
    inEvent_ = true;
    link_.TmrComunicaTimer();
    inEvent_ = false;
}

void LinkWaker::PortReadable()
{
    if (!running_) {
        // A step runs (a modal box is up) or the link is stopped: the link
        // is not called, and the notifier rests until the timer is on again.
        notifier_->setEnabled(false);
        return;
    }
    inEvent_ = true;
    const long taken = link_.PortReadable();
    inEvent_ = false;
    emptyReads_ = taken > 0 ? 0 : emptyReads_ + 1;
    if (notifier_ && emptyReads_ >= kHungUpAfter)
        notifier_->setEnabled(false);
}

} // namespace k32
