#include "MainCore.h"

namespace k32 {

MainCore::MainCore(TickClock& clock, SerialPortProvider& ports, MessageService& messages, LinkView& view, DeviceUi& ui,
                   InfoDisplay& display, BatchHooks& batch)
    : Transport(clock, ports, messages, batch),
      Link(clock, Transport, view, batch, messages),
      Query(Link, Transport, Info, Choices, display, batch),
      Engine(Link, Transport, Info, ui, Queue, batch, messages)
{
    Link.SetStages(this);
    Link.OnResetUploadUi = [this] { Queue.Clear(); };
}

} // namespace k32
