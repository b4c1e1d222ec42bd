#pragma once
// The Download button's step for a log item, before the log download window
// comes up: on the known converter, a board '3' that is not of generation 3
// sends its logs at 115200 baud (unless the command line forced 28800). The
// speed change 'p' 11 goes out, the port switches at once without waiting
// for its reply, and after half a second's pause of the link the controller
// is polled at the new speed. The reset timer at the end of the log pass
// brings the line back to 28800.
#include "link/ControllerInfo.h"
#include "link/ControllerLink.h"

namespace k32 {

// The log item is one of the two log flashes: 2 "LOG DATA ON EXPANSION
// MEMORY", 3 "LOG DATA ON BOARD MEMORY"; 0 for any other area.
int LogFlashOfArea(int area);

bool LogDownloadSpeedApplies(const LinkTransport& transport, const ControllerInfo& info, bool force28800);

// Raises the speed where it applies (after a pause of the link that is
// under way, as any event of the program waits for it). True when it applies.
bool RaiseSpeedForLogDownload(ControllerLink& link, const ControllerInfo& info, bool force28800);

} // namespace k32
