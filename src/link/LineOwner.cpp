/*
 * Carries out each hand-over of the line between holders. A counter ties each release's completion
 * to its own hand-over.
 */
#include "link/LineOwner.h"

#include <utility>

namespace k32 {

std::string_view LineHolderName(LineHolder holder)
{
    switch (holder) {
    case LineHolder::None: return "none";
    case LineHolder::SerialLink: return "serial link";
    case LineHolder::NandLink: return "NAND link";
    case LineHolder::ModemCall: return "modem call";
    }
    return "?";
}

void LineOwner::HandTo(LineHolder to, Done then)
{
    if (shutDown_)
        return;
    if (handingOver_) {
        target_ = to;
        then_ = std::move(then);
        return;
    }
    if (to == holder_) {
        if (then)
            then();
        return;
    }
    handingOver_ = true;
    releasing_ = holder_;
    holder_ = LineHolder::None;
    target_ = to;
    then_ = std::move(then);
    // A late or repeated `done` from an earlier hand-over carries an older number than handOver_,
    // so Released ignores it.
    const uint64_t handOver = ++handOver_;
    const Party& p = parties_[Index(releasing_)];
    if (p.release)
        p.release([this, handOver] { Released(handOver); });
    else
        Released(handOver);
}

void LineOwner::Released(uint64_t handOver)
{
    if (shutDown_ || !handingOver_ || handOver != handOver_)
        return;
    handingOver_ = false;
    releasing_ = LineHolder::None;
    holder_ = target_;
    if (const Party& p = parties_[Index(holder_)]; p.take)
        p.take();
    // then_ is emptied before it runs, so a `then` that calls HandTo starts a fresh hand-over.
    if (Done then = std::exchange(then_, {}))
        then();
}

void LineOwner::Shutdown()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    then_ = {};
    // During a hand-over the party still letting go is the one shut down, since the target never
    // opened. Its release's later `done` finds shutDown_ set and does nothing.
    const LineHolder open = handingOver_ ? releasing_ : holder_;
    handingOver_ = false;
    releasing_ = LineHolder::None;
    holder_ = target_ = LineHolder::None;
    if (const Party& p = parties_[Index(open)]; p.shutdown)
        p.shutdown();
}

} // namespace k32
