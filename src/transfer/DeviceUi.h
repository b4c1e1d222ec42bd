#pragma once
// What the transfer engine and its machines need of the main window beyond
// the link's view: the device controls, the Compression box, the reset timer.
namespace k32 {

class DeviceUi {
public:
    virtual ~DeviceUi() = default;
    virtual void DisableDeviceUi() = 0;
    virtual void EnableDeviceUi() = 0;
    // The Compression box of the Application tab.
    virtual bool CompressionTicked() const { return false; }
    virtual void SetCompressionTicked(bool ticked) {}
    virtual void SetCompressionEnabled(bool enabled) {}
    // TmrReset: 5 s after a finished transfer the upload controls are reset.
    virtual void StartResetTimer() {}
};

} // namespace k32
