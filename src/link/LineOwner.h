#pragma once
// Who holds the line to the controller, and the one place where it changes
// hands. The serial link and the NAND link open the same COM port; while a
// modem call is up (from Connect until the call ends or the connect dialog
// closes) the serial link must stay still; while the log project editor is
// up no link may run. So every way in and out (the NAND tab entered and
// left, Connect and the end of a call, the editor shown and closed, the
// program's end) asks this owner for a hand-over, and the owner makes the
// holder stop and close first, and only then lets the next one open.
//
// A holder may take time to let go: the NAND link first asks the controller
// back to 28800 baud and closes 200 ms later. It calls the `done` it was
// given once the line is free. A hand-over asked for meanwhile only changes
// where the line goes when it is free: nothing opens before that, and a
// holder's late `done` never opens a link that is no longer wanted.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace k32 {

enum class LineHolder : uint8_t {
    None,        // nobody: the log project editor is up, or the program ends
    SerialLink,  // the controller link of the main window
    NandLink,    // the NAND Flash tab's link
    ModemCall,   // a call, from Connect until it ends
};

std::string_view LineHolderName(LineHolder holder);

class LineOwner {
public:
    using Done = std::function<void()>;
    // What a holder does with the line.
    struct Party {
        // Stops and closes; `done` once the line is free (at once, or later).
        // Empty: the line is free at once.
        std::function<void(Done done)> release;
        // Opens and starts. A party that cannot open says so itself.
        std::function<void()> take;
        // The program ends: closes at once, asking nothing of the controller.
        std::function<void()> shutdown;
    };

    explicit LineOwner(LineHolder first = LineHolder::None) : holder_(first), target_(first) {}

    void Attach(LineHolder who, Party party) { parties_[Index(who)] = std::move(party); }

    // Who holds the line, or will hold it once the hand-over under way ends.
    LineHolder Holder() const { return target_; }
    // `who` holds the line now, and no hand-over is under way.
    bool Holds(LineHolder who) const { return !handingOver_ && holder_ == who; }
    // A holder is still letting go.
    bool HandingOver() const { return handingOver_; }
    // The one letting go while a hand-over is under way.
    LineHolder Releasing() const { return handingOver_ ? releasing_ : LineHolder::None; }

    // The line to `to`: the holder is released, and once the line is free
    // `to` takes it and `then` runs. Asked for while a holder is letting go,
    // it only changes where the line goes then (and replaces the earlier
    // `then`). To the holder itself: `then` runs at once, nothing else.
    void HandTo(LineHolder to, Done then = {});
    // The program ends: the one letting go and the holder close at once;
    // nothing takes the line again and no `then` runs.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }

private:
    static size_t Index(LineHolder h) { return static_cast<size_t>(h); }
    void Released(uint64_t handOver);

    std::array<Party, 4> parties_;
    LineHolder holder_;
    LineHolder target_;
    LineHolder releasing_ = LineHolder::None;
    bool handingOver_ = false;
    bool shutDown_ = false;
    // Counts the hand-overs: a release's `done` belongs to one.
    uint64_t handOver_ = 0;
    Done then_;
};

} // namespace k32
