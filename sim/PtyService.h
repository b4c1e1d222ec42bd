#pragma once
// The controller served on the master side of a pseudo-terminal, in real
// time: requests read from the terminal with the speed and stop bits the
// program set on it, replies written once they are due. mtxsim runs it in its
// serving loop; tests run it on a thread of their own (PtyController).
#include "sim/Controller.h"

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace mtxsim {

class PtyService {
public:
    // wireTime: bytes take their time at the line's speed, both ways.
    PtyService(Controller& controller, int master, bool wireTime)
        : controller_(controller), master_(master), wireTime_(wireTime)
    {
    }
    // Reads what the program has sent.
    void ReadRequests();
    // Lets the controller act on everything due now and writes the replies
    // whose time has come.
    void Service();
    // When something is next due, on the controller's time line.
    std::optional<Micros> NextWake() const;
    // The program closed the line: replies still on the wire reach nobody.
    void DropOutgoing() { outgoing_.clear(); }
    // A fresh pseudo-terminal in the old one's place.
    void SetMaster(int master) { master_ = master; }

    // Behind a modem the program talks to the modem: what it sends goes to
    // fromComputer, and the controller's replies reach it only while onLine.
    struct ModemSide {
        std::function<void(std::span<const uint8_t>)> fromComputer;
        std::function<bool()> onLine;
    };
    void SetModem(ModemSide modem) { modem_ = std::move(modem); }

private:
    struct Outgoing {
        Micros due = 0;
        std::vector<uint8_t> bytes;
    };
    Controller& controller_;
    int master_;
    bool wireTime_;
    std::deque<Outgoing> outgoing_;
    std::optional<ModemSide> modem_;
};

} // namespace mtxsim
