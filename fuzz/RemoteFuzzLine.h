#pragma once
// The call's line and the program around the remote link, for its fuzz
// targets: the line brings what the input says, and writes go nowhere.
#include "remote/RemoteLink.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>

namespace k32::fuzz {

struct Line {
    std::deque<uint8_t> input;
};

class ScriptedPort final : public SerialPort {
public:
    explicit ScriptedPort(Line& line) : line_(line) {}
    bool QueryStatus(uint32_t& queued) override
    {
        queued = static_cast<uint32_t>(line_.input.size());
        return true;
    }
    long Read(uint8_t* buffer, size_t max) override
    {
        const size_t n = std::min(max, line_.input.size());
        std::copy_n(line_.input.begin(), n, buffer);
        line_.input.erase(line_.input.begin(), line_.input.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    int Write(const uint8_t*, size_t length, size_t& written) override
    {
        written = length;
        return 0;
    }
    bool DrainOutput() override { return true; }
    bool PurgeInput() override
    {
        line_.input.clear();
        return true;
    }
    bool SetBaudRate(uint32_t) override { return false; }
    uint32_t BaudRate() const override { return 0; }
    bool Rs485Enabled() const override { return false; }
    std::string UsbId() const override { return {}; }
    std::string Name() const override { return "scripted line"; }
    void Close() override {}

private:
    Line& line_;
};

struct Host final : RemoteHost, RemoteTelephony, InfoDisplay {
    bool timer = false;
    int uploadOffers = 0;
    void SetRemoteTimer(bool running) override { timer = running; }
    void ShowLinkState(const std::string&) override {}
    void ShowRetryCount(int) override {}
    void StepCommBar() override {}
    uint8_t TakeRestoreRequest() override { return 0; }
    void ClearDeviceInfo() override {}
    void ShowRemoteHardwareInfo(const ControllerInfo&) override {}
    void OfferCompression() override {}
    void EnableUploadAfterRemoteInfo(const RemoteUploadOffer&) override { ++uploadOffers; }
    void ScheduleNextUpload() override {}
    void CallGivenUp() override {}
    void TickFailed(const std::string&) override { std::abort(); }
    intptr_t GetCommHandle() override { return 3; }
    void HangupCall() override {}
    void HideNandTab() override {}
    void ClearInfoPages() override {}
    void ShowBootInfo(const ControllerInfo&) override {}
    void ShowBiosInfo(const ControllerInfo&) override {}
    void ShowBlbVersion(const std::string&) override {}
    void ShowIupVersion(const std::string&) override {}
    void ApplyBoardTabs(const ControllerInfo&) override {}
    void ShowHardwareInfo(const ControllerInfo&) override {}
    void OfferCompression(bool) override {}
    void DownloadChoicesChanged() override {}
};

inline void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// The remote link on a call whose line brings what the input says, in
// simulated time.
struct Call {
    SimulatedTickClock clock;
    Host host;
    ControllerInfo info;
    DownloadChoices choices;
    Line line;
    RemoteLink link{clock, host, host, info, choices, host,
                    [this](intptr_t) { return std::make_unique<ScriptedPort>(line); }};

    // The call to the controller of that ident, connected.
    void Connect(uint8_t ident)
    {
        link.StartRemoteSession(ident, "1234");
        link.CallConnected();
    }
    // One tick of the link's timer, when it runs.
    void Tick()
    {
        clock.Advance(RemoteLink::kTickMs);
        if (host.timer)
            link.Tmr_RemotoTimer();
    }
};

// The input from `at` on as chunks: a byte whose low three bits are ticks
// to wait, a length byte and that many bytes, which arrive on the line
// before the next tick.
template <class Tick>
void FeedChunks(const uint8_t* data, size_t size, size_t at, Line& line, Tick tick)
{
    while (at + 2 <= size) {
        const unsigned wait = data[at] & 7;
        const size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        at += 2;
        for (unsigned i = 0; i < wait; ++i)
            tick();
        line.input.insert(line.input.end(), data + at, data + at + n);
        at += n;
        tick();
    }
}

} // namespace k32::fuzz
