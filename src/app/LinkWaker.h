#pragma once
// Wakes the controller link only when something is due: one precise
// single-shot timer armed for the moment the link names, and a notifier on
// the port's descriptor that takes arriving bytes into the link's receive
// buffer at once. While the link timer is off (a step runs, the link is
// stopped, a batch run holds it) neither calls the link.
#include "link/ControllerLink.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <optional>

namespace k32 {

class LinkWaker final : public QObject {
public:
    // timer: the link timer; its timeout is to call TimerFired.
    LinkWaker(ControllerLink& link, LinkTransport& transport, TickClock& clock, QTimer& timer, QObject* parent);

    // The link timer on or off.
    void SetRunning(bool running);
    bool Running() const { return running_; }
    // The link's due moment may have moved: the timer is armed anew.
    void Rearm();
    // The link timer fired: the link ticks, unless the timer is off.
    void TimerFired();

private:
    void PortReadable();
    // The notifier watches the descriptor of the port open now.
    void FollowPort();

    ControllerLink& link_;
    LinkTransport& transport_;
    TickClock& clock_;
    QTimer& timer_;
    // The tick-clock moment the timer is armed for.
    std::optional<uint32_t> armed_;
    // One of our events calls the link now.
    bool inEvent_ = false;
    QSocketNotifier* notifier_ = nullptr;
    uint32_t notifierPort_ = 0;
    bool running_ = false;
    // Notifications in a row that found nothing to read: a port that hangs
    // up stays readable; after a few its notifier rests until the port is
    // reopened, so that it never spins.
    int emptyReads_ = 0;
};

} // namespace k32
