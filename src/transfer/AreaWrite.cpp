// The area write (an area of banks, plain or zlib-compressed) and the boot
// write (the same after a boot-write enable).
#include "FlashWrites.h"

#include "link/LinkCommand.h"
#include "transfer/TransferEngine.h"

#include <zlib.h>

#include <algorithm>

namespace k32 {

namespace {

bool HasData(const uint8_t* p, uint32_t length)
{
    return std::any_of(p, p + length, [](uint8_t b) { return b != 0xFF; });
}

} // namespace

void FlashWrites::AreaSetUp()
{
    Memo("");
    Report(" >>> erasing flash... ");
    const uint32_t last = (CurrentJob == 7 && info_.LayoutFlagB) ? WriteArea.LastBank + 33 : WriteArea.LastBank + 1;
    BarRange(static_cast<int>(WriteArea.FirstBank), static_cast<int>(last));
    BarTo(0);
    CompressionBuffer.assign(info_.Record.MaxCompressedBlock, 0);
    SourceOffset = 0;
    CompressedLength = info_.Record.MaxCompressedBlock;
    LastSourceBlock = false;
    AreaWriteStep = 1;
    EraseBank = WriteArea.FirstBank;
    transport_.SendRequest(link_.ControllerAddress, cmd::WriteEnable, 0, 0);
    SecondPassDone = false;
}

bool FlashWrites::AreaStep()
{
    switch (AreaWriteStep) {
    case 1:
        if (!EnableGranted(reply::Enable))
            return false;
        EraseBankOfArea();
        AreaWriteStep = 2;
        return false;
    case 2: {
        if (!Erased(" ### ERROR ### ERASE FAILURE"))
            return false;
        if (EraseBank == 0 && WriteArea.FlashNumber == 3 && info_.LayoutFlagB)
            EraseBank = 8;
        else
            ++EraseBank;
        if (EraseBank <= WriteArea.LastBank) {
            EraseBankOfArea();
            return false;
        }
        // The application of a 4 MB dual-bank board also clears the log
        // flash (banks 0 and 8 to 38 of flash 3), then its first bank once
        // more.
        if (CurrentJob == 7 && info_.LayoutFlagB && !SecondPassDone) {
            if (WriteArea.FlashNumber != 3) {
                WriteArea.FlashNumber = 3;
                EraseBank = 0;
                WriteArea.LastBank = 38;
                transport_.SendRequest(link_.ControllerAddress, cmd::Erase, 0, 3);
                return false;
            }
            WriteArea.FlashNumber = 0;
            EraseBank = WriteArea.FirstBank;
            WriteArea.LastBank = WriteArea.FirstBank;
            SecondPassDone = true;
            transport_.SendRequest(link_.ControllerAddress, cmd::Erase, WriteArea.FirstBank, 0);
            return false;
        }
        StartAreaWriting();
        return false;
    }
    case 3:
        SecondPassDone = false;
        if (Take(reply::Write)) {
            if (Status() == 8)
                FailUpload(" ### ERROR ### WRITE FAILURE");
            else if (Status() == reply::Done)
                PlainChunkStep(AreaWriteStep);
        }
        return false;
    case 4:
        if (!TakeAllWritten())
            return false;
        return AreaWriteEnd();
    case 6: {
        if (!Take(reply::BlockWritten))
            return false;
        if (Status() == 7) {
            switch (transport_.FrameBuffer[3]) {
            case 1:
                FailUpload(" ### ERROR ### COMPRESSION FAILURE");
                break;
            case 3:
                FailUpload(" ### ERROR ### COMPRESSION AND FLASH FAILURE");
                break;
            default:
                FailUpload(" ### ERROR ### WRITE FAILURE");
                break;
            }
            return false;
        }
        if (Status() != reply::Done)
            return false;
        PartialBlock = AreaWriteFinished = LastSourceBlock = FinalDataBlock = ShortFinalBlock = false;
        CompressedLength = info_.Record.MaxCompressedBlock;
        const uint32_t n = image_.ImageLength;
        const uint32_t b = info_.Record.CompressionBlockSize;
        const uint32_t u = image_.ImageUsedLength ? image_.ImageUsedLength : n;
        SourceOffset += b;
        if (SourceOffset == n + b - 40 || SourceOffset >= n - 1) {
            // The tail has been written: the closing empty block.
            transport_.CompressedLength = info_.Record.MaxCompressedBlock;
            SendAt(cmd::CompressedBlock, AddressOffset, 0, nullptr, 0);
            BarToMaximum();
            AreaWriteFinished = true;
            AreaWriteStep = 4;
            return false;
        }
        bool tail = false;
        if (SourceOffset >= n - 1 - b) {
            ShortFinalBlock = SourceOffset > n - 1 - b;
            LastSourceBlock = FinalDataBlock = true;
        } else if (SourceOffset > u - 1) {
            // Past the used part: the 0xFF filler is skipped, only the
            // 40-byte tail with the image's trailer follows.
            SourceOffset = n - 40;
            LastSourceBlock = true;
            tail = true;
        } else if (SourceOffset + b > u - 1) {
            PartialBlock = true;
        }
        uint32_t length = b;
        if (tail)
            length = 40;
        else if (PartialBlock)
            length = u - SourceOffset;
        else if (ShortFinalBlock)
            length = n - SourceOffset;
        if (!Compress(image_.ImageBuffer.data() + SourceOffset, length)) {
            CompressionFailure();
            return false;
        }
        Remaining = CompressedLength;
        AddressOffset = SourceOffset;
        ContinuationOffset = 0;
        ChunkLength = std::min(CompressedLength, WriteBlockSize());
        SentInBlock = 0;
        transport_.CompressedLength = CompressedLength;
        SendAt(cmd::CompressedBlock, WriteArea.StartAddress + AddressOffset, ChunkLength, CompressionBuffer.data(),
               CompressedLength);
        AreaWriteStep = CompressedLength < WriteBlockSize() ? 6 : 7;
        return false;
    }
    case 7:
        if (!Take(reply::SendMore))
            return false;
        if (Status() == 7) {
            FailUpload(" ### ERROR ### FAILURE WRITING IN FLASH");
            return false;
        }
        if (Status() != reply::Done)
            return false;
        Remaining -= ChunkLength;
        ContinuationOffset += ChunkLength;
        SentInBlock += ChunkLength;
        ChunkLength = std::min(Remaining, WriteBlockSize());
        if (ChunkLength == 0)
            AreaWriteStep = 6;
        SendAt(cmd::CompressedContinuation, ContinuationOffset, ChunkLength, CompressionBuffer.data() + SentInBlock,
               CompressedLength - SentInBlock);
        BarStep();
        return false;
    case 8:
        return SpeedBackStep(true);
    default:
        return false;
    }
}

void FlashWrites::EraseBankOfArea()
{
    transport_.SendRequest(link_.ControllerAddress, cmd::Erase, EraseBank, WriteArea.FlashNumber);
    BarStep();
}

void FlashWrites::StartAreaWriting()
{
    Remaining = image_.ImageLength;
    Report(" >>> OK <<< ");
    Memo("");
    Report(" >>> writing flash... ");
    const uint32_t b = info_.Record.CompressionBlockSize;
    if (ui_.CompressionTicked() && info_.CompressionUsable && b != 0) {
        // Every block must compress below the controller's maximum, or the
        // whole image goes out plain.
        bool failed = false;
        for (uint32_t i = 0; !failed && uint64_t(i) * b <= uint64_t(image_.ImageLength) - 1; ++i) {
            const uint32_t from = i * b;
            failed = !Compress(image_.ImageBuffer.data() + from, std::min(b, image_.ImageLength - from));
        }
        if (failed)
            ui_.SetCompressionTicked(false);
        CompressedLength = info_.Record.MaxCompressedBlock;
    }
    transport_.CompressedTiming = ui_.CompressionTicked() && info_.CompressionUsable;
    if (transport_.CompressedTiming && b != 0)
        StartCompressedWrite();
    else
        StartPlainWrite();
}

void FlashWrites::StartPlainWrite()
{
    BarRange(0, static_cast<int>(ProgressTotal / WriteBlockSize() + 5));
    BarTo(0);
    ChunkLength = std::min(Remaining, WriteBlockSize());
    AddressOffset = 0;
    SentInBlock = 0;
    BarStep();
    SendAt(cmd::WriteBlock, WriteArea.StartAddress + AddressOffset, ChunkLength, image_.ImageBuffer.data(),
           image_.ImageLength);
    AreaWriteStep = 3;
}

void FlashWrites::PlainChunkStep(uint8_t& stepField)
{
    const uint8_t* start = image_.ImageBuffer.data();
    while (true) {
        Remaining -= ChunkLength;
        AddressOffset += ChunkLength;
        SentInBlock += ChunkLength;
        ChunkLength = std::min(Remaining, WriteBlockSize());
        if (ChunkLength == 0) {
            stepField = 4;
            BarToMaximum();
            if (CurrentJob == 8)
                transport_.FinalBiosBlock = true;
            break;
        }
        if (HasData(start + SentInBlock, ChunkLength)) {
            BarStep();
            break;
        }
    }
    SendAt(cmd::WriteBlock, WriteArea.StartAddress + AddressOffset, ChunkLength, start + SentInBlock,
           image_.ImageLength - SentInBlock);
}

bool FlashWrites::Compress(const uint8_t* data, uint32_t length)
{
    const uint32_t maximum = info_.Record.MaxCompressedBlock;
    if (CompressionBuffer.size() < maximum)
        CompressionBuffer.assign(maximum, 0);
    uLongf out = maximum;
    const int result = compress(CompressionBuffer.data(), &out, data, length);
    CompressedLength = static_cast<uint32_t>(out);
    // A block that does not fit, or does not come out below the maximum,
    // cannot go compressed.
    return result == Z_OK && CompressedLength < maximum;
}

void FlashWrites::StartCompressedWrite()
{
    const uint32_t n = image_.ImageLength;
    const uint32_t b = info_.Record.CompressionBlockSize;
    LastSourceBlock = n <= b;
    if (!Compress(image_.ImageBuffer.data(), LastSourceBlock ? n : b)) {
        CompressionFailure();
        return;
    }
    Remaining = CompressedLength;
    BarRange(0, static_cast<int>(ProgressTotal / (2 * WriteBlockSize()) + 5));
    BarTo(0);
    if (CompressedLength >= WriteBlockSize()) {
        ChunkLength = WriteBlockSize();
        AreaWriteStep = 7;
    } else {
        ChunkLength = CompressedLength;
        AreaWriteStep = 6;
    }
    AddressOffset = 0;
    ContinuationOffset = 0;
    SentInBlock = 0;
    transport_.CompressedLength = CompressedLength;
    SendAt(cmd::CompressedBlock, WriteArea.StartAddress + AddressOffset, ChunkLength, CompressionBuffer.data(),
           CompressedLength);
    BarStep();
}

void FlashWrites::CompressionFailure()
{
    info_.CompressionUsable = false;
    FailUpload(" ### CANNOT USE COMPRESSION FOR THESE DATA ####");
}

bool FlashWrites::AreaWriteEnd()
{
    CompressionBuffer.clear();
    CompressionBuffer.shrink_to_fit();
    Report(" >>> OK <<< ");
    if (info_.BoardCode == '3' && transport_.PortBaudRate() == 115200) {
        transport_.SendRequest(link_.ControllerAddress, cmd::SpeedChange, kSpeedCode28800, 0);
        transport_.RequestedBaudRate = 28800;
        AreaWriteStep = 8;
        return false;
    }
    return true;
}

// --- Boot write (job 11) ---

void FlashWrites::BootSetUp()
{
    Memo("");
    Report(" >>> erasing flash... ");
    BarRange(static_cast<int>(WriteArea.FirstBank), static_cast<int>(WriteArea.LastBank + 1));
    BarTo(0);
    BootWriteStep = 5;
    EraseBank = WriteArea.FirstBank;
    transport_.SendRequest(link_.ControllerAddress, cmd::BootWriteEnable, 0, 0);
}

bool FlashWrites::BootStep()
{
    switch (BootWriteStep) {
    case 5:
        if (!EnableGranted(reply::BootEnable))
            return false;
        EraseBankOfArea();
        BootWriteStep = 2;
        return false;
    case 2:
        if (!Erased(" ### ERROR ### ERASE FAILURE", " >>>>>  ERROR  >>>>>  ERASE FAILURE"))
            return false;
        if (++EraseBank <= WriteArea.LastBank) {
            EraseBankOfArea();
            return false;
        }
        Remaining = image_.ImageLength;
        Report(" >>> OK <<< ");
        Memo("");
        Report(" >>> writing flash... ");
        BarRange(0, static_cast<int>(ProgressTotal / WriteBlockSize() + 5));
        BarTo(0);
        ChunkLength = std::min(Remaining, WriteBlockSize());
        AddressOffset = 0;
        SentInBlock = 0;
        BarStep();
        SendAt(cmd::WriteBlock, WriteArea.StartAddress, ChunkLength, image_.ImageBuffer.data(), image_.ImageLength);
        BootWriteStep = 3;
        return false;
    case 3:
        if (!Take(reply::Write))
            return false;
        if (Status() == 8)
            FailUpload(" >>>>>  ERROR  >>>>>  WRITE FAILURE");
        else if (Status() == reply::Done)
            PlainChunkStep(BootWriteStep);
        return false;
    case 4:
        if (!TakeAllWritten())
            return false;
        Report(" >>> OK <<< ");
        return true;
    default:
        return false;
    }
}

} // namespace k32
