// The area write (an area of banks, plain or zlib-compressed) and the boot
// write (the same after a boot-write enable).
#include "FlashWrites.h"

#include "link/LinkCommand.h"

#include <algorithm>
#include <optional>

namespace k32 {

std::optional<SourceBlock> NextCompressedBlock(uint32_t end, uint32_t n, uint32_t u, uint32_t b)
{
    if (end >= n || b == 0)
        return std::nullopt;
    u = std::min(u, n);
    if (n - end <= b)
        return SourceBlock{end, n - end};
    if (end < u)
        return SourceBlock{end, std::min(b, u - end)};
    // Past the used part: on to the 40-byte tail.
    const uint32_t tail = n > 40 ? n - 40 : 0;
    const uint32_t from = std::max(end, tail);
    return SourceBlock{from, std::min(b, n - from)};
}

bool FlashWrites::ClearsLogFlash() const
{
    return CurrentJob == job::Application && info_.LayoutFlagB && profile_->ApplicationClearsLogFlash;
}

bool FlashWrites::AreaSetUp()
{
    // An area the controller does not have would be written over something
    // else (address 0 is the boot), or into nothing.
    const HardwareRecord& r = info_.Record;
    const uint32_t flash = WriteArea.FlashNumber;
    if (WriteArea.StartAddress == 0 || (flash == 2 && r.Flash2Size == 0) || (flash == 3 && r.Flash3Size == 0)) {
        FailUpload(" ### ERROR ### FLASH AREA NOT AVAILABLE ON THE DEVICE");
        return false;
    }
    const uint32_t last = ClearsLogFlash() ? WriteArea.LastBank + 33 : WriteArea.LastBank + 1;
    StartErasingLines(last);
    // The compression buffer waits for a compressed write: a plain one
    // allocates nothing from the controller's sizes.
    SourceOffset = 0;
    SourceLength = 0;
    CompressedLength = info_.Record.MaxCompressedBlock;
    // The compression check runs ahead, while the banks are erased.
    WritingAwaitsCheck = false;
    if (CompressedWriteWanted() && profile_->CompressionCheckAhead)
        StartCompressionCheck();
    else
        Check.Clear();
    SendEnable(cmd::WriteEnable, AreaWriteStep, kAreaEnable);
    SecondPassDone = false;
    return true;
}

bool FlashWrites::AreaStep()
{
    switch (AreaWriteStep) {
    case kAreaEnable:
        EnableThenErase(reply::Enable, AreaWriteStep, kAreaErase);
        return false;
    case kAreaErase: {
        if (WritingAwaitsCheck) {
            // The banks are erased; the writing waits for the compression
            // check, whose end wakes the link.
            if (!Check.Pending())
                BeginWriting();
            return false;
        }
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
        if (ClearsLogFlash() && !SecondPassDone) {
            if (WriteArea.FlashNumber != 3) {
                WriteArea.FlashNumber = 3;
                EraseBank = 0;
                WriteArea.LastBank = 38;
                Send(cmd::Erase, 0, 3);
                return false;
            }
            WriteArea.FlashNumber = 0;
            EraseBank = WriteArea.FirstBank;
            WriteArea.LastBank = WriteArea.FirstBank;
            SecondPassDone = true;
            Send(cmd::Erase, WriteArea.FirstBank, 0);
            return false;
        }
        StartAreaWriting();
        return false;
    }
    case kAreaBlocks:
        SecondPassDone = false;
        if (Take(reply::Write)) {
            if (Status() == status::Failed)
                FailUpload(" ### ERROR ### WRITE FAILURE");
            else if (Status() == status::Done)
                PlainChunkStep(AreaWriteStep);
        }
        return false;
    case kAreaClosing:
        if (!TakeAllWritten())
            return false;
        return AreaWriteEnd();
    case kAreaCompressedBlock: {
        if (!Take(reply::BlockWritten))
            return false;
        if (Status() == status::FailedWithCause) {
            switch (reply_.bytes[3]) {
            case cause::Compression:
                FailUpload(" ### ERROR ### COMPRESSION FAILURE");
                break;
            case cause::CompressionAndFlash:
                FailUpload(" ### ERROR ### COMPRESSION AND FLASH FAILURE");
                break;
            default:
                FailUpload(" ### ERROR ### WRITE FAILURE");
                break;
            }
            return false;
        }
        if (Status() != status::Done)
            return false;
        CompressedLength = info_.Record.MaxCompressedBlock;
        const auto next = NextCompressedBlock(SourceOffset + SourceLength, image_.ImageLength, UsedLength(),
                                              info_.Record.CompressionBlockSize);
        if (!next) {
            // The image's end has been written: the closing empty block, at
            // the offset of the block just written, or at its address.
            uint32_t closingAt = AddressOffset;
            if (profile_->ClosingAtAreaAddress) {
                CompressedLength = 0;
                closingAt += WriteArea.StartAddress;
            }
            SendAt(cmd::CompressedBlock, closingAt, 0, nullptr, 0);
            BarToMaximum();
            AreaWriteStep = kAreaClosing;
            return false;
        }
        SourceOffset = next->offset;
        SourceLength = next->length;
        SendCompressedBlock();
        return false;
    }
    case kAreaCompressedMore:
        if (!Take(reply::SendMore))
            return false;
        if (Status() == status::FailedWithCause) {
            FailUpload(" ### ERROR ### FAILURE WRITING IN FLASH");
            return false;
        }
        if (Status() != status::Done)
            return false;
        Remaining -= ChunkLength;
        ContinuationOffset += ChunkLength;
        SentInBlock += ChunkLength;
        ChunkLength = std::min(Remaining, WriteBlockSize());
        if (ChunkLength == 0)
            AreaWriteStep = kAreaCompressedBlock;
        SendAt(cmd::CompressedContinuation, ContinuationOffset, ChunkLength, CompressionBuffer.data() + SentInBlock,
               CompressedLength - SentInBlock);
        BarStep();
        return false;
    case kAreaSpeedBack:
        return SpeedBackStep(true);
    default:
        return false;
    }
}

void FlashWrites::StartErasingLines(uint32_t barMaximum)
{
    Memo("");
    Report(" >>> erasing flash... ");
    BarRange(static_cast<int>(WriteArea.FirstBank), static_cast<int>(barMaximum));
    BarTo(0);
}

void FlashWrites::SendEnable(uint8_t command, StepNumber& step, uint8_t enableStep)
{
    step = enableStep;
    EraseBank = WriteArea.FirstBank;
    Send(command, 0, 0);
}

void FlashWrites::EnableThenErase(uint8_t enableReply, StepNumber& step, uint8_t eraseStep)
{
    if (!EnableGranted(enableReply))
        return;
    EraseBankOfArea();
    step = eraseStep;
}

void FlashWrites::EraseBankOfArea()
{
    Send(cmd::Erase, EraseBank, WriteArea.FlashNumber);
    BarStep();
}

void FlashWrites::StartWritingLines()
{
    Remaining = image_.ImageLength;
    Report(" >>> OK <<< ");
    Memo("");
    Report(" >>> writing flash... ");
}

void FlashWrites::StartAreaWriting()
{
    StartWritingLines();
    BeginWriting();
}

bool FlashWrites::CompressedWriteWanted() const
{
    return ui_.CompressionTicked() && info_.CompressionUsable && info_.Record.CompressionBlockSize != 0;
}

void FlashWrites::StartCompressionCheck()
{
    Check.Start({image_.ImageBuffer.data(), image_.ImageLength}, UsedLength(), info_.Record.CompressionBlockSize,
                info_.Record.MaxCompressedBlock);
}

void FlashWrites::BeginWriting()
{
    WritingAwaitsCheck = false;
    if (CompressedWriteWanted()) {
        // Every block must compress below the controller's maximum, or the
        // whole image goes out plain. A block size the controller cannot
        // address fails the check.
        bool failed = !CompressionSizesUsable(info_.Record);
        if (!failed && profile_->CompressionCheckAhead) {
            const std::span<const uint8_t> image{image_.ImageBuffer.data(), image_.ImageLength};
            if (!Check.StartedFor(image, UsedLength(), info_.Record.CompressionBlockSize,
                                  info_.Record.MaxCompressedBlock))
                StartCompressionCheck();
            if (Check.Pending()) {
                WritingAwaitsCheck = true;
                return;
            }
            failed = Check.Failed();
        }
        if (failed) {
            ui_.SetCompressionTicked(false);
            Check.Clear();
        }
        CompressedLength = info_.Record.MaxCompressedBlock;
    }
    if (CompressedWriteWanted())
        StartCompressedWrite();
    else
        StartPlainWrite(AreaWriteStep);
}

void FlashWrites::StartPlainWrite(StepNumber& step)
{
    BarRange(0, static_cast<int>(ProgressTotal / WriteBlockSize() + 5));
    BarTo(0);
    ChunkLength = std::min(Remaining, WriteBlockSize());
    AddressOffset = 0;
    SentInBlock = 0;
    BarStep();
    SendAt(cmd::WriteBlock, WriteArea.StartAddress + AddressOffset, ChunkLength, image_.ImageBuffer.data(),
           image_.ImageLength);
    static_assert(int{kAreaBlocks} == int{kBootBlocks});
    step = kAreaBlocks;
}

void FlashWrites::PlainChunkStep(StepNumber& stepField)
{
    const uint8_t* start = image_.ImageBuffer.data();
    while (true) {
        Remaining -= ChunkLength;
        AddressOffset += ChunkLength;
        SentInBlock += ChunkLength;
        ChunkLength = std::min(Remaining, WriteBlockSize());
        if (ChunkLength == 0) {
            static_assert(int{kAreaClosing} == int{kBootClosing});
            stepField = kAreaClosing;
            BarToMaximum();
            break;
        }
        if (BlockHasData({start + SentInBlock, ChunkLength}, ChunkLength)) {
            BarStep();
            break;
        }
    }
    LinkRequest r = JobRequest(cmd::WriteBlock, WriteArea.StartAddress + AddressOffset, ChunkLength);
    // The reply to a BIOS's closing block tells that the whole BIOS is in:
    // the job's receiver of block replies wants all of it.
    const JobRow* row = FindJob(CurrentJob);
    r.finalBiosBlock = ChunkLength == 0 && row && row->receiver == WriteReceiver::BiosWrite;
    SendWith(std::move(r), start + SentInBlock, image_.ImageLength - SentInBlock);
}

bool FlashWrites::Compress(const uint8_t* data, uint32_t length)
{
    // A block the controller cannot address is never made.
    const bool ok = CompressionSizesUsable(info_.Record) &&
                    CompressBlock({data, length}, info_.Record.MaxCompressedBlock, CompressionBuffer);
    CompressedLength = ok ? static_cast<uint32_t>(CompressionBuffer.size()) : info_.Record.MaxCompressedBlock;
    return ok;
}

uint32_t FlashWrites::UsedLength() const
{
    // Only a file-table image says where its used part ends.
    return image_.ImageUsedLength ? image_.ImageUsedLength : image_.ImageLength;
}

void FlashWrites::StartCompressedWrite()
{
    BarRange(0, static_cast<int>(ProgressTotal / (2 * WriteBlockSize()) + 5));
    BarTo(0);
    SourceOffset = 0;
    SourceLength = std::min(image_.ImageLength, info_.Record.CompressionBlockSize);
    if (SendCompressedBlock())
        BarStep();
}

bool FlashWrites::SendCompressedBlock()
{
    // A full block below the used length was compressed by the check; the
    // others are compressed now, and a failure is told after the reply to
    // the block before.
    if (Check.Take(SourceOffset, SourceLength, CompressionBuffer)) {
        CompressedLength = static_cast<uint32_t>(CompressionBuffer.size());
    } else if (!Compress(image_.ImageBuffer.data() + SourceOffset, SourceLength)) {
        CompressionFailure();
        return false;
    }
    // One '7' frame of at most one write block; '8' frames carry the rest.
    Remaining = CompressedLength;
    AddressOffset = SourceOffset;
    ContinuationOffset = 0;
    ChunkLength = std::min(CompressedLength, WriteBlockSize());
    SentInBlock = 0;
    AreaWriteStep = CompressedLength < WriteBlockSize() ? kAreaCompressedBlock : kAreaCompressedMore;
    SendAt(cmd::CompressedBlock, WriteArea.StartAddress + AddressOffset, ChunkLength, CompressionBuffer.data(),
           CompressedLength);
    return true;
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
    Check.Clear();
    Report(" >>> OK <<< ");
    if (info_.BoardCode == '3' && channel_.LineSpeed() == 115200) {
        Send(cmd::SpeedChange, kSpeedCode28800, 0);
        AreaWriteStep = kAreaSpeedBack;
        return false;
    }
    return true;
}

// --- Boot write (job 11) ---

void FlashWrites::BootSetUp()
{
    StartErasingLines(WriteArea.LastBank + 1);
    SendEnable(cmd::BootWriteEnable, BootWriteStep, kBootEnable);
}

bool FlashWrites::BootStep()
{
    switch (BootWriteStep) {
    case kBootEnable:
        EnableThenErase(reply::BootEnable, BootWriteStep, kBootErase);
        return false;
    case kBootErase:
        if (!Erased(" ### ERROR ### ERASE FAILURE", " >>>>>  ERROR  >>>>>  ERASE FAILURE"))
            return false;
        if (++EraseBank <= WriteArea.LastBank) {
            EraseBankOfArea();
            return false;
        }
        StartWritingLines();
        StartPlainWrite(BootWriteStep);
        return false;
    case kBootBlocks:
        if (!Take(reply::Write))
            return false;
        if (Status() == status::Failed)
            FailUpload(" >>>>>  ERROR  >>>>>  WRITE FAILURE");
        else if (Status() == status::Done)
            PlainChunkStep(BootWriteStep);
        return false;
    case kBootClosing:
        if (!TakeAllWritten())
            return false;
        Report(" >>> OK <<< ");
        return true;
    default:
        return false;
    }
}

} // namespace k32
