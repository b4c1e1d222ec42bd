// What the five flash write machines share: lines, the bar, replies, blocks,
// and the end of a failed upload.
#include "FlashWrites.h"

#include "link/LinkCommand.h"

#include <algorithm>

namespace k32 {

FlashWrites::FlashWrites(RequestChannel& channel, LinkWake& wake, ControllerInfo& info, TransferImage& image,
                         DeviceUi& ui, UploadQueue& queue, BatchHooks& batch)
    : classic_(wake),
      parameter_(wake),
      logProject_(wake),
      area_(wake),
      channel_(channel),
      info_(info),
      image_(image),
      ui_(ui),
      queue_(queue),
      batch_(batch)
{
}

// Only the profile's address is kept, so the profile must stay alive for the whole write.
void FlashWrites::Start(const WriteSettings& settings, const WriteProfile& profile)
{
    Settings = settings;
    profile_ = &profile;
}

void FlashWrites::ReleaseBuffers()
{
    // shrink_to_fit releases the memory as well as the contents.
    area_.CompressionBuffer.clear();
    area_.CompressionBuffer.shrink_to_fit();
    Check.Clear();
    area_.WritingAwaitsCheck = false;
}

void FlashWrites::Report(const std::string& line)
{
    // The upload window wins. Without it, the line goes to the batch report only in batch mode,
    // and otherwise it is dropped.
    if (Upload)
        Upload->AddLine(line);
    else if (batch_.BatchMode())
        batch_.AppendReportLine(line);
}

void FlashWrites::Memo(const std::string& line)
{
    if (Upload)
        Upload->AddWindowLine(line);
}

void FlashWrites::FailUpload(const std::string& line, const std::string& reportLine)
{
    // One failure line, one abort line, one end of a batch run; the rest of
    // the queue is dropped so that nothing of this upload is written later.
    if (reportLine.empty()) {
        Report(line);
    } else {
        Memo(line);
        if (batch_.BatchMode())
            batch_.AppendReportLine(reportLine);
    }
    // Called after the failure line, so the abort line always follows it.
    Report(" ### UPLOAD ABORTED ###");
    if (batch_.BatchMode())
        batch_.EndBatchRun();
    if (Upload)
        Upload->SetDone();
    ReleaseBuffers();
    queue_.Clear();
    // Called last, after the queue is cleared, so the callback sees nothing left to write.
    if (EndOfJob)
        EndOfJob();
}

void FlashWrites::BarRange(int minimum, int maximum)
{
    barMin_ = minimum;
    barMax_ = maximum;
    if (Upload)
        Upload->SetRange(minimum, maximum);
}

void FlashWrites::BarTo(int position)
{
    bar_ = position;
    if (Upload)
        Upload->SetBar(position);
}

void FlashWrites::BarStep()
{
    // Stops at the maximum, so extra steps cannot push the bar past its range.
    if (bar_ < barMax_)
        BarTo(bar_ + 1);
}

void FlashWrites::BarToMaximum()
{
    BarTo(barMax_);
}

bool FlashWrites::TakeIf(const ReplyWanted& wanted)
{
    const std::optional<LinkReply> reply = channel_.TakeReplyIf(wanted);
    // reply_ changes only on a match; otherwise it keeps the previous reply.
    if (!reply)
        return false;
    reply_ = *reply;
    return true;
}

bool FlashWrites::Take(uint8_t command)
{
    return TakeIf([command](const LinkReply& r) { return r.Command() == command; });
}

// False means either that no reply has arrived yet or that the upload was failed on a refused
// enable.
bool FlashWrites::EnableGranted(uint8_t replyCommand)
{
    if (!Take(replyCommand))
        return false;
    if (Status() != status::Done) {
        FailUpload(" ### ERROR ### ENABLE FAILURE");
        return false;
    }
    return true;
}

bool FlashWrites::TakeAllWritten()
{
    return TakeIf([](const LinkReply& r) { return r.Command() == reply::Write && r.Status() == status::AllWritten; });
}

bool FlashWrites::Erased(const std::string& line, const std::string& reportLine)
{
    if (!Take(reply::Erase))
        return false;
    if (Status() == status::EraseFailed || Status() == status::Failed) {
        FailUpload(line, reportLine);
        return false;
    }
    // Any other status answers false without failing the upload.
    return Status() == status::Done;
}

LinkRequest FlashWrites::JobRequest(uint8_t command, uint32_t value, uint32_t length) const
{
    LinkRequest r = Request(channel_.Address(), command, value, length);
    r.stepCount = Settings.StepCount;
    r.typeByte = Settings.TMemoryType;
    r.compressionBlockSize = info_.Record.CompressionBlockSize;
    // The compressed length is taken from the area machine's state at the moment the request is
    // made.
    r.compressedLength = area_.CompressedLength;
    return r;
}

void FlashWrites::Send(uint8_t command, uint32_t value, uint32_t length)
{
    channel_.SendRequest(JobRequest(command, value, length));
}

void FlashWrites::SendWith(LinkRequest request, const uint8_t* data, size_t available)
{
    // The frame's data: its length from data, or less when the buffer ends
    // sooner (then no frame can be built, and none goes out).
    if (data)
        request.data.assign(data, data + std::min<size_t>(request.length, available));
    channel_.SendRequest(request);
}

void FlashWrites::SendAt(uint8_t command, uint32_t value, uint32_t length, const uint8_t* data, size_t available)
{
    SendWith(JobRequest(command, value, length), data, available);
}

void FlashWrites::SendClassicBlock(uint8_t command, uint32_t base, uint32_t p, bool skipEmpty)
{
    const uint32_t n = image_.ImageLength;
    const uint32_t wbs = WriteBlockSize();
    const uint8_t* buffer = image_.ImageBuffer.data();
    while (true) {
        const uint32_t remaining = n - p;
        const uint32_t length = remaining <= wbs ? remaining : wbs;
        // A full block of erased flash need not be written; the last block
        // always is.
        if (skipEmpty && remaining > wbs && !BlockHasData({buffer + p, wbs}, wbs)) {
            p += wbs;
            continue;
        }
        // Records the sent range, so the following steps know which part of the image this block
        // covered.
        classic_.SendPos = p;
        classic_.NextPos = p + length;
        SendAt(command, base + p, length, buffer + p, n - p);
        return;
    }
}

} // namespace k32
