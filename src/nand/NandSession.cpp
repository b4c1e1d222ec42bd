/*
 * Runs the NAND tab's exchanges over a NandLink. Every request is recorded in inForce_ (command,
 * file, block, send number), and DrainEvents hands each queued reply to NandDispatch and each
 * give-up to NandUnanswered, which turn away what does not match it. NandSessionState then chooses
 * the step: idle replies drive the refresh chain (list, then file info per number, then free
 * space) and start a transfer, while the uploading and downloading states send the next block on
 * each acknowledgement or block read. What the progress window shows lives in progress_, pushed
 * out through Changed, and a finished download is written aside through the host.
 */
#include "NandSession.h"

#include "link/Crc16.h"
#include "platform/PlainFile.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace k32 {

namespace {

// Timed policies: the link resends after this many ms without activity, with this many resends
// left; a list gets twice the time-out of a file-info or create request.
constexpr NandRetransmitPolicy kListPolicy{NandRetransmitMode::Timed, 20000, 4};
constexpr NandRetransmitPolicy kInfoPolicy{NandRetransmitMode::Timed, 10000, 4};
constexpr NandRetransmitPolicy kCreatePolicy{NandRetransmitMode::Timed, 10000, 4};
// Used for deletes and write blocks: never resent, so an unanswered one is given up 10 s after its
// send.
constexpr NandRetransmitPolicy kNoResend{NandRetransmitMode::None, 0, 0};

// The free-space reply: status, a type letter, two u16, the free 16 KB blocks.
constexpr size_t kFreeSpacePayload = 8;
// A read-block reply: last flag, a byte, file (u16), block (u16), count (u16), the bytes.
constexpr size_t kReadHead = 8;

// Appends x big-endian, high byte first: 0x1234 becomes 0x12 then 0x34.
void PutU16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x & 0xFF));
}

// Frees the memory of a file buffer, not only its content.
void Release(std::vector<uint8_t>& buffer)
{
    // Swapping with an empty vector drops the capacity too; clear() would keep it allocated.
    std::vector<uint8_t>().swap(buffer);
}

std::string SpeedText(float speed)
{
    // Two decimals, as the progress text shows it: 3.5 becomes "3.50".
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(speed));
    return b;
}

} // namespace

NandSession::NandSession(NandLink& link, NandHost& host, MessageService& messages, TickClock& clock)
    : link_(link), host_(host), messages_(messages), clock_(clock)
{
    BuildCrcTables();
}

// --- Replies ----------------------------------------------------------------

void NandSession::DrainEvents()
{
    NandEvent event;
    while (link_.TakeEvent(event))
        Handle(event);
}

void NandSession::Handle(const NandEvent& event)
{
    if (event.kind == NandEvent::Kind::Reply)
        NandDispatch(event.reply);
    else
        NandUnanswered(event.send);
}

void NandSession::NotExpected()
{
    // Every reply the session turns away ends here, so turning a reply away never ends the request
    // in force.
    link_.Rearm();
}

void NandSession::NandDispatch(const NandReply& r)
{
    host_.StepCommBar();
    // The first good reply of the run only wakes the session.
    if (NandSessionState == kNandStart) {
        NandSessionState = kNandIdle;
        return;
    }
    const uint8_t command = r.Command();
    // Sent by the controller of its own accord: never the reply awaited.
    if (command == nandcmd::EepromLog || command == nandcmd::Unsolicited10 || command == nandcmd::Unsolicited40 ||
        command == nandcmd::UnsolicitedA) {
        // Only an error-free EEPROM log that comes while idle is saved; in any other state it is
        // dropped, and either way the awaited reply is still awaited.
        if (NandSessionState == kNandIdle && command == nandcmd::EepromLog && !r.Error())
            OnUnsolicited(r);
        NotExpected();
        return;
    }
    // Only the reply to the request in force, and for '4' and '5' only one
    // that names the file and block asked for.
    if (command != inForce_.command) {
        NotExpected();
        return;
    }
    // The file number sits in the header right after the status byte; a reply too short to hold it
    // skips this check and is left to the size test below.
    if (command == nandcmd::FileInfo && r.payload.size() >= 1 + kNandHeaderNumber + 2 &&
        r.U16(1 + kNandHeaderNumber) != inForce_.number) {
        NotExpected();
        return;
    }
    // Bytes 2–3 name the file and 4–5 the block; a reply shorter than 6 bytes passes on to
    // OnReadBlock, which refuses anything under its 8-byte head.
    if (command == nandcmd::ReadBlock && r.payload.size() >= 6 &&
        (r.U16(2) != inForce_.number || r.U16(4) != inForce_.block)) {
        NotExpected();
        return;
    }

    switch (NandSessionState) {
    case kNandIdle:
        switch (command) {
        case nandcmd::FreeSpace:
            if (r.Error() || r.payload.size() < kFreeSpacePayload)
                EndRefresh();
            else
                OnFreeSpace(r);
            return;
        case nandcmd::ListFiles:
            // A failed list skips the file-info requests and goes straight to the free-space
            // query, leaving the list empty.
            if (r.Error())
                NandSendQuery();
            else
                OnFileList(r);
            return;
        case nandcmd::FileInfo:
            // A header that is not there ends the refresh where it stands.
            if (r.Error() || r.payload.size() < 1 + kNandHeaderSize)
                NandSendQuery();
            else
                OnFileInfo(r);
            return;
        case nandcmd::CreateFile:
            if (r.Error()) {
                UploadFailed();
                return;
            }
            // The create was accepted: block 1 goes out at once, and when it is also the last (a
            // file no larger than one block) the next acknowledgement completes the upload.
            remaining_ = uploadSize_;
            NandSessionState = kNandUploading;
            blockCounter_ = 1;
            if (NandSendBlock(uploadNumber_, blockCounter_++))
                NandSessionState = kNandLastSent;
            return;
        // In idle a read-block reply is the first of a download begun by StartDownload.
        // OnReadBlock returning true means the download ended there (an error, or one block held
        // the file); false means more follow, asked for by the counter OnReadBlock advanced.
        case nandcmd::ReadBlock:
            if (OnReadBlock(r)) {
                if (NandReadError) {
                    NandReadError = false;
                    ReadFailed(true);
                }
            } else {
                NandSessionState = kNandDownloading;
                NandReadBlock(downloadNumber_, blockCounter_);
                ShowNandProgress(kNandDownloadMode);
            }
            return;
        case nandcmd::DeleteFile:
        case nandcmd::EraseAll:
            NandRefreshList();
            if (r.Error())
                FlashChangeRefused();
            return;
        case nandcmd::Poll:
            // An error reply is no poll reply.
            if (!r.Error())
                NandOnline = true;
            return;
        default:
            NotExpected();
            return;
        }
    case kNandUploading:
    case kNandLastSent:
        if (command != nandcmd::WriteBlock) {
            NotExpected();
            return;
        }
        if (r.Error() || r.Byte(0) != kNandStatusOk) {
            UploadFailed();
            return;
        }
        // Cancelled: the transfer stops at this reply, the last block's
        // acknowledgement too, and the window keeps its aborted text.
        if (NandUploadCancel) {
            NandUploadCancel = false;
            NandSessionState = kNandIdle;
            transfer_ = Transfer::None;
            Release(uploadFile_);
            NandRefreshList();
            return;
        }
        // The upload is complete once the controller has written the last
        // block.
        if (NandSessionState == kNandLastSent) {
            NandSessionState = kNandIdle;
            transfer_ = Transfer::None;
            progress_.button = "Ok";
            progress_.status = "Upload Completed";
            progress_.caption = "Upload Completed";
            Changed();
            NandRefreshList();
            return;
        }
        if (NandSendBlock(uploadNumber_, blockCounter_++))
            NandSessionState = kNandLastSent;
        return;
    case kNandDownloading:
        if (command != nandcmd::ReadBlock) {
            NotExpected();
            return;
        }
        // Cancel takes effect at the next block reply: its data is dropped, and the session
        // returns to idle and reads the list again.
        if (NandDownloadCancel) {
            NandDownloadCancel = false;
            Release(downloadFile_);
            NandSessionState = kNandIdle;
            transfer_ = Transfer::None;
            NandRefreshList();
            return;
        }
        // The download ended (last block saved or a bad block), so polling resumes; otherwise the
        // next block is asked for and progress shown.
        if (OnReadBlock(r)) {
            NandSessionState = kNandIdle;
            if (NandReadError) {
                NandReadError = false;
                ReadFailed(false);
            }
            host_.SetPollTimer(true);
        } else {
            NandReadBlock(downloadNumber_, blockCounter_);
            ShowNandProgress(kNandDownloadMode);
        }
        return;
    default:
        NotExpected();
        return;
    }
}

void NandSession::NandUnanswered(uint32_t send)
{
    // Given up on an earlier request than the one in force: nothing to end.
    if (send != inForce_.send)
        return;
    // The request given up ends as a refused one would: an upload fails, a download shows its
    // reading error, a delete or erase refreshes the list, a refresh step ends the refresh; any
    // other command ends nothing.
    switch (inForce_.command) {
    case nandcmd::CreateFile:
    case nandcmd::WriteBlock:
        UploadFailed();
        return;
    case nandcmd::ReadBlock: {
        // Only the first block is asked for outside kNandDownloading, so its loss is shown in a
        // message box; a later block's loss goes to the progress window and restarts polling.
        const bool first = NandSessionState != kNandDownloading;
        NandSessionState = kNandIdle;
        ReadFailed(first);
        if (!first)
            host_.SetPollTimer(true);
        return;
    }
    case nandcmd::DeleteFile:
    case nandcmd::EraseAll:
        NandRefreshList();
        return;
    case nandcmd::ListFiles:
    case nandcmd::FileInfo:
    case nandcmd::FreeSpace:
        EndRefresh();
        return;
    default:
        return;
    }
}

void NandSession::OnFileList(const NandReply& r)
{
    // The first byte is the status and each following pair one number: a 7- or 8-byte payload
    // holds 3 numbers, an eighth byte being ignored.
    const size_t n = r.payload.empty() ? 0 : (r.payload.size() - 1) / 2;
    std::vector<uint16_t> numbers;
    numbers.reserve(n);
    for (size_t i = 0; i < n; ++i)
        numbers.push_back(r.U16(1 + 2 * i));
    // Ascending, each number once; 0xFFFF is no file.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    numbers.erase(std::remove(numbers.begin(), numbers.end(), uint16_t{0xFFFF}), numbers.end());
    NandFileNumbers = std::move(numbers);
    NandInfoIndex = 1;
    if (NandFileNumbers.empty()) {
        NandSendQuery();
        return;
    }
    // A first number 0 is not a file: nothing more is asked.
    if (NandFileNumbers.front() != 0)
        NandRequestFileInfo(NandFileNumbers.front());
}

void NandSession::OnFileInfo(const NandReply& r)
{
    const std::span<const uint8_t> header(r.payload.data() + 1, kNandHeaderSize);
    const uint16_t number = static_cast<uint16_t>(header[kNandHeaderNumber] << 8 | header[kNandHeaderNumber + 1]);
    // LastOpaque keeps the bytes of the last header read; NandCreateFile copies them into the
    // header of a new file.
    std::copy_n(header.begin() + kNandHeaderOpaque, kNandHeaderOpaqueSize, LastOpaque.begin());
    uint32_t size = 0;
    for (size_t i = 0; i < 4; ++i)
        size = size << 8 | header[kNandHeaderSize32 + i];
    // Files keeps CRC and type per number for DownloadSaved's check; a number seen again
    // overwrites its entry.
    FileFacts& facts = Files[number];
    facts.crc = static_cast<uint16_t>(header[kNandHeaderCrc] << 8 | header[kNandHeaderCrc + 1]);
    facts.type = header[kNandHeaderType];
    Row row{number, size, NandNameFromBuffer(header.subspan(kNandHeaderName, kNandNameBufferSize))};
    // The window's rows and rows_ are added to together and cleared together in ClearAndListFiles,
    // so rows_[i] is the i-th row added.
    host_.AddNandRow(row.name);
    rows_.push_back(std::move(row));
    NextFileInfo();
}

void NandSession::NextFileInfo()
{
    if (NandInfoIndex < NandFileNumbers.size()) {
        const uint16_t next = NandFileNumbers[NandInfoIndex];
        ++NandInfoIndex;
        NandRequestFileInfo(next);
        return;
    }
    NandSendQuery();
}

void NandSession::OnFreeSpace(const NandReply& r)
{
    // The free 16 KB blocks are the u16 at bytes 6–7; multiplied in 32 bits, 100 blocks read
    // "1638400 Bytes free" and 65535 blocks still fit.
    FreeBlocks = r.U16(6);
    host_.SetFreeLabel(std::to_string(uint32_t{FreeBlocks} * 16384) + " Bytes free");
    EndRefresh();
}

void NandSession::EndRefresh()
{
    // Only four controls come back here; upload, download and delete, disabled by NandRefreshList,
    // are left as they are.
    for (NandControl c : {NandControl::ListNand, NandControl::FileListPc, NandControl::RefreshButton,
                          NandControl::EraseButton})
        host_.SetEnabled(c, true);
    host_.ClearSelection(NandControl::ListNand);
    host_.ClearSelection(NandControl::FileListPc);
    host_.SetPollTimer(true);
}

void NandSession::UploadFailed()
{
    // State and flags are reset before the list is read again, so the next replies are taken as a
    // refresh, not as upload acknowledgements.
    NandSessionState = kNandIdle;
    NandTransferRunning = false;
    transfer_ = Transfer::None;
    Release(uploadFile_);
    progress_.status = "WRITING ERROR!!";
    progress_.button = "Ok";
    Changed();
    NandRefreshList();
}

void NandSession::ReadFailed(bool firstBlock)
{
    NandTransferRunning = false;
    transfer_ = Transfer::None;
    Release(downloadFile_);
    if (firstBlock) {
        messages_.Box("", "Reading Error");
        return;
    }
    progress_.button = "Ok";
    progress_.status = "Reading Error";
    progress_.percent = " ";
    progress_.speed = " ";
    Changed();
}

void NandSession::FlashChangeRefused()
{
    // The controller changed nothing; the fresh list shows the flash as it is.
    messages_.Box("", "WRITING ERROR!!");
}

void NandSession::EndPendingTransfer()
{
    Release(uploadFile_);
    Release(downloadFile_);
    if (transfer_ == Transfer::None)
        return;
    const bool download = transfer_ == Transfer::Download;
    transfer_ = Transfer::None;
    if (NandSessionState != kNandStart)
        NandSessionState = kNandIdle;
    NandTransferRunning = false;
    NandUploadCancel = false;
    NandDownloadCancel = false;
    // Neither a late reply nor a give-up of the request belongs to anything now.
    inForce_ = {};
    link_.Abandon();
    ShowAborted(download);
}

void NandSession::ShowAborted(bool download)
{
    Percent = 0;
    ShownSpeed = 0.0f;
    if (download) {
        progress_.percent = " ";
        progress_.status = " Download Aborted  ";
    } else {
        progress_.percent = " Please Delete this File from Nand Flash";
        progress_.status = " Upload Aborted : ";
    }
    progress_.speed.clear();
    progress_.button = "Close this window";
    Changed();
}

void NandSession::OnUnsolicited(const NandReply& r)
{
    // What the controller sent, as it came; nothing when the file cannot be
    // written.
    const std::string data(r.payload.begin(), r.payload.end());
    // Each unsolicited log replaces the previous Eeprom_Log.bin in the PC folder with the whole
    // payload.
    const std::filesystem::path file = host_.PcFolder() / "Eeprom_Log.bin";
    std::string reason;
    if (!ReplaceFileContents(file, data, &reason)) {
        std::fprintf(stderr, "kastrel32: Eeprom_Log.bin not written: %s\n", reason.c_str());
        return;
    }
    // Shown in the PC list at once, as a downloaded file is.
    host_.PcFileWritten(file);
}

// --- Requests -----------------------------------------------------------------

uint32_t NandSession::Request(uint8_t command, std::span<const uint8_t> payload,
                              std::optional<NandRetransmitPolicy> policy, uint16_t number, uint16_t block)
{
    // inForce_ records the command, the file and block given here, and the link's send number,
    // which a give-up must carry to end this request.
    const uint32_t send = link_.Send(command, payload, policy);
    inForce_ = {command, number, block, send};
    return send;
}

void NandSession::NandListFiles()
{
    Request(nandcmd::ListFiles, {}, kListPolicy);
}

void NandSession::NandRequestFileInfo(uint16_t number)
{
    std::vector<uint8_t> payload;
    PutU16(payload, number);
    Request(nandcmd::FileInfo, payload, kInfoPolicy, number);
}

void NandSession::NandSendQuery()
{
    // No policy: the one left by the previous request stays in force, so the query is resent as
    // the last list or file-info request was.
    Request(nandcmd::FreeSpace, {}, std::nullopt);
}

void NandSession::NandPoll()
{
    inForce_ = {nandcmd::Poll, 0, 0, link_.SendPoll()};
}

void NandSession::NandRequestBaud(uint8_t index)
{
    inForce_ = {nandcmd::Baud, 0, 0, link_.RequestBaud(index)};
}

void NandSession::NandDeleteFile(uint16_t number)
{
    std::vector<uint8_t> payload{kNandRemoveLead};
    PutU16(payload, number);
    Request(nandcmd::DeleteFile, payload, kNoResend, number);
}

void NandSession::NandEraseAll()
{
    const uint8_t lead = kNandRemoveLead;
    Request(nandcmd::EraseAll, std::span<const uint8_t>(&lead, 1), std::nullopt);
}

void NandSession::NandRefreshList()
{
    for (NandControl c : {NandControl::ListNand, NandControl::FileListPc, NandControl::UploadButton,
                          NandControl::DownloadButton, NandControl::DeleteButton, NandControl::RefreshButton,
                          NandControl::EraseButton})
        host_.SetEnabled(c, false);
    ClearAndListFiles();
}

void NandSession::ClearAndListFiles()
{
    NandInfoIndex = 1;
    NandFileNumbers.clear();
    host_.ClearNandRows();
    rows_.clear();
    NandListFiles();
}

bool NandSession::NandCreateFile()
{
    // The number is chosen against the numbers of the last list; with none free the upload does
    // not start.
    const std::optional<uint16_t> number = NandChooseFileNumber(NandFileNumbers);
    if (!number) {
        messages_.Box("ERROR", "maximum file number exceeded");
        return false;
    }
    NandNewFile file;
    file.number = *number;
    file.opaque = LastOpaque;
    file.size = uploadSize_;
    // The header carries the CRC of the whole file, computed before any block goes out.
    file.crc = LinkCrc16(uploadFile_.data(), uploadFile_.size());
    file.type = NandFileTypeOf(uploadName_, uploadFile_, NandGrpFromGrt);
    NandGrpFromGrt = false;
    file.name = uploadNameBuffer_;
    uploadNumber_ = *number;
    Request(nandcmd::CreateFile, NandBuildHeader(file), kCreatePolicy, *number);
    // transfer_ is set only after the create is sent; EndPendingTransfer reads it to know whether
    // there is a transfer to abort.
    transfer_ = Transfer::Upload;
    return true;
}

void NandSession::Speed(uint32_t bytes)
{
    const uint32_t now = clock_.Now();
    const uint32_t elapsed = TickClock::Elapsed(now, previousBlockTime_);
    // KB/s from bytes and ms: 1024 bytes in 50 ms give 1024*1000/(50*1024) = 20.0; zero ms keeps
    // the last measure.
    if (elapsed > 0)
        MeasuredSpeed = static_cast<float>(bytes) * 1000.0f / (static_cast<float>(elapsed) * 1024.0f);
    // The shown speed changes at most once per 1.5 s, and only by more than 0.2 KB/s.
    if (TickClock::Elapsed(now, shownChangeTime_) > 1500 && std::fabs(ShownSpeed - MeasuredSpeed) > 0.2f) {
        ShownSpeed = MeasuredSpeed;
        shownChangeTime_ = now;
    }
    previousBlockTime_ = now;
}

bool NandSession::NandSendBlock(uint16_t number, uint16_t block)
{
    // The first block of an upload starts the measures: the total is what remains then, and 200
    // KB/s is shown until a measure replaces it.
    if (!NandTransferRunning) {
        progress_.caption = "Uploading..";
        progress_.button = "Cancel";
        Changed();
        Percent = 0;
        total_ = remaining_;
        NandTransferRunning = true;
        previousBlockTime_ = clock_.Now();
        ShownSpeed = 200.0f;
    } else {
        // Percent of bytes already sent: 10000 in total with 6000 remaining gives 40; the 64-bit
        // product keeps large totals from overflowing.
        Percent = total_ == 0 ? 100 : static_cast<uint16_t>(uint64_t{total_ - remaining_} * 100 / total_);
        // The exchange of the block before this one.
        Speed(sentBytes_);
    }
    const bool show = block > 1;
    const size_t offset = size_t{block - 1u} * kNandBlockSize;
    // Blocks count from 1 at offset (block-1) * kNandBlockSize; a file of two and a half blocks
    // goes out as two full blocks, then a last one of half a block.
    const bool last = remaining_ <= kNandBlockSize;
    const uint16_t count = static_cast<uint16_t>(last ? remaining_ : kNandBlockSize);
    std::vector<uint8_t> payload{last ? kNandLastBlock : kNandMoreBlocks};
    PutU16(payload, number);
    PutU16(payload, block);
    PutU16(payload, count);
    // The data is copied only when the buffer holds the whole range; otherwise the frame carries
    // its head alone.
    if (offset + count <= uploadFile_.size())
        payload.insert(payload.end(), uploadFile_.begin() + static_cast<long>(offset),
                       uploadFile_.begin() + static_cast<long>(offset + count));
    sentBytes_ = count;
    if (last) {
        // "Upload Completed" waits for the controller's acknowledgement.
        NandTransferRunning = false;
        Release(uploadFile_);
        remaining_ = 0;
    } else {
        remaining_ -= kNandBlockSize;
    }
    Request(nandcmd::WriteBlock, payload, kNoResend, number, block);
    // The block goes out first; the window shows it while it travels.
    if (show)
        ShowNandProgress(kNandUploadMode);
    // The last block is shown twice, at the percent before it and then at 100; block 1 is never
    // shown here.
    if (last) {
        Percent = 100;
        ShowNandProgress(kNandUploadMode);
    }
    return last;
}

bool NandSession::StartDownload(int row, const std::string& path)
{
    const Row* r = RowAt(row);
    // An unknown row or a listed size above the maximum is refused before anything is sent.
    if (!r || r->size > kNandMaxFileSize) {
        messages_.Box("", "Reading Error");
        return false;
    }
    downloadNumber_ = r->number;
    downloadSize_ = r->size;
    downloadPath_ = path;
    NandReadBlock(downloadNumber_, 1);
    transfer_ = Transfer::Download;
    return true;
}

void NandSession::NandReadBlock(uint16_t number, uint16_t block)
{
    if (block == 1) {
        // Block 1 makes a zeroed buffer of the listed size; each block is copied in at its offset,
        // and SaveDownload later cuts it where the last block ended.
        downloadFile_.assign(downloadSize_, 0);
        blockCounter_ = 1;
    }
    std::vector<uint8_t> payload{kNandReadLead};
    PutU16(payload, number);
    PutU16(payload, block);
    Request(nandcmd::ReadBlock, payload, std::nullopt, number, block);
}

bool NandSession::OnReadBlock(const NandReply& r)
{
    // NandTransferRunning off marks the first block of a download, which sets the progress text
    // and starts the speed measure.
    const bool first = !NandTransferRunning;
    if (first) {
        progress_.button = "Cancel";
        progress_.caption = "Downloading..";
        Changed();
        Percent = 0;
        previousBlockTime_ = clock_.Now();
        ShownSpeed = 200.0f;
        NandTransferRunning = true;
    }
    if (r.Error()) {
        NandReadError = true;
        return true;
    }
    const uint8_t lastFlag = r.Byte(0);
    const uint16_t block = r.U16(4);
    const uint16_t count = r.U16(6);
    // The counter moves on before the block is checked; it, not the block the reply names, is what
    // the next request asks for.
    ++blockCounter_;
    // Only a block that fits what the list said and carries what it claims.
    const uint64_t offset = uint64_t{block == 0 ? 0u : block - 1u} * kNandBlockSize;
    // Refused: a short head, block 0, a count above a block, fewer bytes than the count claims, or
    // data past the listed size; each ends the download as a read error.
    if (r.payload.size() < kReadHead || block == 0 || count > kNandBlockSize ||
        r.payload.size() - kReadHead < count || offset + count > downloadFile_.size()) {
        NandReadError = true;
        return true;
    }
    // The speed of the bytes this block carried.
    if (!first)
        Speed(count);
    std::copy_n(r.payload.begin() + kReadHead, count, downloadFile_.begin() + static_cast<long>(offset));
    Percent = downloadSize_ == 0
                  ? 100
                  : static_cast<uint16_t>(std::min<uint64_t>(100, uint64_t{block} * 51200 / downloadSize_));
    // More blocks: the window shows this one once the next is asked for.
    if (lastFlag == kNandMoreBlocks)
        return false;
    ShowNandProgress(kNandDownloadMode);
    Percent = 100;
    NandTransferRunning = false;
    transfer_ = Transfer::None;
    ShowNandProgress(kNandDownloadMode);
    // The saved length ends where the last block ends: last block 3 with 100 bytes gives 2 *
    // kNandBlockSize + 100, shorter than the listed size when less came.
    SaveDownload(offset + count);
    return true;
}

void NandSession::SaveDownload(uint64_t length)
{
    downloadFile_.resize(length);
    // The buffer moves into shared read-only content for the work done aside, leaving
    // downloadFile_ empty; the outcome is shared by the work and its completion.
    auto content = std::make_shared<const std::vector<uint8_t>>(std::exchange(downloadFile_, {}));
    auto outcome = std::make_shared<SaveOutcome>();
    // Each save gets a new number; DownloadSaved acts only for the newest one, and only while
    // saving_ is set.
    const uint32_t save = ++saveNumber_;
    saving_ = true;
    // Written aside, flushed and renamed: the disk's time is not the window's.
    host_.RunAside(
        [content, outcome, path = downloadPath_] {
            const std::string_view bytes(reinterpret_cast<const char*>(content->data()), content->size());
            outcome->saved = ReplaceFileContents(path, bytes, &outcome->reason);
            if (outcome->saved)
                outcome->crc = LinkCrc16(content->data(), content->size());
        },
        [this, save, outcome] { DownloadSaved(save, *outcome); });
}

void NandSession::DownloadSaved(uint32_t save, const SaveOutcome& outcome)
{
    // A completion of a superseded save, or one coming after saving_ was cleared, changes nothing.
    if (!saving_ || save != saveNumber_)
        return;
    saving_ = false;
    progress_.button = "Ok";
    if (outcome.saved) {
        progress_.status = "Download Completed";
        progress_.caption = "Download Completed";
    } else {
        // Nothing stands under the name: no download under way, none completed.
        progress_.status = "Error: unable to write file";
        progress_.caption = "Error: unable to write file";
        progress_.percent = " ";
        progress_.speed = " ";
        std::fprintf(stderr, "kastrel32: %s not written: %s\n", downloadPath_.c_str(), outcome.reason.c_str());
    }
    Changed();
    if (!outcome.saved)
        return;
    host_.PcFileWritten(downloadPath_);
    const auto facts = Files.find(downloadNumber_);
    // Only files listed with type nandtype::Other are checked against their header's CRC; a number
    // missing from Files is not checked.
    const bool typeOne = facts != Files.end() && facts->second.type == nandtype::Other;
    if (typeOne && outcome.crc != facts->second.crc)
        messages_.Box("WARNING", "The file appears to be corrupted or not complete");
}

// --- Files --------------------------------------------------------------------

NandSession::Load NandSession::NandLoadUploadFile(const std::string& path)
{
    const std::string name = NandNameOf(path);
    const auto buffer = NandNameBuffer(name);
    if (!buffer)
        return Load::NameTooLong;
    PlainFile file;
    uint64_t size = 0;
    if (!file.OpenForReading(path) || !file.Size(size))
        return Load::CannotOpen;
    if (size > kNandMaxFileSize)
        return Load::TooLarge;
    std::vector<uint8_t> content(size);
    size_t done = 0;
    // A short read counts as failing to open; the upload fields change only once the whole file is
    // in.
    if (!file.Read(content.data(), content.size(), done) || done != content.size())
        return Load::CannotOpen;
    uploadFile_ = std::move(content);
    uploadName_ = name;
    uploadNameBuffer_ = *buffer;
    uploadSize_ = static_cast<uint32_t>(size);
    return Load::Loaded;
}

const NandSession::Row* NandSession::RowAt(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
        return nullptr;
    return &rows_[static_cast<size_t>(row)];
}

// --- The progress window ------------------------------------------------------

void NandSession::ShowNandProgress(int mode)
{
    host_.SetMainWindowEnabled(false);
    if (mode == kNandUploadMode) {
        progress_.status = " Uploading in progress...";
        progress_.percent = " Percent Completed : " + std::to_string(Percent) + " % ";
    } else {
        // NandOkBtnClick compares the status with this exact text to tell a download from an
        // upload when cancelling.
        progress_.status = " Downloading in progress...";
        progress_.percent = " Percent Completed :" + std::to_string(Percent) + " % ";
    }
    progress_.speed = " at " + SpeedText(ShownSpeed) + " KB/s ";
    progress_.button = "Cancel";
    progress_.visible = true;
    Changed();
}

void NandSession::NandOkBtnClick()
{
    // Every block has come and the file is being put in place: too late to
    // cancel; the window says how it ended in a moment.
    if (saving_ && progress_.button == "Cancel")
        return;
    host_.SetMainWindowEnabled(true);
    // The button's text serves as the window's state: Ok and Close this window hide it, Cancel
    // aborts.
    if (progress_.button == "Ok" || progress_.button == "Close this window") {
        progress_.visible = false;
        Changed();
        return;
    }
    if (progress_.button != "Cancel")
        return;
    // Both cancel flags are raised, whichever transfer runs; the dispatcher ends the transfer at
    // its next reply and clears the flag it acted on.
    NandTransferRunning = false;
    NandUploadCancel = true;
    NandDownloadCancel = true;
    ShowAborted(progress_.status == " Downloading in progress...");
}

void NandSession::RefuseUpload(const std::string& reason)
{
    // The loaded file is dropped and the reason shown with Ok, which hides the window.
    Release(uploadFile_);
    progress_.status = reason;
    progress_.percent = " ";
    progress_.speed = " ";
    progress_.button = "Ok";
    host_.SetMainWindowEnabled(false);
    progress_.visible = true;
    Changed();
}

} // namespace k32
