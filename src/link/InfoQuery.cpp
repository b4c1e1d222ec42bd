/*
 * Walks a controller through a chain of reads that learns its boot, BIOS, BLB and application
 * versions and where its file table image lies. On boards with a file table it also reads the
 * hardware record. StartInfoQuery resets the controller information and the download list and
 * sends the first read. Each later reply goes to InfoQueryStep, which handles it by InfoStep and
 * sends the next read through Read, so one read is pending at a time. The reply is copied into
 * reply_, which the pointer and text helpers read. InfoQueryStep returns true only once the
 * application header has been handled.
 */
#include "InfoQuery.h"

#include "link/AreaNames.h"
#include "link/HardwareRecordReader.h"
#include "link/LinkCommand.h"

#include <cstring>

namespace k32 {

// InfoStep starts at 0, which no case handles: a reply taken before StartInfoQuery falls to the
// default case and is dropped.
InfoQuery::InfoQuery(ControllerLink& link, ControllerInfo& info, DownloadChoices& choices, InfoDisplay& display,
                     BatchHooks& batch)
    : InfoStep(link.Wakes(), 0), link_(link), info_(info), choices_(choices), display_(display), batch_(batch)
{
}

void InfoQuery::Read(uint32_t address, uint32_t length, uint8_t nextStep)
{
    ReadAddress = address;
    ReadBlockLength = length;
    // The step is set before the read goes out, so that InfoStep names the read the next reply
    // answers.
    InfoStep = nextStep;
    link_.Send(cmd::ReadMemory, ReadAddress, ReadBlockLength);
}

uint32_t InfoQuery::ReplyU32(size_t at) const
{
    const auto& f = reply_.bytes;
    // Big-endian, bytes at to at+3. The steps pass 4, where a read's data starts.
    return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
}

std::string InfoQuery::ReplyText(size_t at, size_t length) const
{
    return std::string(reinterpret_cast<const char*>(reply_.bytes.data() + at), length);
}

void InfoQuery::SetDefaultBankMap()
{
    info_.Map.SetDefault();
}

void InfoQuery::ClearDeviceInfo()
{
    ClearControllerInfo(info_);
    display_.ClearInfoPages();
    link_.ConnectPollCount = 0;
    // ClearUploadFlags is optional and is skipped when nothing was assigned to it.
    if (ClearUploadFlags)
        ClearUploadFlags();
}

void InfoQuery::StartInfoQuery()
{
    display_.HideNandTab();
    link_.LinkState = kInfo;
    InfoStep = kBootPointer;
    // The image search looks at the end of the second megabyte first, then at the first.
    info_.ImageSearchFlash = 2;
    ClearDeviceInfo();
    // The list starts again from what the window fills in, so that nothing
    // an earlier controller did to it (renames, emptying, log items) stays.
    choices_.Fill();
    display_.DownloadChoicesChanged();
    // The boot pointer is the 4 bytes that start 6 bytes before the boot area's end.
    Read(info_.Map.BootLength - 6, 4, kBootPointer);
}

void InfoQuery::ReadHeaderTexts(std::string& date, std::string& version)
{
    date = ReplyText(4, 12);
    version = ReplyText(16, 12);
    // The date is bytes 4-15 and the version bytes 16-27 of the 30-byte header read; the date's
    // fourth character becomes a space.
    date[3] = ' ';
}

bool InfoQuery::InfoQueryStep()
{
    // Only the hardware-record step waits for the 'a' reply; every other step waits for a memory
    // read. With no matching reply yet, nothing changes and false is returned.
    const uint8_t wanted = InfoStep == kHardwareRecordStep ? cmd::HardwareRecord : cmd::ReadMemory;
    const std::optional<LinkReply> reply = link_.TakeReply(wanted);
    if (!reply)
        return false;
    reply_ = *reply;
    switch (InfoStep) {
    case kBootPointer:
        Read(info_.Banks[info_.Map.BootAreaBank] + ReplyU32(4) + 2, 30, kBootHeader);
        return false;
    case kBootHeader: {
        ReadHeaderTexts(info_.BootHeaderDate, info_.BootHeaderVersion);
        info_.BoardCode = reply_.bytes[32];
        if (const auto type = ControllerTypeOfBoard(info_.BoardCode))
            info_.ControllerType = *type;
        display_.ShowBootInfo(info_);
        // Characters 6-7 and 9-10 of the version text give the major and minor numbers.
        info_.BootMajor = VersionCodeValue(info_.BootHeaderVersion.substr(6, 2));
        info_.BootMinor = VersionCodeValue(info_.BootHeaderVersion.substr(9, 2));
        // Major 1 from minor 70 on, and major 2, take the default bank map. Major 1 below 70 keeps
        // the map as it stands. Any other major takes the default map and marks the board as
        // keeping a file table.
        if (info_.BootMajor == 1) {
            if (info_.BootMinor >= 70)
                SetDefaultBankMap();
        } else if (info_.BootMajor == 2) {
            SetDefaultBankMap();
        } else {
            SetDefaultBankMap();
            info_.FileTableBoard = true;
        }
        // A board with a file table leaves the version chain here for the hardware record;
        // ReadHardwareRecord rejoins it at the BIOS pointer.
        if (info_.FileTableBoard) {
            InfoStep = kHardwareRecordStep;
            link_.Send(cmd::HardwareRecord);
            return false;
        }
        choices_.Rename(kAreaBlk, kAreaBlk);
        choices_.Rename(kAreaVeltoFace, kAreaVeltoFace);
        choices_.Rename(kAreaPMemory, kAreaNone);
        display_.DownloadChoicesChanged();
        // Without a file table, the BIOS pointer is read 6 bytes before the end of the BIOS length
        // in the BIOS bank.
        Read(info_.Banks[info_.Map.BiosBank] + info_.Map.BiosLength - 6, 4, kBiosPointer);
        return false;
    }
    case kBiosPointer: {
        // The pointer counts from 0x10000. Either layout flag moves the header 4 banks up: with
        // BiosBank 4 it is read in bank 8.
        const uint32_t q = ReplyU32(4) - 0x10000;
        const uint32_t bank = (info_.LayoutFlagA || info_.LayoutFlagB) ? info_.Map.BiosBank + 4 : info_.Map.BiosBank;
        Read(info_.Banks[bank] + q + 2, 30, kBiosHeader);
        return false;
    }
    case kBiosHeader:
        ReadHeaderTexts(info_.BiosHeaderDate, info_.BiosHeaderVersion);
        info_.BiosBoardCode = reply_.bytes[32];
        display_.ShowBiosInfo(info_);
        info_.BiosMajor = VersionCodeValue(info_.BiosHeaderVersion.substr(6, 2));
        info_.BiosMinor = VersionCodeValue(info_.BiosHeaderVersion.substr(9, 2));
        if (info_.BiosMajor == 3 && info_.BiosMinor < 62) {
            choices_.Rename(kAreaPMemory, kAreaNone);
            display_.DownloadChoicesChanged();
        }
        // Graphics is marked for BIOS 2.35 and later within major 2, and for any major other than
        // 1 or 2; major 1 never gets it.
        if ((info_.BiosMajor == 2 && info_.BiosMinor >= 35) || (info_.BiosMajor != 1 && info_.BiosMajor != 2))
            info_.GraphicsCapable = true;
        // Example: with ImageSearchFlash = 2 the pointer is read at 2 * 0x100000 - 6 = 0x1FFFFA.
        Read(info_.ImageSearchFlash * 0x100000u - 6, 4, kImagePointer);
        return false;
    case kBlbPointer:
        Read(info_.Banks[info_.Map.BlbBank] + ReplyU32(4) + 4, 50, kBlbHeader);
        return false;
    case kBlbHeader:
        info_.BlbHeaderVersion = ReplyText(8, 5);
        info_.BlbVersion = VersionCodeValue(info_.BlbHeaderVersion);
        // A version value of 1000 is shown as "-----" instead of the header text.
        display_.ShowBlbVersion(info_.BlbVersion == 1000 ? "-----" : info_.BlbHeaderVersion);
        Read(info_.Banks[info_.Map.ApplicationBank], 60, kApplicationHeader);
        return false;
    case kApplicationHeader:
        info_.IupHeaderVersion = ReplyText(20, 5);
        info_.IupVersion = VersionCodeValue(info_.IupHeaderVersion);
        display_.ShowIupVersion(info_.IupVersion == 1000 ? "-----" : info_.IupHeaderVersion);
        // The list is complete: a choice it no longer shows is dropped.
        choices_.KeepChoiceIfShown();
        display_.DownloadChoicesChanged();
        // This is the only step that ends the query.
        return true;
    case kUnusedRead:
        // Reached only after the second megabyte held no mark and the search dropped to the first:
        // the reply is ignored and the first megabyte's pointer is read.
        Read(info_.ImageSearchFlash * 0x100000u - 6, 4, kImagePointer);
        return false;
    case kImagePointer:
        // Six bytes are read at the application address plus the pointer, to be compared with
        // "MTXFAT".
        Read(info_.Layout.ApplicationAddress + ReplyU32(4), 6, kFileTableMark);
        return false;
    case kFileTableMark: {
        const bool found = std::memcmp(reply_.bytes.data() + 4, "MTXFAT", 6) == 0;
        if (found) {
            // There are three outcomes. A mark sets FileSystemImageFlash to the megabyte searched.
            // No mark in the first megabyte still sets it to 1. No mark in the second sends a read
            // whose reply is not used and switches the search to the first megabyte, so at most
            // two megabytes are tried. The first two outcomes go on to the BLB pointer.
            info_.FileSystemImageFlash = info_.ImageSearchFlash == 2 ? 2 : 1;
            Read(info_.Banks[info_.Map.BlbBank], 4, kBlbPointer);
        } else if (info_.ImageSearchFlash == 1) {
            info_.FileSystemImageFlash = 1;
            Read(info_.Banks[info_.Map.BlbBank], 4, kBlbPointer);
        } else {
            Read(info_.Banks[info_.Map.BlbBank], 4, kUnusedRead);
            info_.ImageSearchFlash = 1;
        }
        return false;
    }
    case kHardwareRecordStep:
        ReadHardwareRecord();
        return false;
    default:
        return false;
    }
}

void InfoQuery::ReadHardwareRecord()
{
    const HardwareRecordReader in(reply_.bytes, reply_.length);
    ControllerInfo& ci = info_;
    HardwareRecord& r = ci.Record;
    // Compression and the layout flags are cleared first, so that none of an earlier controller's
    // values stay when this record lacks the fields that set them.
    ci.CompressionUsable = false;
    ci.CompressionUsableSaved = false;
    ci.LayoutFlagA = false;
    ci.LayoutFlagB = false;

    const uint32_t L = in.Length();
    // ReadSizes fails only for L = 0, and then the bank table stays as it was. Model '5' sets flag
    // A; '_' sets flag B when there is a flash 3 and flag A when there is none. Both models take
    // the second bank table.
    if (in.ReadSizes(r)) {
        ci.Banks = DefaultBankTable();
        if (r.ModelChar == '5') {
            ci.LayoutFlagA = true;
        } else if (r.ModelChar == '_') {
            if (r.Flash3Size != 0)
                ci.LayoutFlagB = true;
            else
                ci.LayoutFlagA = true;
        }
        if (r.ModelChar == '5' || r.ModelChar == '_')
            ci.Banks = SecondLayoutBankTable();
    }

    const uint8_t generation = r.ControllerGeneration;
    // Generations 2 and 3 read the longer record. Each field needs both its L threshold and Has:
    // the NAND fields, for instance, need L > 69 and bytes 70-73 before the CRC.
    if (generation == 2 || generation == 3) {
        in.ReadLogFields(r);
        if (L > 51 && in.Has(55, 56))
            r.ModelCode = in.U16(55);
        if (L > 56 && in.Has(57, 64)) {
            r.MaxCompressedBlock = in.U32(57);
            r.CompressionBlockSize = in.U32(61);
            if (CompressionSizesUsable(r)) {
                ci.CompressionUsable = true;
                // Compression is offered, and the box is ticked unless a batch run is on.
                display_.OfferCompression(!batch_.BatchMode());
            }
        }
        if (L > 68 && in.Has(69, 69))
            r.Board2Override = in.U8(69);
        if (L > 69 && in.Has(70, 73)) {
            r.NandType = in.U16(70);
            r.NandCount = in.U16(72);
        }
        display_.ApplyBoardTabs(ci);
        // Board code '2' with no override empties the download list.
        if (ci.BoardCode == '2' && r.Board2Override == 0)
            choices_.Clear();
    } else if (generation == 1 && L > 39 && in.Has(40, 41)) {
        r.ModelCode = in.U16(40);
    }

    // What the hardware page shows, and the log items it offers.
    if (r.BootDevice & 1) {
        ci.DisplayedOnBoardSize = r.Flash2Size;
        ci.DisplayedExternalSize = r.OnBoardFlashSize;
    } else {
        ci.DisplayedOnBoardSize = r.OnBoardFlashSize;
        if (r.Flash2Size != 0) {
            ci.DisplayedExternalSize = r.Flash2Size;
            // A log area is offered only when both of its log marks are nonzero.
            if (r.Flash2LogMarks[0] != 0 && r.Flash2LogMarks[1] != 0)
                choices_.Add(kAreaLogDataExpansion);
        }
    }
    if ((r.Flash3Size != 0 || ci.LayoutFlagA) && r.Flash3LogMarks[0] != 0 && r.Flash3LogMarks[1] != 0)
        choices_.Add(kAreaLogDataOnBoard);
    display_.ShowHardwareInfo(ci);

    if ((ci.ControllerType == 1 && !ci.LayoutFlagA && !ci.LayoutFlagB) || (ci.ControllerType == 2 && r.Flash3Size == 0))
        choices_.Rename(kAreaLogDataOnBoard, kAreaNoLogDataOnBoard);
    // Either layout flag makes the layout dual-bank.
    ci.Layout = BuildAreaLayout(r, ci.LayoutFlagA || ci.LayoutFlagB);
    choices_.Rename(kAreaBlk, kAreaApplication);
    choices_.Rename(kAreaVeltoFace, kAreaNone);
    display_.DownloadChoicesChanged();

    // Generations 1 and 2 use 1024-byte blocks and generation 3 uses 500; any other generation
    // keeps the sizes already set.
    if (generation == 1 || generation == 2) {
        ci.WriteBlockSize = 1024;
        ci.ReadBlockSize = 1024;
    } else if (generation == 3) {
        ci.WriteBlockSize = 500;
        ci.ReadBlockSize = 500;
    }
    // The query rejoins the version chain at the BIOS pointer, 6 bytes before the end of the BIOS
    // area the new layout gives.
    Read(ci.Layout.BiosAreaStart + ci.Layout.BiosAreaLength - 6, 4, kBiosPointer);
}

} // namespace k32
