#include "MainCore.h"

namespace k32 {

MainCore::MainCore(TickClock& clock, SerialPortProvider& ports, MessageService& messages, LinkView& view, DeviceUi& ui,
                   BatchHooks& batch)
    : Transport(clock, ports, messages, batch),
      Link(clock, Transport, view, batch, messages),
      Info(Link, Transport),
      Engine(Link, Transport, ui)
{
    Link.SetStages(this);
}

} // namespace k32
