#pragma once
// The log download window's way to the controller during a modem call: its
// log jobs run as the remote link's streams, handed over through the link's
// way in for the downloads.
#include "link/ControllerInfo.h"
#include "logs/LogTransferPort.h"
#include "transfer/RemoteJobLink.h"

#include <functional>
#include <string>

namespace k32 {

class RemoteLogPort final : public LogTransferPort {
public:
    RemoteLogPort(RemoteJobLink& link, const ControllerInfo& info) : link_(link), info_(info) {}

    // The number the call dialled, shown by the window.
    std::function<std::string()> PhoneNumber;

    // A call is up: the log jobs go here.
    bool CallUp() const { return link_.CallUp(); }

    bool RequestLogJob(const LogJobRequest& request) override { return link_.RequestLogJob(request); }
    void AbandonLogJob() override { link_.EndRemoteDownload(); }
    ControllerLogCrcs ControllerCrcs() const override
    {
        // The system information of the call filled the record.
        const HardwareRecord& r = info_.Record;
        return {r.Flash2PvtCrc, r.Flash2LctCrc, r.Flash3PvtCrc, r.Flash3LctCrc};
    }
    // No speed change is made over a call: there is no reset to hold.
    void BeginLogPass() override {}
    void EndLogPass(bool) override { link_.EndRemoteDownload(); }
    LogLinkInfo LinkInfo() const override
    {
        LogLinkInfo info;
        info.Remote = true;
        info.PhoneNumber = PhoneNumber ? PhoneNumber() : std::string();
        info.Ident = std::to_string(link_.Channel().Address());
        return info;
    }

private:
    RemoteJobLink& link_;
    const ControllerInfo& info_;
};

} // namespace k32
