#pragma once
// The main window's machinery without the window: the serial transport, the
// link state machine, the information query and the transfer engine, wired
// together. The window (or a test, or a batch run without a display) supplies
// the clock, the ports and its views.
#include "link/ControllerLink.h"
#include "link/InfoQuery.h"
#include "link/LinkTransport.h"
#include "transfer/TransferEngine.h"

namespace k32 {

class MainCore final : public LinkStages {
public:
    MainCore(TickClock& clock, SerialPortProvider& ports, MessageService& messages, LinkView& view, DeviceUi& ui,
             BatchHooks& batch);

    LinkTransport Transport;
    ControllerLink Link;
    InfoQuery Info;
    k32::TransferEngine Engine;
    uint8_t Generation = 0;

    // LinkStages
    void StartInfoQuery() override { Info.StartInfoQuery(); }
    bool InfoQueryStep() override { return Info.InfoQueryStep(); }
    void TransferEngine() override { Engine.Step(); }
    void EndOfJob() override { Engine.EndOfJob(); }
    int TransferState() const override { return Engine.TransferState; }
    int CurrentJob() const override { return Engine.CurrentJob; }
    void OffLineDuringJob(int job) override {}
    uint8_t ControllerGeneration() const override { return Generation; }
};

} // namespace k32
