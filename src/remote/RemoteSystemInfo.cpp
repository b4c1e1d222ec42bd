#include "remote/RemoteSystemInfo.h"

#include "link/AreaNames.h"
#include "link/HardwareRecordReader.h"

namespace k32 {

namespace {

void ReadHeaderTexts(const HardwareRecordReader& in, uint32_t at, std::string& version, std::string& date)
{
    version = in.Text(at, 12);
    date = in.Text(at + 12, 12);
    // As the serial query shows a header's date.
    date[3] = ' ';
}

} // namespace

bool RemoteBiosTakesUploads(const ControllerInfo& info)
{
    return (info.BiosMajor == 3 && info.BiosMinor >= 36) ||
           (info.BiosMajor != 1 && info.BiosMajor != 2 && info.BiosMajor != 3);
}

RemoteInfoRead ReadRemoteSystemInformation(std::span<const uint8_t> reply, uint32_t length, ControllerInfo& info,
                                           DownloadChoices& choices, RemoteControllerValues& remote)
{
    const HardwareRecordReader in(reply, length);
    HardwareRecord& r = info.Record;
    RemoteInfoRead read;

    // Only the log marks and this link's flags start again: the main flags
    // and the compression of the main window stay.
    r.Flash2LogMarks = {0, 0};
    r.Flash3LogMarks = {0, 0};
    remote.RemoteLayoutFlagA = false;
    remote.RemoteLayoutFlagB = false;

    read.sizesRead = in.ReadSizes(r);
    if (read.sizesRead) {
        const uint8_t model = r.ModelChar;
        if (model == '5')
            remote.RemoteLayoutFlagA = true;
        else if (model == '_' || model == ']' || model == 'N')
            remote.RemoteLayoutFlagB = true;
        if (remote.RemoteLayoutFlagB && r.Flash3Size == 0) {
            remote.RemoteLayoutFlagB = false;
            remote.RemoteLayoutFlagA = true;
        }
        // The banks the writes address are this controller's: a dual-bank
        // flash has 8 KB banks below 0x10000, and a table left from another
        // controller would write where the controller erases other banks.
        info.Banks = (model == '5' || model == '_') ? SecondLayoutBankTable() : DefaultBankTable();
        if (remote.RemoteLayoutFlagA)
            info.LayoutFlagA = true;
        if (remote.RemoteLayoutFlagB)
            info.LayoutFlagB = true;
    }

    if (in.Length() > 39) {
        in.ReadLogFields(r);
        if (in.Has(55, 103)) {
            ReadHeaderTexts(in, 55, info.BootHeaderVersion, info.BootHeaderDate);
            info.BoardCode = in.U8(79);
            ReadHeaderTexts(in, 80, info.BiosHeaderVersion, info.BiosHeaderDate);
            read.textsRead = true;
        }
        if (in.Has(104, 111)) {
            remote.RemoteMaxCompressedBlock = in.U32(104);
            remote.RemoteCompressionBlockSize = in.U32(108);
        }
    }

    // Compression: on the sizes last stored, and only where the '8' frame's
    // 16-bit offset reaches across the largest block.
    HardwareRecord sizes;
    sizes.MaxCompressedBlock = remote.RemoteMaxCompressedBlock;
    sizes.CompressionBlockSize = remote.RemoteCompressionBlockSize;
    if (CompressionSizesUsable(sizes))
        remote.RemoteCompressionUsable = true;

    if (read.textsRead) {
        if (const auto type = ControllerTypeOfBoard(info.BoardCode))
            info.ControllerType = *type;
        info.BootMajor = VersionCodeValue(info.BootHeaderVersion.substr(6, 2));
        info.BootMinor = VersionCodeValue(info.BootHeaderVersion.substr(9, 2));
        info.BiosMajor = VersionCodeValue(info.BiosHeaderVersion.substr(6, 2));
        info.BiosMinor = VersionCodeValue(info.BiosHeaderVersion.substr(9, 2));
    }
    if (info.BootMajor == 1) {
        if (info.BootMinor >= 70)
            info.Map.SetDefault();
    } else if (info.BootMajor == 2) {
        info.Map.SetDefault();
    } else {
        info.Map.SetDefault();
        info.FileTableBoard = true;
    }

    // What the pages show of the memories, as the serial query works it out.
    if (r.BootDevice & 1) {
        info.DisplayedOnBoardSize = r.Flash2Size;
        info.DisplayedExternalSize = r.OnBoardFlashSize;
    } else {
        info.DisplayedOnBoardSize = r.OnBoardFlashSize;
        info.DisplayedExternalSize = r.Flash2Size;
    }
    info.Layout = BuildAreaLayout(r, remote.RemoteLayoutFlagA || remote.RemoteLayoutFlagB);
    remote.Flash2LogArea.reset();
    if (r.Flash2Size != 0)
        remote.Flash2LogArea = RemoteLogArea{0, r.Flash2Size == 0x200000 ? 34u : 18u, 0x400000};

    if (r.Flash2LogMarks[0] != 0 && r.Flash2LogMarks[1] != 0)
        choices.Add(kAreaLogDataExpansion);
    if ((r.Flash3Size != 0 || remote.RemoteLayoutFlagA) && r.Flash3LogMarks[0] != 0 && r.Flash3LogMarks[1] != 0)
        choices.Add(kAreaLogDataOnBoard);
    if (RemoteBiosTakesUploads(info))
        choices.Add(kAreaTMemory);
    return read;
}

RemoteUploadOffer OfferRemoteUploads(const ControllerInfo& info, const RemoteControllerValues& remote,
                                     bool resourceLibraryBound)
{
    RemoteUploadOffer offer;
    if (!RemoteBiosTakesUploads(info))
        return offer;
    offer.uploads = true;
    offer.blbAndDev = info.BoardCode != '2';
    offer.graphicResources = resourceLibraryBound && info.GraphicsCapable;
    const HardwareRecord& r = info.Record;
    offer.logLists = r.Flash2Size != 0 || r.Flash3Size != 0 || remote.RemoteLayoutFlagA;
    return offer;
}

} // namespace k32
