#pragma once
// The controller information query: once the controller has answered the
// poll, the link reads what is connected (boot and BIOS headers, hardware
// record, bank map) before it becomes READY.
#include "link/ControllerLink.h"

namespace k32 {

class InfoQuery {
public:
    InfoQuery(ControllerLink& link, LinkTransport& transport) : link_(link), transport_(transport) {}
    void StartInfoQuery();
    bool InfoQueryStep();

    uint8_t InfoStep = 0;

private:
    ControllerLink& link_;
    LinkTransport& transport_;
};

} // namespace k32
