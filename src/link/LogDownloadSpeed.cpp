/*
 * Decides whether a log download may run at 115200 baud and, where it may, queues the change
 * behind the link's current pause. Inside it, 'p' goes out, the port switches speed without
 * reading a reply, and after a further 500 ms pause a poll goes out at the new speed.
 */
#include "link/LogDownloadSpeed.h"

#include "link/AreaNames.h"
#include "link/LinkCommand.h"

namespace k32 {

namespace {

// The controller switches after its reply; the link keeps quiet meanwhile.
constexpr uint32_t kSpeedSwitchMs = 500;

} // namespace

int LogFlashOfArea(int area)
{
    switch (area) {
    case kAreaLogDataExpansion:
        return 2;
    case kAreaLogDataOnBoard:
        return 3;
    default:
        return 0;
    }
}

bool LogDownloadSpeedApplies(const LinkTransport& transport, const ControllerInfo& info, bool force28800)
{
    return transport.KnownConverter() && info.BoardCode == '3' && info.Record.ControllerGeneration != 3 && !force28800;
}

bool RaiseSpeedForLogDownload(ControllerLink& link, const ControllerInfo& info, bool force28800)
{
    if (!LogDownloadSpeedApplies(link.Transport(), info, force28800))
        return false;
    link.AfterPause([&link] {
        LinkTransport& t = link.Transport();
        // The port may have closed while the earlier pause ran; then no speed change is sent.
        if (!t.PortOpen())
            return;
        t.SendRequest(link.ControllerAddress, cmd::SpeedChange, kSpeedCode115200, 0);
        // The port is switched right after 'p' is written, and the 500 ms pause below keeps the
        // link quiet while the controller switches too.
        t.ApplyBaudRate(115200);
        link.PauseLink(kSpeedSwitchMs, [&link] {
            link.Transport().SendRequest(link.ControllerAddress, cmd::Poll, 0, 0);
        });
    });
    return true;
}

} // namespace k32
