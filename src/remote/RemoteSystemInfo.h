#pragma once
// The system information a controller gives over the modem in reply to 'a':
// the hardware record's bytes 4-54 as the serial link reads them (bytes
// 40-54 whatever the generation), then a layout of its own.
//
//   2-3      L, the record length
//   4-54     as on the serial link (sizes, model character, generation,
//            application start bank; the CRCs and log marks when L > 39)
//   55-66    boot version text (major at characters 6-7, minor at 9-10)
//   67-78    boot date text
//   79       board code
//   80-91    BIOS version text, 92-103 BIOS date text
//   104-107  largest compressed block, 108-111 compression block size
//
// Bytes 55-111 are read only when L > 39. The program's controller
// information is filled from it as the serial query fills it, with the
// modem link's own rules: its layout flags, no new bank table, the
// download choices of this link.
#include "link/ControllerInfo.h"
#include "link/DownloadChoices.h"

#include <cstdint>
#include <optional>
#include <span>

namespace k32 {

// A flash area for logs: its banks and its start address.
struct RemoteLogArea {
    uint32_t FirstBank = 0;
    uint32_t LastBank = 0;
    uint32_t Start = 0;
    bool operator==(const RemoteLogArea&) const = default;
};

// What the remote link keeps of the system information beside the program's
// controller information.
struct RemoteControllerValues {
    uint32_t RemoteMaxCompressedBlock = 0;
    uint32_t RemoteCompressionBlockSize = 0;
    bool RemoteCompressionUsable = false;
    bool RemoteLayoutFlagA = false;
    bool RemoteLayoutFlagB = false;
    // The log area of flash 2, when there is a flash 2.
    std::optional<RemoteLogArea> Flash2LogArea;
};

// What the reply gave, for the information pages.
struct RemoteInfoRead {
    bool sizesRead = false;   // L > 0
    bool textsRead = false;   // L > 39: the boot and BIOS texts, the board code
};

// The Upload page as the system information opens it: uploads are offered
// to a BIOS that takes them over the modem (3.36 or later, or another major
// than 1, 2 and 3).
struct RemoteUploadOffer {
    bool uploads = false;            // the Upload tab, the IUP box, the Upload button
    bool blbAndDev = false;          // the BLB and DEV boxes (not on board '2')
    bool graphicResources = false;   // the GRP box (the library bound, a BIOS that takes them)
    bool logLists = false;           // the public-variables and log-project lists
};

// Reads the reply (length: its bytes with the CRC) into info, choices and
// remote. The download choices get the items of this link appended.
RemoteInfoRead ReadRemoteSystemInformation(std::span<const uint8_t> reply, uint32_t length, ControllerInfo& info,
                                           DownloadChoices& choices, RemoteControllerValues& remote);

// The Upload page's controls after the system information.
RemoteUploadOffer OfferRemoteUploads(const ControllerInfo& info, const RemoteControllerValues& remote,
                                     bool resourceLibraryBound);

// A BIOS that takes uploads and the T-memory download over the modem.
bool RemoteBiosTakesUploads(const ControllerInfo& info);

} // namespace k32
