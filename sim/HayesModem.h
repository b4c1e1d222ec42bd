#pragma once
// A Hayes-compatible modem between the program (the computer's side, on the
// pseudo-terminal) and the far end (the simulated controller), as mtxsim
// serves it with --modem.
//
// In command state it takes command lines ("AT...", ended by CR), echoes
// them while echo is on (E1 at power-up, as real modems), and answers with
// result words on lines of their own ("\r\nOK\r\n"). ATD dials: after the
// ring time the call connects ("CONNECT 33600") or fails as it is told
// (BUSY, NO CARRIER, NO DIALTONE, ERROR, or no answer at all); any byte
// while it dials ends the dial with NO CARRIER. On line the bytes pass to
// the far end and back; "+++" between guard times of silence returns to
// command state with the call held (ATO back on line, ATH0 hangs up).
// A drop of DTR hangs up unless &D0 was given. A ';' in the dial string
// returns to command state after dialling, and what follows it on the line
// runs as commands (real modems do this: it is why the program refuses ';').
#include "sim/LineTime.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtxsim {

enum class DialOutcome { Answer, Busy, NoCarrier, NoDialtone, Error, NoAnswer };

// "answer", "busy", "no-carrier", "no-dialtone", "error", "no-answer".
std::optional<DialOutcome> ParseDialOutcome(std::string_view word);

class HayesModem {
public:
    struct Settings {
        DialOutcome outcome = DialOutcome::Answer;
        Micros ringTime = 800 * kMicrosPerMs;   // from the dial to CONNECT or BUSY
        std::string connectText = "CONNECT 33600";
    };
    // What a call to the modem produced.
    struct Output {
        std::vector<uint8_t> toComputer;   // echo and result lines
        std::vector<uint8_t> toFarEnd;     // data on line
        bool connected = false;            // a call has just connected
        bool ended = false;                // the call has just ended
        std::vector<std::string> notes;    // what happened, for the transcript
    };

    HayesModem() = default;
    explicit HayesModem(Settings settings) : settings_(std::move(settings)) {}

    // Bytes from the computer at now.
    void FromComputer(std::span<const uint8_t> bytes, Micros now, Output& out);
    // Time has come to now: a ringing call answers, an escape completes.
    void AdvanceTo(Micros now, Output& out);
    std::optional<Micros> NextEventTime() const;
    // The computer dropped DTR (why: "speed 0" on a pseudo-terminal, or
    // "line closed"): on hook, unless &D0.
    void DtrDropped(const std::string& why, Output& out);
    // The far end hung up: the carrier is gone. No result goes to the
    // computer (mtxsim replaces the whole line).
    void FarEndHungUp(Output& out);

    bool OnLine() const { return state_ == State::OnLine; }
    // Off hook: dialling, on line, or the call held in command state.
    bool OffHook() const { return state_ != State::Command || held_; }
    Settings& Config() { return settings_; }
    // The numbers dialled, in order (the dial strings as sent).
    const std::vector<std::string>& Dialled() const { return dialled_; }

    static constexpr Micros kGuardTime = 1000 * kMicrosPerMs;

private:
    enum class State { Command, Dialling, OnLine };
    void CommandLine(const std::string& line, Micros now, Output& out);
    // Runs the commands after "AT"; false when one is not known.
    bool RunCommands(std::string_view commands, Micros now, Output& out, bool& dialling);
    void Result(const std::string& word, Output& out);
    void Connect(Output& out);
    void OnHook(Output& out, const std::string& why);

    Settings settings_;
    State state_ = State::Command;
    bool held_ = false;          // a call held in command state after the escape
    bool echo_ = true;
    bool quiet_ = false;
    bool dtrHangsUp_ = true;     // &D2 (and &D1 counts as a hang-up here too)
    std::string commandBuffer_;
    std::vector<std::string> dialled_;
    Micros ringEnd_ = 0;
    DialOutcome pendingOutcome_ = DialOutcome::Answer;
    // The escape: silence before it, three '+', silence after it.
    Micros lastDataAt_ = 0;
    int pluses_ = 0;
    Micros escapeDoneAt_ = 0;
};

} // namespace mtxsim
