#pragma once
// The remote link in simulated time: the in-process simulated controller in
// modem mode on the far end of the call's line, a telephony double that
// hands that line over, and recorders for what the window would show.
#include "link/AreaNames.h"
#include "link/ControllerInfo.h"
#include "link/DownloadChoices.h"
#include "link/Recorders.h"
#include "platform/TickClock.h"
#include "remote/RemoteLink.h"
#include "sim/Boards.h"
#include "sim/Controller.h"
#include "sim/InProcessPort.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k32::test {

// A poll of address 1 as it goes out on the line.
inline const std::string kPoll1 = "01 55 C0 1F";

class RecordingRemoteHost final : public RemoteHost {
public:
    void SetRemoteTimer(bool running) override { timerOn = running; }
    void ShowLinkState(const std::string& text) override { panel0.push_back(text); }
    void ShowRetryCount(int count) override { panel3 = count; }
    void StepCommBar() override { ++commBarSteps; }
    uint8_t TakeRestoreRequest() override { return std::exchange(restoreRequest, 0); }
    void ClearDeviceInfo() override
    {
        ++infoClears;
        if (onClearDeviceInfo)
            onClearDeviceInfo();
    }
    void ShowRemoteHardwareInfo(const ControllerInfo&) override { ++hardwarePages; }
    void OfferCompression() override { ++compressionOffers; }
    void EnableUploadAfterRemoteInfo(const RemoteUploadOffer& o) override
    {
        offer = o;
        ++uploadOffers;
    }
    void ScheduleNextUpload() override
    {
        ++schedulerRuns;
        if (onSchedule)
            onSchedule();
    }
    void CallGivenUp() override { ++callsGivenUp; }
    void TickFailed(const std::string& what) override { failures.push_back(what); }

    bool timerOn = false;
    std::vector<std::string> panel0;
    int panel3 = 0;
    int commBarSteps = 0;
    uint8_t restoreRequest = 0;
    int infoClears = 0;
    std::function<void()> onClearDeviceInfo;
    int hardwarePages = 0;
    int compressionOffers = 0;
    RemoteUploadOffer offer;
    int uploadOffers = 0;
    int schedulerRuns = 0;
    std::function<void()> onSchedule;
    int callsGivenUp = 0;
    std::vector<std::string> failures;
};

// The telephony library: one line, the in-process port to the controller.
class TelephonyDouble final : public RemoteTelephony {
public:
    intptr_t GetCommHandle() override
    {
        ++handlesAsked;
        return connected ? kHandle : -1;
    }
    void HangupCall() override
    {
        ++hangups;
        if (onHangup)
            onHangup();
        connected = false;
    }
    static constexpr intptr_t kHandle = 7;
    bool connected = false;
    int handlesAsked = 0;
    int hangups = 0;
    std::function<void()> onHangup;
};

inline mtxsim::ControllerConfig ModemController(const char* board = "ft-gen2", std::optional<std::string> password = "1234",
                                                uint8_t address = 1)
{
    mtxsim::ControllerConfig c;
    c.board = *mtxsim::FindBoard(board);
    c.address = address;
    c.modem = true;
    c.remotePassword = std::move(password);
    return c;
}

class RemoteRig {
public:
    explicit RemoteRig(mtxsim::ControllerConfig config = ModemController())
        : controller(clock, std::move(config)),
          link(clock, host, display, info, choices, telephony, [this](intptr_t handle) { return OpenLine(handle); })
    {
        choices.Fill();
        host.onClearDeviceInfo = [this] { ClearControllerInfo(info); };
    }

    // The connect dialog's Connect, the far end answering, event 1.
    void Call(uint8_t ident = 1, const std::string& password = "1234")
    {
        link.StartRemoteSession(ident, password);
        telephony.connected = true;
        controller.CallConnected();
        link.CallConnected();
    }
    // Event 2, as the library reports a call that has ended.
    void Disconnected()
    {
        telephony.connected = false;
        controller.CallEnded();
        link.CallDisconnected();
    }
    // Runs the link's timer for ms of simulated time.
    void RunFor(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += RemoteLink::kTickMs)
            Tick();
    }
    void Tick()
    {
        clock.Advance(RemoteLink::kTickMs);
        if (line)
            line->Sync();
        else
            controller.Poll();
        if (host.timerOn)
            link.Tmr_RemotoTimer();
    }
    // Ticks until pred holds, at most limitMs; false when it never did.
    bool RunUntil(const std::function<bool()>& pred, uint32_t limitMs = 60000)
    {
        for (uint32_t t = 0; t < limitMs && !pred(); t += RemoteLink::kTickMs)
            Tick();
        return pred();
    }
    // A call logged in and on line, its system information read.
    void CallUntilOnLine()
    {
        Call();
        ASSERT_TRUE(RunUntil([this] { return link.Fields().RemoteLinkState == kRemoteOnLine && host.uploadOffers > 0; }))
            << "state " << link.Fields().RemoteLinkState;
    }
    // The frames the controller received, as hex, in order.
    std::vector<std::string> Received()
    {
        std::vector<std::string> out;
        for (const auto& r : controller.transcript().Records())
            if (r.direction == mtxsim::Direction::Rx)
                out.push_back(mtxsim::Transcript::Hex(r.bytes));
        return out;
    }
    size_t CountReceived(const std::string& hex)
    {
        const auto all = Received();
        return static_cast<size_t>(std::count(all.begin(), all.end(), hex));
    }

    SimulatedTickClock clock;
    mtxsim::Controller controller;
    RecordingRemoteHost host;
    RecordingDisplay display;
    ControllerInfo info;
    DownloadChoices choices;
    TelephonyDouble telephony;
    RemoteLink link;
    // The call's line while the link holds it.
    mtxsim::InProcessPort* line = nullptr;
    int linesOpened = 0;
    // Puts a test's port around the call's line; unset: the line itself.
    std::function<std::unique_ptr<SerialPort>(std::unique_ptr<mtxsim::InProcessPort>)> wrapLine;

private:
    std::unique_ptr<SerialPort> OpenLine(intptr_t handle)
    {
        if (handle != TelephonyDouble::kHandle)
            return nullptr;
        auto port = std::make_unique<mtxsim::InProcessPort>(controller, clock, 28800, "sim:modem line");
        line = port.get();
        port->SetOnClose([this] { line = nullptr; });
        ++linesOpened;
        if (wrapLine)
            return wrapLine(std::move(port));
        return port;
    }
};

} // namespace k32::test
