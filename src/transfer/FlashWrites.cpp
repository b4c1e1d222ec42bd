// What the five flash write machines share: lines, the bar, replies, blocks,
// and the end of a failed upload.
#include "FlashWrites.h"

#include "link/LinkCommand.h"
#include "transfer/TransferEngine.h"

#include <algorithm>

namespace k32 {

FlashWrites::FlashWrites(ControllerLink& link, LinkTransport& transport, ControllerInfo& info, TransferImage& image,
                         DeviceUi& ui, UploadQueue& queue, BatchHooks& batch)
    : link_(link), transport_(transport), info_(info), image_(image), ui_(ui), queue_(queue), batch_(batch)
{
}

void FlashWrites::Report(const std::string& line)
{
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
    Report(" ### UPLOAD ABORTED ###");
    if (batch_.BatchMode())
        batch_.EndBatchRun();
    if (Upload)
        Upload->SetDone();
    CompressionBuffer.clear();
    CompressionBuffer.shrink_to_fit();
    queue_.Clear();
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
    if (bar_ < barMax_)
        BarTo(bar_ + 1);
}

void FlashWrites::BarToMaximum()
{
    BarTo(barMax_);
}

bool FlashWrites::Take(uint8_t command)
{
    if (link_.LastReplyCommand != command)
        return false;
    link_.LastReplyCommand = 0;
    return true;
}

uint8_t FlashWrites::Status() const
{
    return transport_.FrameBuffer[2];
}

bool FlashWrites::EnableGranted(uint8_t replyCommand)
{
    if (!Take(replyCommand))
        return false;
    if (Status() != reply::Done) {
        FailUpload(" ### ERROR ### ENABLE FAILURE");
        return false;
    }
    return true;
}

bool FlashWrites::TakeAllWritten()
{
    if (link_.LastReplyCommand != reply::Write || Status() != reply::AllWritten)
        return false;
    return Take(reply::Write);
}

bool FlashWrites::Erased(const std::string& line, const std::string& reportLine)
{
    if (!Take(reply::Erase))
        return false;
    if (Status() == 4 || Status() == 8) {
        FailUpload(line, reportLine);
        return false;
    }
    return Status() == reply::Done;
}

void FlashWrites::SendAt(uint8_t command, uint32_t value, uint32_t length, const uint8_t* data, size_t available)
{
    transport_.SendData = std::span<const uint8_t>(data, data ? available : 0);
    transport_.SendRequest(link_.ControllerAddress, command, value, length);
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
        if (skipEmpty && remaining > wbs &&
            std::all_of(buffer + p, buffer + p + wbs, [](uint8_t b) { return b == 0xFF; })) {
            p += wbs;
            continue;
        }
        SendPos = p;
        NextPos = p + length;
        SendAt(command, base + p, length, buffer + p, n - p);
        return;
    }
}

} // namespace k32
