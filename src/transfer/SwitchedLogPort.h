#pragma once
// The log download window's port while the program runs: the remote link's
// while a call is up, the serial link's otherwise, chosen again for each job
// and each pass. A job and a pass end on the port that took them.
#include "logs/LogTransferPort.h"
#include "transfer/RemoteLogPort.h"

namespace k32 {

class SwitchedLogPort final : public LogTransferPort {
public:
    SwitchedLogPort(LogTransferPort& serial, RemoteLogPort& remote) : serial_(serial), remote_(remote)
    {
    }

    bool RequestLogJob(const LogJobRequest& request) override
    {
        LogTransferPort& port = Current();
        if (!port.RequestLogJob(request))
            return false;
        job_ = &port;
        return true;
    }
    void AbandonLogJob() override
    {
        if (job_)
            job_->AbandonLogJob();
        job_ = nullptr;
    }
    ControllerLogCrcs ControllerCrcs() const override { return Current().ControllerCrcs(); }
    void BeginLogPass() override
    {
        pass_ = &Current();
        pass_->BeginLogPass();
    }
    void EndLogPass(bool success) override
    {
        (pass_ ? *pass_ : Current()).EndLogPass(success);
        pass_ = nullptr;
        job_ = nullptr;
    }
    LogLinkInfo LinkInfo() const override { return Current().LinkInfo(); }

private:
    LogTransferPort& Current() const { return remote_.CallUp() ? static_cast<LogTransferPort&>(remote_) : serial_; }

    LogTransferPort& serial_;
    RemoteLogPort& remote_;
    LogTransferPort* job_ = nullptr;
    LogTransferPort* pass_ = nullptr;
};

} // namespace k32
