/*
 * Installs streaming handlers for the 'K', 'L' and 'M' log transfers. A request gets no immediate
 * reply; instead, StartStream is handed a step callable that gives one encoded packet per call,
 * with the first due the configured latency after the request. Each step keeps its own position
 * and an ended flag, and returning nothing is how a step signals the end. A file stream copies the
 * stored bytes when the request comes. A log stream reads the controller's current LogTransfer at
 * every step, so a later 'M' request that replaces the transfer changes what the stream sends.
 */
#include "sim/LogStreams.h"

#include "sim/Controller.h"
#include "sim/LogPackets.h"

#include <algorithm>

namespace mtxsim {

namespace {

LogPacketLimits StreamLimits(Controller& c)
{
    LogPacketLimits limits = c.LogLimits();
    // Stream packets are capped by kMaxStreamPacketBytes as well as by the controller's own limit.
    limits.bytes = std::min(limits.bytes, kMaxStreamPacketBytes);
    return limits;
}

Micros FirstPacketReady(const Controller& c, const Request& r)
{
    // latencyMs is turned into microseconds and added to the request's time.
    return r.at + Micros{c.Config().latencyMs} * kMicrosPerMs;
}

std::optional<Reply> StopsHere(Controller& c, uint8_t command)
{
    c.Note(std::string(1, static_cast<char>(command)) + " stream: the controller goes quiet");
    return std::nullopt;
}

// 'K' and 'L': the file as it is when the request comes, from packet V on.
std::optional<Reply> StreamFile(Controller& c, const Request& r)
{
    const LogRequest q = ParseLogRequest(r);
    const LogArea* area = LogAreaFor(c, r.command, q.flash);
    if (!area)
        return std::nullopt;
    const std::span<const uint8_t> stored = StoredFile(*area, r.command);
    c.Note(LogFileName(r.command) + " of " + LogFlashName(q.flash) + " streamed from packet " +
           std::to_string(q.value));
    // The file is copied into the closure so that later changes to the area do not affect a stream
    // under way.
    auto step = [command = r.command, flash = q.flash, file = std::vector<uint8_t>(stored.begin(), stored.end()),
                 per = StreamLimits(c).bytes, number = q.value, ended = false](Controller& ctl) mutable
        -> std::optional<Reply> {
        if (ended)
            return std::nullopt;
        std::optional<LogFault> fault;
        const OutgoingLogPacket p = FilePacket(ctl, command, file, flash, number, per, fault);
        if (fault == LogFault::Silent)
            return StopsHere(ctl, command);
        // After a Gap the packet sent was number + 1, so counting resumes after that one.
        number = (fault == LogFault::Gap ? number + 1 : number) + 1;
        // ended makes the call after the last packet return nothing.
        ended = p.last;
        return EncodeLogPacket(command, p);
    };
    c.StartStream(r.command, std::move(step), FirstPacketReady(c, r));
    return std::nullopt;
}

// The SplitHead fault: `p` keeps its first data bytes and its record FROM,
// the packet returned holds the rest (FROM + 1 on). A packet of one record,
// or too short to cut, goes out whole.
std::optional<OutgoingLogPacket> SplitOffHead(Controller& c, OutgoingLogPacket& p)
{
    // A split needs at least two records (TO above FROM) and more data than kSplitHeadBytes. For
    // example, records 4 to 6 become records 4 to 4, then 5 to 6.
    if (p.to <= p.number || p.data.size() <= kSplitHeadBytes) {
        c.Note("fault: M packet too small to split, sent whole");
        return std::nullopt;
    }
    OutgoingLogPacket rest = p;
    rest.number = p.number + 1;
    rest.data.erase(rest.data.begin(), rest.data.begin() + kSplitHeadBytes);
    p.data.resize(kSplitHeadBytes);
    p.to = p.number;
    p.last = false;
    c.Note("fault: M packet sent as records " + std::to_string(p.number) + " with " + std::to_string(p.data.size()) +
           " bytes, then " + std::to_string(rest.number) + " to " + std::to_string(rest.to));
    return rest;
}

// 'M': a new transfer, or the one under way from a record on.
std::optional<Reply> StreamLog(Controller& c, const Request& r)
{
    const LogRequest q = ParseLogRequest(r);
    const LogArea* area = LogAreaFor(c, 'M', q.flash);
    if (!area)
        return std::nullopt;
    const std::optional<LogPlace> place = BeginLogRequest(c, *area, q, StreamLimits(c));
    if (!place)
        return std::nullopt;
    auto step = [flash = q.flash, place = *place, ended = false,
                 rest = std::optional<OutgoingLogPacket>()](Controller& ctl) mutable -> std::optional<Reply> {
        // The second half of a split goes out on the next call, ahead of anything else, and its
        // last flag decides whether the stream ends.
        if (rest) {
            const Reply reply = EncodeLogPacket('M', *rest);
            ended = rest->last;
            rest.reset();
            return reply;
        }
        if (ended)
            return std::nullopt;
        std::optional<LogTransfer>& transfer = ctl.CurrentLogTransfer();
        // If the controller holds no transfer at this step, the stream ends.
        if (!transfer) {
            ctl.Note("the log transfer is no more: the stream ends");
            return std::nullopt;
        }
        std::optional<LogFault> fault;
        OutgoingLogPacket p = TransferPacket(ctl, *transfer, flash, place, fault);
        if (fault == LogFault::Silent)
            return StopsHere(ctl, 'M');
        // The stream advances its own place rather than relying on transfer->next. A Gap has
        // already moved place inside TransferPacket.
        if (place.packet)
            place.packet = *place.packet + 1;
        if (fault == LogFault::SplitHead) {
            rest = SplitOffHead(ctl, p);
            if (rest)
                return EncodeLogPacket('M', p);
        }
        ended = p.last;
        return EncodeLogPacket('M', p);
    };
    c.StartStream('M', std::move(step), FirstPacketReady(c, r));
    return std::nullopt;
}

} // namespace

void InstallLogStreams(Controller& controller)
{
    controller.SetHandler('K', StreamFile);
    controller.SetHandler('L', StreamFile);
    controller.SetHandler('M', StreamLog);
}

} // namespace mtxsim
