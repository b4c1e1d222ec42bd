#pragma once
// The controller information query: once the controller has answered the
// poll, the link reads what is connected before it becomes READY. One read
// per step, each sent when the previous reply has come:
//
//   1  boot pointer (4 bytes at the end of the boot area)
//   2  boot header: date, version, board code; the version decides the bank
//      map and whether the board keeps a file table
//   19 hardware record ('a'), boards with a file table only
//   3  BIOS pointer, 4 BIOS header
//   9  pointer at the end of the second (then the first) megabyte,
//   10 "MTXFAT" there? (8: a read whose reply is not used)
//   5  BLB pointer, 6 BLB header, 7 application header: done
#include "link/ControllerInfo.h"
#include "link/ControllerLink.h"
#include "link/DownloadChoices.h"
#include "link/InfoDisplay.h"

#include <functional>

namespace k32 {

// The steps: each names the read whose reply it waits for.
enum InfoStepValue : uint8_t {
    kBootPointer = 1,
    kBootHeader = 2,
    kBiosPointer = 3,
    kBiosHeader = 4,
    kBlbPointer = 5,
    kBlbHeader = 6,
    kApplicationHeader = 7,  // the last: the query is done with its reply
    kUnusedRead = 8,         // its reply is not used
    kImagePointer = 9,       // at the end of a megabyte of the image search
    kFileTableMark = 10,     // "MTXFAT" where the pointer says?
    kHardwareRecordStep = 19,
};

class InfoQuery {
public:
    InfoQuery(ControllerLink& link, ControllerInfo& info, DownloadChoices& choices, InfoDisplay& display,
              BatchHooks& batch);

    void StartInfoQuery();
    bool InfoQueryStep();
    // Forgets everything known about the controller.
    void ClearDeviceInfo();
    void SetDefaultBankMap();

    // Clears what other parts of the program derived from the controller
    // (the upload scheduler's flags); called by ClearDeviceInfo.
    std::function<void()> ClearUploadFlags;

    // The query's step: the read it waits for (LinkWake.h).
    StepInput<uint8_t> InfoStep;
    uint32_t ReadAddress = 0;
    uint32_t ReadBlockLength = 0;

private:
    void Read(uint32_t address, uint32_t length, uint8_t nextStep);
    uint32_t ReplyU32(size_t at) const;
    std::string ReplyText(size_t at, size_t length) const;
    void ReadHardwareRecord();
    void ReadHeaderTexts(std::string& date, std::string& version);

    ControllerLink& link_;
    // The reply the step took.
    LinkReply reply_;
    ControllerInfo& info_;
    DownloadChoices& choices_;
    InfoDisplay& display_;
    BatchHooks& batch_;
};

} // namespace k32
