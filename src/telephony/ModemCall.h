#pragma once
// One call on a modem line. A thread of the call's own opens the line, sets
// the modem up, dials, and once the call is connected watches the carrier
// without reading a byte: from CONNECT on the line is the program's.
//
// The thread waits on the line and on a wake descriptor together, so a
// hang-up asked for while it dials or watches is taken at once. The hang-up
// itself runs on the thread too (DTR held low, and with a modem that ignores
// it the escape's guard times and ATH0: up to seconds), so that whoever asks
// for it never waits; the destructor joins the thread. The line is closed
// only by the thread, and only once nobody can use its descriptor any more
// (after the hang-up, or after a carrier loss once the program has asked
// for the line back).
//
// Events (the library's codes, VESKOTAPI_EVENT_*): PROGRESS "Dial Tone ...",
// "Dialing ...", "LINE_REPLY ..." on the way; CONNECTED on CONNECT; ERROR
// (after a PROGRESS with the modem's reply) for a call that does not connect,
// which never gets a DISCONNECTED; PROGRESS "Hanging up ..." while a connected
// call is hung up, then DISCONNECTED once its line is closed; DISCONNECTED
// when the carrier is lost.
#include "platform/PosixSerialPort.h"
#include "telephony/ModemReplies.h"
#include "telephony/ModemSettings.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace k32::tapi {

struct CallPlan {
    std::string lineName;
    std::filesystem::path device;
    ModemSettings settings;
    std::string number;
};

// Receives the call's events, on the call's thread or on the thread that
// hangs up.
using CallEvents = std::function<void(int16_t event, const std::string& text)>;

class ModemCall {
public:
    // Starts the call's thread. Throws std::system_error when no thread or
    // wake descriptor can be had.
    ModemCall(CallPlan plan, CallEvents events);
    ~ModemCall();
    ModemCall(const ModemCall&) = delete;
    ModemCall& operator=(const ModemCall&) = delete;

    // Asks the call to end and returns at once; the call's thread ends it:
    // a dial is abandoned, a connected call hung up (DTR dropped; while the
    // carrier stays up the escape and ATH0), a lost call's line closed.
    // DISCONNECTED only for a call that was connected and had not lost its
    // carrier, once its line is closed.
    void RequestHangup();
    // The line's descriptor while the call is connected and no hang-up was
    // asked for; -1 otherwise.
    int Descriptor() const;
    // Dialling or connected, and no hang-up asked for.
    bool Busy() const;
    // A hang-up was asked for and the thread is still at it: a dial being
    // abandoned, or a connected call being hung up (a lost call's line is
    // only closed, at once).
    bool Ending() const;
    // The call's thread has done everything (its line closed, its events
    // reported): destroying the call joins it at once.
    bool Finished() const { return finished_; }

    // How long a hang-up keeps DTR low, and the guard time around the escape.
    static constexpr std::chrono::milliseconds kDtrDropTime{500};
    static constexpr std::chrono::milliseconds kEscapeGuardTime{1100};

private:
    enum class Phase { Dialling, Connected, Lost, Ended };
    enum class Waited { Readable, Woken, Timeout, LineGone };
    struct Outcome {
        enum class Kind { Result, Woken, Timeout, LineGone } kind;
        ModemResult result = ModemResult::Other;
        std::string line;
    };

    void Run();
    void Dial();
    void Watch();
    // Waits for the line (its input when input is true, else only its
    // hang-up) or the wake descriptor, at most ms (negative: no limit).
    Waited Wait(int ms, bool input);
    // Reads one byte at a time until a result line (RING is none).
    Outcome AwaitResult(std::chrono::milliseconds limit);
    bool Send(const std::string& commandLine);
    void SetDtr(bool raised);
    // DCD; nothing where the line has no modem signals (a pseudo-terminal).
    std::optional<bool> CarrierUp() const;
    // Gives a dial up: any character ends the dialling, DTR drops.
    void Abandon();
    void HangUpConnected();
    // After a carrier loss: until the program asks for the line back.
    void AwaitHangupRequest();
    void CloseLine();
    void Report(int16_t event, const std::string& text) { events_(event, text); }
    // An event reported once the line is closed: the end of a call that
    // does not connect, or of one hung up here (a new call may follow then).
    void ReportAfterClose(int16_t event, const std::string& text);

    CallPlan plan_;
    CallEvents events_;
    std::unique_ptr<PosixSerialPort> port_;  // the call's thread's until it ends
    ModemLineReader reader_;
    int wakeFd_ = -1;
    std::atomic<Phase> phase_{Phase::Dialling};
    std::atomic<int> connectedFd_{-1};
    std::atomic<bool> hangupAsked_{false};
    std::atomic<bool> finished_{false};
    std::vector<std::pair<int16_t, std::string>> afterClose_;
    std::thread thread_;
};

} // namespace k32::tapi
