#include "InfoQuery.h"

#include "link/AreaNames.h"
#include "link/LinkCommand.h"

#include <cstring>

namespace k32 {

InfoQuery::InfoQuery(ControllerLink& link, ControllerInfo& info, DownloadChoices& choices, InfoDisplay& display,
                     BatchHooks& batch)
    : InfoStep(link.Wakes(), 0), link_(link), info_(info), choices_(choices), display_(display), batch_(batch)
{
}

void InfoQuery::Read(uint32_t address, uint32_t length, uint8_t nextStep)
{
    ReadAddress = address;
    ReadBlockLength = length;
    InfoStep = nextStep;
    link_.Send(cmd::ReadMemory, ReadAddress, ReadBlockLength);
}

uint32_t InfoQuery::ReplyU32(size_t at) const
{
    const auto& f = reply_.bytes;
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
    info_.Map.LoadInitial();
    display_.ClearInfoPages();
    info_.FileTableBoard = false;
    info_.GraphicsCapable = false;
    info_.ControllerType = 0;
    // Empty header texts mean "not read yet", as the emptied pages do.
    info_.BootHeaderDate.clear();
    info_.BootHeaderVersion.clear();
    info_.BiosHeaderDate.clear();
    info_.BiosHeaderVersion.clear();
    // Nothing of an earlier controller may decide how the next one is read
    // or written: the whole hardware record, the flags and sizes derived from
    // it and the bank layout start again from what a new board has.
    info_.Record = HardwareRecord{};
    info_.LayoutFlagA = false;
    info_.LayoutFlagB = false;
    info_.CompressionUsable = false;
    info_.CompressionUsableSaved = false;
    info_.WriteBlockSize = 1024;
    info_.ReadBlockSize = 1024;
    info_.TMemoryOffset = 0;
    info_.Layout = AreaLayout{};
    info_.Banks = DefaultBankTable();
    info_.DisplayedOnBoardSize = 0;
    info_.DisplayedExternalSize = 0;
    link_.ConnectPollCount = 0;
    if (ClearUploadFlags)
        ClearUploadFlags();
}

void InfoQuery::StartInfoQuery()
{
    display_.HideNandTab();
    link_.LinkState = kInfo;
    InfoStep = kBootPointer;
    info_.ImageSearchFlash = 2;
    ClearDeviceInfo();
    // The list starts again from what the window fills in, so that nothing
    // an earlier controller did to it (renames, emptying, log items) stays.
    choices_.Fill();
    display_.DownloadChoicesChanged();
    Read(info_.Map.BootLength - 6, 4, kBootPointer);
}

void InfoQuery::ReadHeaderTexts(std::string& date, std::string& version)
{
    date = ReplyText(4, 12);
    version = ReplyText(16, 12);
    date[3] = ' ';
}

bool InfoQuery::InfoQueryStep()
{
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
        switch (info_.BoardCode) {
        case '1':
        case '2':
            info_.ControllerType = 1;
            break;
        case 1:
        case '<':
            info_.ControllerType = 2;
            break;
        case '3':
            info_.ControllerType = 3;
            break;
        default:
            break;
        }
        display_.ShowBootInfo(info_);
        info_.BootMajor = VersionCodeValue(info_.BootHeaderVersion.substr(6, 2));
        info_.BootMinor = VersionCodeValue(info_.BootHeaderVersion.substr(9, 2));
        if (info_.BootMajor == 1) {
            if (info_.BootMinor >= 70)
                SetDefaultBankMap();
        } else if (info_.BootMajor == 2) {
            SetDefaultBankMap();
        } else {
            SetDefaultBankMap();
            info_.FileTableBoard = true;
        }
        if (info_.FileTableBoard) {
            InfoStep = kHardwareRecordStep;
            link_.Send(cmd::HardwareRecord);
            return false;
        }
        choices_.Rename(kAreaBlk, kAreaBlk);
        choices_.Rename(kAreaVeltoFace, kAreaVeltoFace);
        choices_.Rename(kAreaPMemory, kAreaNone);
        display_.DownloadChoicesChanged();
        Read(info_.Banks[info_.Map.BiosBank] + info_.Map.BiosLength - 6, 4, kBiosPointer);
        return false;
    }
    case kBiosPointer: {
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
        if ((info_.BiosMajor == 2 && info_.BiosMinor >= 35) || (info_.BiosMajor != 1 && info_.BiosMajor != 2))
            info_.GraphicsCapable = true;
        Read(info_.ImageSearchFlash * 0x100000u - 6, 4, kImagePointer);
        return false;
    case kBlbPointer:
        Read(info_.Banks[info_.Map.BlbBank] + ReplyU32(4) + 4, 50, kBlbHeader);
        return false;
    case kBlbHeader:
        info_.BlbHeaderVersion = ReplyText(8, 5);
        info_.BlbVersion = VersionCodeValue(info_.BlbHeaderVersion);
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
        return true;
    case kUnusedRead:
        Read(info_.ImageSearchFlash * 0x100000u - 6, 4, kImagePointer);
        return false;
    case kImagePointer:
        Read(info_.Layout.ApplicationAddress + ReplyU32(4), 6, kFileTableMark);
        return false;
    case kFileTableMark: {
        const bool found = std::memcmp(reply_.bytes.data() + 4, "MTXFAT", 6) == 0;
        if (found) {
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
    const auto& f = reply_.bytes;
    ControllerInfo& ci = info_;
    HardwareRecord& r = ci.Record;
    ci.CompressionUsable = false;
    ci.CompressionUsableSaved = false;
    ci.LayoutFlagA = false;
    ci.LayoutFlagB = false;

    const uint32_t L = (uint32_t{f[2]} << 8) | f[3];
    // A field is read only when the frame really carried it (its bytes lie
    // before the CRC) and the record's length covers it: a short or lying
    // record leaves the fields it does not hold at their cleared values.
    const uint32_t frameEnd = reply_.length >= 2 ? reply_.length - 2 : 0;
    auto has = [&](uint32_t first, uint32_t last) { return last < frameEnd && last <= L + 3 && first >= 4; };
    auto u8 = [&](uint32_t at) { return f[at]; };
    auto u16 = [&](uint32_t at) { return static_cast<uint16_t>((f[at] << 8) | f[at + 1]); };
    auto u32 = [&](uint32_t at) {
        return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
    };

    if (L > 0) {
        if (has(4, 4))
            r.SizeClass = u8(4);
        if (has(7, 10))
            r.OnBoardFlashSize = u32(7);
        if (has(11, 11))
            r.ModelChar = u8(11);
        if (has(15, 18))
            r.RamSize = u32(15);
        if (has(23, 26))
            r.Flash2Size = u32(23);
        if (has(31, 34))
            r.Flash3Size = u32(31);
        if (has(37, 37))
            r.BootDevice = u8(37);
        if (has(38, 38))
            r.ControllerGeneration = u8(38);
        if (has(39, 39))
            r.ApplicationStartBank = u8(39);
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
    if (generation == 2 || generation == 3) {
        if (L > 39) {
            if (has(40, 40))
                r.ExtendedAreaCode = u8(40);
            if (has(43, 44))
                r.Flash2PvtCrc = u16(43);
            if (has(45, 46))
                r.Flash2LctCrc = u16(45);
            if (has(47, 48))
                r.Flash3PvtCrc = u16(47);
            if (has(49, 50))
                r.Flash3LctCrc = u16(49);
            if (has(51, 52))
                r.Flash2LogMarks = {u8(51), u8(52)};
            if (has(53, 54))
                r.Flash3LogMarks = {u8(53), u8(54)};
        }
        if (L > 51 && has(55, 56))
            r.ModelCode = u16(55);
        if (L > 56 && has(57, 64)) {
            r.MaxCompressedBlock = u32(57);
            r.CompressionBlockSize = u32(61);
            if (CompressionSizesUsable(r)) {
                ci.CompressionUsable = true;
                display_.OfferCompression(!batch_.BatchMode());
            }
        }
        if (L > 68 && has(69, 69))
            r.Board2Override = u8(69);
        if (L > 69 && has(70, 73)) {
            r.NandType = u16(70);
            r.NandCount = u16(72);
        }
        display_.ApplyBoardTabs(ci);
        if (ci.BoardCode == '2' && r.Board2Override == 0)
            choices_.Clear();
    } else if (generation == 1 && L > 39 && has(40, 41)) {
        r.ModelCode = u16(40);
    }

    // What the hardware page shows, and the log items it offers.
    if (r.BootDevice & 1) {
        ci.DisplayedOnBoardSize = r.Flash2Size;
        ci.DisplayedExternalSize = r.OnBoardFlashSize;
    } else {
        ci.DisplayedOnBoardSize = r.OnBoardFlashSize;
        if (r.Flash2Size != 0) {
            ci.DisplayedExternalSize = r.Flash2Size;
            if (r.Flash2LogMarks[0] != 0 && r.Flash2LogMarks[1] != 0)
                choices_.Add(kAreaLogDataExpansion);
        }
    }
    if ((r.Flash3Size != 0 || ci.LayoutFlagA) && r.Flash3LogMarks[0] != 0 && r.Flash3LogMarks[1] != 0)
        choices_.Add(kAreaLogDataOnBoard);
    display_.ShowHardwareInfo(ci);

    if ((ci.ControllerType == 1 && !ci.LayoutFlagA && !ci.LayoutFlagB) || (ci.ControllerType == 2 && r.Flash3Size == 0))
        choices_.Rename(kAreaLogDataOnBoard, kAreaNoLogDataOnBoard);
    WriteAreaLayout();
    choices_.Rename(kAreaBlk, kAreaApplication);
    choices_.Rename(kAreaVeltoFace, kAreaNone);
    display_.DownloadChoicesChanged();

    if (generation == 1 || generation == 2) {
        ci.WriteBlockSize = 1024;
        ci.ReadBlockSize = 1024;
    } else if (generation == 3) {
        ci.WriteBlockSize = 500;
        ci.ReadBlockSize = 500;
    }
    Read(ci.Layout.BiosAreaStart + ci.Layout.BiosAreaLength - 6, 4, kBiosPointer);
}

void InfoQuery::WriteAreaLayout()
{
    ControllerInfo& ci = info_;
    AreaLayout& a = ci.Layout;
    const uint32_t n = ci.Record.ApplicationStartBank;
    const bool flag = ci.LayoutFlagA || ci.LayoutFlagB;
    const bool twoMb = ci.Record.OnBoardFlashSize == 0x200000;
    a.BiosAreaStart = 0x10000;
    a.BiosFirstBank = flag ? 8 : 4;
    a.SetBiosBanks(n);
    a.LastOnBoardBank = twoMb ? (flag ? 38 : 34) : 18;
    // No controller leaves no bank to its BIOS or to its application: such a
    // record makes the application area unusable, and no length wraps.
    a.Usable = n >= 1 && a.ApplicationFirstBank <= a.LastOnBoardBank;
    const uint32_t areaBanks = twoMb ? 31 : 15;
    a.ApplicationAreaLength = a.Usable && n < areaBanks ? (areaBanks - n) * 0x10000 : 0;
    a.OneMbApplicationLength = a.Usable && n < 15 ? (15 - n) * 0x10000 : 0;
    a.Flash3TestStart = 0x600000;
    a.Flash3TestFirstBank = 0;
    a.Flash3TestLastBank = ci.Record.Flash3Size == 0x200000 ? 34 : 18;
}

} // namespace k32
