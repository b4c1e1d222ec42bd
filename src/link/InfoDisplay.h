#pragma once
// What the information query shows on the way: the window's information
// pages, the board's tabs, the compression box. The main window implements
// it; a headless run and the tests use a recorder.
#include <string>

namespace k32 {

struct ControllerInfo;

class InfoDisplay {
public:
    virtual ~InfoDisplay() = default;
    // The NAND tab is hidden at the start of every query (a board with NAND
    // shows it again when its hardware record has been read).
    virtual void HideNandTab() = 0;
    // Empties the information pages and hides the hardware fields.
    virtual void ClearInfoPages() = 0;
    virtual void ShowBootInfo(const ControllerInfo& info) = 0;
    virtual void ShowBiosInfo(const ControllerInfo& info) = 0;
    // "-----" when the version code is unreadable.
    virtual void ShowBlbVersion(const std::string& text) = 0;
    virtual void ShowIupVersion(const std::string& text) = 0;
    virtual void ApplyBoardTabs(const ControllerInfo& info) = 0;
    virtual void ShowHardwareInfo(const ControllerInfo& info) = 0;
    // The controller takes compressed writes: the box is enabled and, unless
    // this is a batch run, ticked.
    virtual void OfferCompression(bool tick) = 0;
    // The download list has changed.
    virtual void DownloadChoicesChanged() = 0;
};

} // namespace k32
