#include "MainCore.h"

namespace k32 {

MainCore::MainCore(TickClock& clock, SerialPortProvider& ports, MessageService& messages, LinkView& view, DeviceUi& ui,
                   InfoDisplay& display, BatchHooks& batch)
    : Transport(clock, ports, messages, batch),
      Link(clock, Transport, view, batch, messages),
      Query(Link, Transport, Info, Choices, display, batch),
      Engine(Link, Transport, ui)
{
    Link.SetStages(this);
}

} // namespace k32
