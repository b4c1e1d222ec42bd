#include "sim/LogCommands.h"

#include "sim/Controller.h"
#include "sim/LogPackets.h"

#include <algorithm>

namespace mtxsim {

namespace {

// A packet with the Silent fault is not sent: the request gets no reply.
std::optional<Reply> Answer(uint8_t command, const OutgoingLogPacket& p, std::optional<LogFault> fault)
{
    if (fault == LogFault::Silent)
        return std::nullopt;
    return EncodeLogPacket(command, p);
}

// 'K' and 'L': the packet V of the file, at most LogLimits().bytes bytes.
// L is not looked at.
std::optional<Reply> SendFile(Controller& c, const Request& r)
{
    const LogRequest q = ParseLogRequest(r);
    const LogArea* area = LogAreaFor(c, r.command, q.flash);
    if (!area)
        return std::nullopt;
    std::optional<LogFault> fault;
    const OutgoingLogPacket p = FilePacket(c, r.command, StoredFile(*area, r.command), q.flash, q.value,
                                           std::min(c.LogLimits().bytes, kMaxFilePacketBytes), fault);
    return Answer(r.command, p, fault);
}

// 'M', one packet a request: a code up to 255 starts the transfer of that
// log and sends its first packet; 256 sends the packet after the one sent
// last, or that one again when it was the last (the program asks again with
// 256 when the reply was lost); 512 sends the packets again from record
// V + 1 of the transfer. A transfer with no records (or none from V + 1 on)
// is one packet without data, with the last flag.
std::optional<Reply> SendLog(Controller& c, const Request& r)
{
    const LogRequest q = ParseLogRequest(r);
    const LogArea* area = LogAreaFor(c, 'M', q.flash);
    if (!area)
        return std::nullopt;
    std::optional<LogPlace> place = BeginLogRequest(c, *area, q, c.LogLimits());
    if (!place)
        return std::nullopt;
    std::optional<LogFault> fault;
    const OutgoingLogPacket p = TransferPacket(c, *c.CurrentLogTransfer(), q.flash, *place, fault);
    return Answer('M', p, fault);
}

} // namespace

void InstallLogCommands(Controller& controller)
{
    controller.SetHandler('K', SendFile);
    controller.SetHandler('L', SendFile);
    controller.SetHandler('M', SendLog);
}

} // namespace mtxsim
