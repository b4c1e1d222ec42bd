/*
 * Simulates the modem as a state machine of command, dialling and on-line states. FromComputer
 * feeds bytes in, and CommandLine with RunCommands runs the AT commands. AdvanceTo finishes rings
 * and escapes at the times NextEventTime reports. Every call fills an Output with bytes to each
 * side, connect/end flags and transcript notes. The caller must call AdvanceTo at or after
 * NextEventTime, since nothing else moves a dial or escape forward.
 */
#include "sim/HayesModem.h"

#include <cctype>
#include <limits>

namespace mtxsim {

namespace {

// Bytes past this length are dropped; the line still runs at CR with what was kept.
constexpr size_t kMaxCommandLine = 256;

char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

} // namespace

std::optional<DialOutcome> ParseDialOutcome(std::string_view word)
{
    if (word == "answer")
        return DialOutcome::Answer;
    if (word == "busy")
        return DialOutcome::Busy;
    if (word == "no-carrier")
        return DialOutcome::NoCarrier;
    if (word == "no-dialtone")
        return DialOutcome::NoDialtone;
    if (word == "error")
        return DialOutcome::Error;
    if (word == "no-answer")
        return DialOutcome::NoAnswer;
    return std::nullopt;
}

void HayesModem::Result(const std::string& word, Output& out)
{
    out.notes.push_back("modem: " + word);
    if (quiet_)
        return;
    // Q1 suppresses only the line to the computer; the transcript note is always kept.
    const std::string line = "\r\n" + word + "\r\n";
    out.toComputer.insert(out.toComputer.end(), line.begin(), line.end());
}

void HayesModem::FromComputer(std::span<const uint8_t> bytes, Micros now, Output& out)
{
    for (const uint8_t b : bytes) {
        switch (state_) {
        case State::Dialling:
            // Any key ends a dial.
            state_ = State::Command;
            out.notes.push_back("modem: dial ended by a byte from the computer");
            Result("NO CARRIER", out);
            break;
        case State::OnLine: {
            // The first '+' opens an escape only after a guard time of silence since the last data
            // byte, and the next two must follow with no other byte between. Example: data at 0 s,
            // then '+' at 1.2, 1.3 and 1.4 s, sets escapeDoneAt_ to 2.4 s. A fourth '+' or any
            // other byte resets the count. The '+' bytes still pass to the far end.
            const bool opensEscape = pluses_ == 0 && now - lastDataAt_ >= kGuardTime;
            if (b == '+' && (opensEscape || (pluses_ > 0 && pluses_ < 3))) {
                if (++pluses_ == 3)
                    escapeDoneAt_ = now + kGuardTime;
            } else {
                pluses_ = 0;
                escapeDoneAt_ = 0;
            }
            lastDataAt_ = now;
            out.toFarEnd.push_back(b);
            break;
        }
        case State::Command:
            if (echo_)
                out.toComputer.push_back(b);
            if (b == '\r') {
                // Clearing after the move leaves the buffer empty whatever the moved-from string
                // holds.
                const std::string line = std::move(commandBuffer_);
                commandBuffer_.clear();
                CommandLine(line, now, out);
            } else if (b == 8 || b == 0x7F) {
                if (!commandBuffer_.empty())
                    commandBuffer_.pop_back();
            } else if (b != '\n' && commandBuffer_.size() < kMaxCommandLine) {
                commandBuffer_.push_back(static_cast<char>(b));
            }
            break;
        }
    }
}

void HayesModem::CommandLine(const std::string& line, Micros now, Output& out)
{
    size_t start = 0;
    while (start < line.size() && line[start] == ' ')
        ++start;
    // Leading spaces are skipped; a line without AT gets no result, and a note only when it is not
    // blank.
    if (line.size() < start + 2 || Upper(line[start]) != 'A' || Upper(line[start + 1]) != 'T') {
        if (start < line.size())
            out.notes.push_back("modem: not a command, ignored: " + line.substr(start));
        return;
    }
    out.notes.push_back("modem: command " + line.substr(start));
    bool dialling = false;
    const bool ok = RunCommands(std::string_view(line).substr(start + 2), now, out, dialling);
    // A dial, NO DIALTONE or ATO writes its own result, so dialling set withholds OK.
    if (!ok)
        Result("ERROR", out);
    else if (!dialling)
        Result("OK", out);
}

bool HayesModem::RunCommands(std::string_view c, Micros now, Output& out, bool& dialling)
{
    // The digits after a command letter.
    auto number = [&](size_t& i) {
        // Reads the digits at i and advances i; no digits gives 0, so a bare E turns echo off.
        unsigned n = 0;
        while (i < c.size() && std::isdigit(static_cast<unsigned char>(c[i])))
            n = n * 10 + static_cast<unsigned>(c[i++] - '0');
        return n;
    };
    size_t i = 0;
    while (i < c.size()) {
        const char letter = Upper(c[i++]);
        switch (letter) {
        case ' ':
            break;
        case 'D': {
            // A T or P after D is skipped. The dial string runs to ';' or the end of the line.
            if (i < c.size() && (Upper(c[i]) == 'T' || Upper(c[i]) == 'P'))
                ++i;
            std::string_view rest = c.substr(i);
            const size_t semicolon = rest.find(';');
            const std::string number(rest.substr(0, semicolon));
            // Recorded before the held check, so a dial while a call is held appears in Dialled()
            // though it answers ERROR.
            dialled_.push_back(number);
            if (held_)
                return false;
            if (semicolon != std::string_view::npos) {
                // Dialled, and back to command state: the rest of the line
                // runs as commands.
                out.notes.push_back("modem: dialled " + number + " and back in command state (';')");
                // i moves past the ';' and the loop runs the remaining letters.
                i += semicolon + 1;
                break;
            }
            out.notes.push_back("modem: dialling " + number);
            switch (settings_.outcome) {
            case DialOutcome::NoDialtone:
                Result("NO DIALTONE", out);
                // dialling is set here only to withhold OK; the state stays Command.
                dialling = true;
                return true;
            case DialOutcome::Error:
                return false;
            case DialOutcome::NoAnswer:
                // The ring never ends, so NextEventTime gives no time and only a byte from the
                // computer ends the dial.
                ringEnd_ = std::numeric_limits<Micros>::max();
                break;
            default:
                ringEnd_ = now + settings_.ringTime;
                break;
            }
            pendingOutcome_ = settings_.outcome;
            state_ = State::Dialling;
            dialling = true;
            return true;
        }
        case 'E':
            echo_ = number(i) != 0;
            break;
        case 'Q':
            quiet_ = number(i) != 0;
            break;
        // Taken with their digits and otherwise ignored.
        case 'V': case 'X': case 'M': case 'L': case 'B': case 'W':
            number(i);
            break;
        case 'Z':
            number(i);
            echo_ = true;
            quiet_ = false;
            dtrHangsUp_ = true;
            break;
        case 'H':
            number(i);
            // With no call, ATH does nothing and the line answers OK.
            if (OffHook())
                OnHook(out, "ATH");
            break;
        case 'O':
            number(i);
            // ATO without a held call is an error.
            if (!held_)
                return false;
            held_ = false;
            state_ = State::OnLine;
            // Restarts the guard time, so a new escape needs a second of silence from now.
            lastDataAt_ = now;
            pluses_ = 0;
            Result(settings_.connectText, out);
            dialling = true;
            return true;
        case 'I':
            number(i);
            Result("mtxsim modem", out);
            break;
        case 'S':
            // The register number, '=' or '?' and digits are skipped; no value is kept.
            while (i < c.size() && (std::isdigit(static_cast<unsigned char>(c[i])) || c[i] == '=' || c[i] == '?'))
                ++i;
            break;
        case '&': {
            if (i >= c.size())
                return false;
            const char what = Upper(c[i++]);
            const unsigned n = number(i);
            if (what == 'D')
                dtrHangsUp_ = n != 0;
            else if (what == 'F') {
                echo_ = true;
                quiet_ = false;
                dtrHangsUp_ = true;
            } else if (what != 'C' && what != 'K' && what != 'W' && what != 'V' && what != 'Y')
                return false;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

void HayesModem::Connect(Output& out)
{
    state_ = State::OnLine;
    pluses_ = 0;
    escapeDoneAt_ = 0;
    Result(settings_.connectText, out);
    out.connected = true;
}

void HayesModem::AdvanceTo(Micros now, Output& out)
{
    if (state_ == State::Dialling && now >= ringEnd_) {
        state_ = State::Command;
        // Answer connects and Busy says BUSY; any other pending outcome gives NO CARRIER.
        switch (pendingOutcome_) {
        case DialOutcome::Answer:
            // Connect does not set this itself, so the guard time before an escape starts at
            // CONNECT.
            lastDataAt_ = now;
            Connect(out);
            break;
        case DialOutcome::Busy:
            Result("BUSY", out);
            break;
        default:
            Result("NO CARRIER", out);
            break;
        }
    }
    // Any byte after the third '+' resets pluses_, so this completes only after a full silent
    // guard time.
    if (state_ == State::OnLine && pluses_ == 3 && now >= escapeDoneAt_) {
        state_ = State::Command;
        held_ = true;
        pluses_ = 0;
        escapeDoneAt_ = 0;
        out.notes.push_back("modem: escape, command state with the call held");
        Result("OK", out);
    }
}

std::optional<Micros> HayesModem::NextEventTime() const
{
    if (state_ == State::Dialling && ringEnd_ != std::numeric_limits<Micros>::max())
        return ringEnd_;
    if (state_ == State::OnLine && pluses_ == 3)
        return escapeDoneAt_;
    return std::nullopt;
}

void HayesModem::OnHook(Output& out, const std::string& why)
{
    // ended is reported only for a call on line or held; a hang-up during a dial reports none.
    const bool wasCall = state_ == State::OnLine || held_;
    state_ = State::Command;
    held_ = false;
    pluses_ = 0;
    escapeDoneAt_ = 0;
    out.notes.push_back("modem: on hook (" + why + ")");
    if (wasCall)
        out.ended = true;
}

void HayesModem::DtrDropped(const std::string& why, Output& out)
{
    if (!dtrHangsUp_) {
        out.notes.push_back("modem: DTR dropped (" + why + "), ignored (&D0)");
        return;
    }
    if (OffHook())
        OnHook(out, "DTR dropped: " + why);
}

void HayesModem::FarEndHungUp(Output& out)
{
    const bool wasCall = state_ == State::OnLine || held_;
    std::vector<std::string> dialled = std::move(dialled_);
    *this = HayesModem(settings_);
    dialled_ = std::move(dialled);
    out.notes.push_back("modem: the far end hung up, carrier lost");
    if (wasCall)
        out.ended = true;
}

} // namespace mtxsim
