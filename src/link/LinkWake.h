#pragma once
// When the link runs. It ticks when something it waits for is due (a
// reply's first-byte wait or quiet gap, a time-out, the end of a pause: see
// ControllerLink::DueIn), when bytes arrive at its port, and at once after
// anything has changed what one of its steps reads. For the last, every
// value a step reads is declared a StepInput: writing a new value into it
// raises the link's wake, so that the next tick comes at once instead of at
// the next due moment. A value a step reads that is not a StepInput would
// change unseen, and the step would wait for something else to wake it.
#include <functional>
#include <iosfwd>

namespace k32 {

class LinkWake {
public:
    // What a step reads has changed: the link is due at once.
    void Raise()
    {
        raised_ = true;
        if (OnRaised)
            OnRaised();
    }
    bool Raised() const { return raised_; }
    // A tick begins: it sees everything written until now.
    void Lower() { raised_ = false; }
    // Told of every raise (the window arms its timer for at once).
    std::function<void()> OnRaised;

private:
    bool raised_ = false;
};

// A value that a link step reads: it reads as the value, and writing a new
// value into it raises the wake it is bound to (none: an owner that runs
// without a link).
template <typename T>
class StepInput {
public:
    explicit StepInput(T value = {}) : value_(value) {}
    StepInput(LinkWake& wake, T value = {}) : wake_(&wake), value_(value) {}
    StepInput(const StepInput&) = default;
    // Only the value is copied: the wake stays the one of this owner.
    StepInput& operator=(const StepInput& other) { return *this = other.value_; }
    void WakeWith(LinkWake& wake) { wake_ = &wake; }

    operator T() const { return value_; }
    StepInput& operator=(T value)
    {
        if (value != value_) {
            value_ = value;
            if (wake_)
                wake_->Raise();
        }
        return *this;
    }
    StepInput& operator++() { return *this = static_cast<T>(value_ + 1); }
    StepInput& operator--() { return *this = static_cast<T>(value_ - 1); }
    StepInput& operator+=(T d) { return *this = static_cast<T>(value_ + d); }
    StepInput& operator-=(T d) { return *this = static_cast<T>(value_ - d); }

    friend std::ostream& operator<<(std::ostream& out, const StepInput& v) { return out << +v.value_; }

private:
    LinkWake* wake_ = nullptr;
    T value_;
};

} // namespace k32
