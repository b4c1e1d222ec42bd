// The area write (an area of banks, plain or zlib-compressed) and the boot
// write (the same after a boot-write enable).
#include "FlashWrites.h"

#include "link/LinkCommand.h"

#include <algorithm>
#include <optional>

namespace k32 {

// Picks the source span of the next compressed block from end (the offset after the last block), n
// (the image length), u (the used length, clamped to n) and b (the block size). The last b bytes
// or fewer go as one block; inside the used part, blocks stop at u; past it, everything up to the
// last 40 bytes is skipped. With n 1000, u 300 and b 128: end 0 and end 128 give 128-byte blocks,
// end 256 gives {256, 44}, end 300 gives {960, 40}, and end 1000 gives none.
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

// True only for the Application job on a LayoutFlagB controller whose profile asks for it.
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
    // Start address 0 is always refused; flash 2 or 3 is refused only when the hardware record
    // gives that flash no size.
    if (WriteArea.StartAddress == 0 || (flash == 2 && r.Flash2Size == 0) || (flash == 3 && r.Flash3Size == 0)) {
        FailUpload(" ### ERROR ### FLASH AREA NOT AVAILABLE ON THE DEVICE");
        return false;
    }
    // The 33 extra bar steps match the extra erases: banks 0 and 8 to 38 of flash 3 (32 banks),
    // then the first bank once more. LastBank 7 gives a maximum of 40 instead of 8.
    const uint32_t last = ClearsLogFlash() ? WriteArea.LastBank + 33 : WriteArea.LastBank + 1;
    StartErasingLines(last);
    // The compression buffer waits for a compressed write: a plain one
    // allocates nothing from the controller's sizes.
    area_.SourceOffset = 0;
    area_.SourceLength = 0;
    // The controller's maximum stands until a block is compressed; Compress and
    // SendCompressedBlock then set the real size.
    area_.CompressedLength = info_.Record.MaxCompressedBlock;
    // The compression check runs ahead, while the banks are erased.
    area_.WritingAwaitsCheck = false;
    // A check started here can be reused by BeginWriting once erasing ends; otherwise any earlier
    // results are cleared.
    if (CompressedWriteWanted() && profile_->CompressionCheckAhead)
        StartCompressionCheck();
    else
        Check.Clear();
    SendEnable(cmd::WriteEnable, area_.Step, kAreaEnable);
    area_.SecondPassDone = false;
    return true;
}

// Handles one reply or wake-up per call and returns true only through AreaWriteEnd or
// SpeedBackStep.
bool FlashWrites::AreaStep()
{
    switch (area_.Step) {
    case kAreaEnable:
        EnableThenErase(reply::Enable, area_.Step, kAreaErase);
        return false;
    case kAreaErase: {
        // Set to true only by BeginWriting, so this branch runs after erasing has finished, and it
        // is entered again until the check has ended.
        if (area_.WritingAwaitsCheck) {
            // The banks are erased; the writing waits for the compression
            // check, whose end wakes the link.
            if (!Check.Pending())
                BeginWriting();
            return false;
        }
        if (!Erased(" ### ERROR ### ERASE FAILURE"))
            return false;
        // On flash 3 of a LayoutFlagB controller, banks 1 to 7 are skipped: bank 8 follows bank 0.
        if (area_.EraseBank == 0 && WriteArea.FlashNumber == 3 && info_.LayoutFlagB)
            area_.EraseBank = 8;
        else
            ++area_.EraseBank;
        if (area_.EraseBank <= WriteArea.LastBank) {
            EraseBankOfArea();
            return false;
        }
        // The application of a 4 MB dual-bank board also clears the log
        // flash (banks 0 and 8 to 38 of flash 3), then its first bank once
        // more.
        if (ClearsLogFlash() && !area_.SecondPassDone) {
            // WriteArea itself is changed. The first pass moves to flash 3, banks 0 to 38; the
            // second moves back to flash 0 with only FirstBank. After that, SecondPassDone stops
            // further passes and writing starts.
            if (WriteArea.FlashNumber != 3) {
                WriteArea.FlashNumber = 3;
                area_.EraseBank = 0;
                WriteArea.LastBank = 38;
                Send(cmd::Erase, 0, 3);
                return false;
            }
            WriteArea.FlashNumber = 0;
            area_.EraseBank = WriteArea.FirstBank;
            WriteArea.LastBank = WriteArea.FirstBank;
            area_.SecondPassDone = true;
            Send(cmd::Erase, WriteArea.FirstBank, 0);
            return false;
        }
        StartAreaWriting();
        return false;
    }
    case kAreaBlocks:
        area_.SecondPassDone = false;
        // A reply with any other status is ignored, and the step waits for the next one.
        if (Take(reply::Write)) {
            if (Status() == status::Failed)
                FailUpload(" ### ERROR ### WRITE FAILURE");
            else if (Status() == status::Done)
                PlainChunkStep(area_.Step);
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
            // The cause is the reply's fourth byte; an unknown cause is reported as a plain write
            // failure.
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
        area_.CompressedLength = info_.Record.MaxCompressedBlock;
        // The next block starts right after the block just acknowledged.
        const auto next = NextCompressedBlock(area_.SourceOffset + area_.SourceLength, image_.ImageLength, UsedLength(),
                                              info_.Record.CompressionBlockSize);
        if (!next) {
            // The image's end has been written: the closing empty block, at
            // the offset of the block just written, or at its address.
            uint32_t closingAt = area_.AddressOffset;
            // Only with the profile's ClosingAtAreaAddress is the area's start address added and
            // CompressedLength set to 0; otherwise the closing frame goes at the bare offset of
            // the last block.
            if (profile_->ClosingAtAreaAddress) {
                area_.CompressedLength = 0;
                closingAt += WriteArea.StartAddress;
            }
            SendAt(cmd::CompressedBlock, closingAt, 0, nullptr, 0);
            BarToMaximum();
            area_.Step = kAreaClosing;
            return false;
        }
        area_.SourceOffset = next->offset;
        area_.SourceLength = next->length;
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
        // With 700 compressed bytes and a write block of 256, the block frame carries 256 bytes.
        // Continuations of 256 and 188 bytes follow at offsets 256 and 512, then one of length 0
        // at 700, whose reply is taken at kAreaCompressedBlock.
        area_.Remaining -= area_.ChunkLength;
        area_.ContinuationOffset += area_.ChunkLength;
        area_.SentInBlock += area_.ChunkLength;
        area_.ChunkLength = std::min(area_.Remaining, WriteBlockSize());
        if (area_.ChunkLength == 0)
            area_.Step = kAreaCompressedBlock;
        SendAt(cmd::CompressedContinuation, area_.ContinuationOffset, area_.ChunkLength, area_.CompressionBuffer.data() + area_.SentInBlock,
               area_.CompressedLength - area_.SentInBlock);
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

// Resets EraseBank to FirstBank, so the erase that follows a granted enable starts at the area's
// first bank.
void FlashWrites::SendEnable(uint8_t command, StepNumber& step, uint8_t enableStep)
{
    step = enableStep;
    area_.EraseBank = WriteArea.FirstBank;
    Send(command, 0, 0);
}

void FlashWrites::EnableThenErase(uint8_t enableReply, StepNumber& step, uint8_t eraseStep)
{
    // Until EnableGranted is true, the step is unchanged and no erase is sent.
    if (!EnableGranted(enableReply))
        return;
    EraseBankOfArea();
    step = eraseStep;
}

void FlashWrites::EraseBankOfArea()
{
    Send(cmd::Erase, area_.EraseBank, WriteArea.FlashNumber);
    BarStep();
}

// Remaining starts at the whole image length; the plain write counts it down chunk by chunk.
void FlashWrites::StartWritingLines()
{
    area_.Remaining = image_.ImageLength;
    Report(" >>> OK <<< ");
    Memo("");
    Report(" >>> writing flash... ");
}

void FlashWrites::StartAreaWriting()
{
    StartWritingLines();
    BeginWriting();
}

// Needs the operator's tick, the controller's CompressionUsable flag and a non-zero block size;
// BeginWriting and CompressionFailure can clear the first two.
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
    area_.WritingAwaitsCheck = false;
    if (CompressedWriteWanted()) {
        // Every block must compress below the controller's maximum, or the
        // whole image goes out plain. A block size the controller cannot
        // address fails the check.
        bool failed = !CompressionSizesUsable(info_.Record);
        if (!failed && profile_->CompressionCheckAhead) {
            const std::span<const uint8_t> image{image_.ImageBuffer.data(), image_.ImageLength};
            // A check started for another image or other sizes is restarted rather than reused.
            if (!Check.StartedFor(image, UsedLength(), info_.Record.CompressionBlockSize,
                                  info_.Record.MaxCompressedBlock))
                StartCompressionCheck();
            // While the check is pending, writing waits; AreaStep's erase branch calls
            // BeginWriting again.
            if (Check.Pending()) {
                area_.WritingAwaitsCheck = true;
                return;
            }
            failed = Check.Failed();
        }
        // Clearing the tick makes CompressedWriteWanted false below, so the whole image goes out
        // plain.
        if (failed) {
            ui_.SetCompressionTicked(false);
            Check.Clear();
        }
        area_.CompressedLength = info_.Record.MaxCompressedBlock;
    }
    if (CompressedWriteWanted())
        StartCompressedWrite();
    else
        StartPlainWrite(area_.Step);
}

void FlashWrites::StartPlainWrite(StepNumber& step)
{
    BarRange(0, static_cast<int>(ProgressTotal / WriteBlockSize() + 5));
    BarTo(0);
    area_.ChunkLength = std::min(area_.Remaining, WriteBlockSize());
    area_.AddressOffset = 0;
    area_.SentInBlock = 0;
    BarStep();
    SendAt(cmd::WriteBlock, WriteArea.StartAddress + area_.AddressOffset, area_.ChunkLength, image_.ImageBuffer.data(),
           image_.ImageLength);
    // The asserts let the boot write share this code: the same step values serve both area_.Step
    // and area_.BootStep.
    static_assert(int{kAreaBlocks} == int{kBootBlocks});
    step = kAreaBlocks;
}

void FlashWrites::PlainChunkStep(StepNumber& stepField)
{
    const uint8_t* start = image_.ImageBuffer.data();
    // Chunks for which BlockHasData is false are passed over without a frame, but their address
    // still advances. When nothing remains, a frame of length 0 closes the write. With 256-byte
    // chunks, if the second chunk is passed over, the frame after the first goes at offset 512.
    while (true) {
        area_.Remaining -= area_.ChunkLength;
        area_.AddressOffset += area_.ChunkLength;
        area_.SentInBlock += area_.ChunkLength;
        area_.ChunkLength = std::min(area_.Remaining, WriteBlockSize());
        if (area_.ChunkLength == 0) {
            static_assert(int{kAreaClosing} == int{kBootClosing});
            stepField = kAreaClosing;
            BarToMaximum();
            break;
        }
        if (BlockHasData({start + area_.SentInBlock, area_.ChunkLength}, area_.ChunkLength)) {
            BarStep();
            break;
        }
    }
    LinkRequest r = JobRequest(cmd::WriteBlock, WriteArea.StartAddress + area_.AddressOffset, area_.ChunkLength);
    // The reply to a BIOS's closing block tells that the whole BIOS is in:
    // the job's receiver of block replies wants all of it.
    const JobRow* row = FindJob(CurrentJob);
    // Only the closing frame carries the flag, and only for a job whose receiver is BiosWrite.
    r.finalBiosBlock = area_.ChunkLength == 0 && row && row->receiver == WriteReceiver::BiosWrite;
    SendWith(std::move(r), start + area_.SentInBlock, image_.ImageLength - area_.SentInBlock);
}

bool FlashWrites::Compress(const uint8_t* data, uint32_t length)
{
    // A block the controller cannot address is never made.
    const bool ok = CompressionSizesUsable(info_.Record) &&
                    CompressBlock({data, length}, info_.Record.MaxCompressedBlock, area_.CompressionBuffer);
    // On failure CompressedLength falls back to the controller's maximum.
    area_.CompressedLength = ok ? static_cast<uint32_t>(area_.CompressionBuffer.size()) : info_.Record.MaxCompressedBlock;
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
    area_.SourceOffset = 0;
    // The first block is the image's first CompressionBlockSize bytes, or the whole image when it
    // is shorter; the bar steps only when that block was sent.
    area_.SourceLength = std::min(image_.ImageLength, info_.Record.CompressionBlockSize);
    if (SendCompressedBlock())
        BarStep();
}

bool FlashWrites::SendCompressedBlock()
{
    // A full block below the used length was compressed by the check; the
    // others are compressed now, and a failure is told after the reply to
    // the block before.
    if (Check.Take(area_.SourceOffset, area_.SourceLength, area_.CompressionBuffer)) {
        area_.CompressedLength = static_cast<uint32_t>(area_.CompressionBuffer.size());
    } else if (!Compress(image_.ImageBuffer.data() + area_.SourceOffset, area_.SourceLength)) {
        CompressionFailure();
        return false;
    }
    // One '7' frame of at most one write block; '8' frames carry the rest.
    area_.Remaining = area_.CompressedLength;
    area_.AddressOffset = area_.SourceOffset;
    area_.ContinuationOffset = 0;
    area_.ChunkLength = std::min(area_.CompressedLength, WriteBlockSize());
    area_.SentInBlock = 0;
    // A compressed block shorter than a write block goes in one frame. A block of exactly a write
    // block or more goes through kAreaCompressedMore, which ends with a frame of length 0.
    area_.Step = area_.CompressedLength < WriteBlockSize() ? kAreaCompressedBlock : kAreaCompressedMore;
    SendAt(cmd::CompressedBlock, WriteArea.StartAddress + area_.AddressOffset, area_.ChunkLength, area_.CompressionBuffer.data(),
           area_.CompressedLength);
    return true;
}

void FlashWrites::CompressionFailure()
{
    // Clearing CompressionUsable makes CompressedWriteWanted false for later writes, which then go
    // plain.
    info_.CompressionUsable = false;
    FailUpload(" ### CANNOT USE COMPRESSION FOR THESE DATA ####");
}

bool FlashWrites::AreaWriteEnd()
{
    ReleaseBuffers();
    Report(" >>> OK <<< ");
    // Only a board '3' at 115200 gets a speed change back; the write then ends in kAreaSpeedBack
    // instead of returning true here.
    if (info_.BoardCode == '3' && channel_.LineSpeed() == 115200) {
        Send(cmd::SpeedChange, kSpeedCode28800, 0);
        area_.Step = kAreaSpeedBack;
        return false;
    }
    return true;
}

// --- Boot write (job 11) ---

void FlashWrites::BootSetUp()
{
    // No area check, no log flash and no compression: the bar ends at LastBank + 1, and the boot
    // enable takes the place of the write enable.
    StartErasingLines(WriteArea.LastBank + 1);
    SendEnable(cmd::BootWriteEnable, area_.BootStep, kBootEnable);
}

bool FlashWrites::BootStep()
{
    switch (area_.BootStep) {
    case kBootEnable:
        EnableThenErase(reply::BootEnable, area_.BootStep, kBootErase);
        return false;
    case kBootErase:
        if (!Erased(" ### ERROR ### ERASE FAILURE", " >>>>>  ERROR  >>>>>  ERASE FAILURE"))
            return false;
        // Boot banks are erased in plain order, with no skip.
        if (++area_.EraseBank <= WriteArea.LastBank) {
            EraseBankOfArea();
            return false;
        }
        StartWritingLines();
        StartPlainWrite(area_.BootStep);
        return false;
    case kBootBlocks:
        if (!Take(reply::Write))
            return false;
        if (Status() == status::Failed)
            FailUpload(" >>>>>  ERROR  >>>>>  WRITE FAILURE");
        else if (Status() == status::Done)
            PlainChunkStep(area_.BootStep);
        return false;
    case kBootClosing:
        if (!TakeAllWritten())
            return false;
        // Ends with true right after the closing reply, without AreaWriteEnd's buffer release or
        // speed change.
        Report(" >>> OK <<< ");
        return true;
    default:
        return false;
    }
}

} // namespace k32
