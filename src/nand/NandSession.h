#pragma once
// The NAND flash file transfer: the requests to the controller's flash file
// system and the handling of every reply, on the window's thread.
//
// The file list (the numbers, one file-information request each, then the
// free space), the upload of a PC file (a create request with the file's
// header, then data blocks of 512 bytes, each acknowledged), the download of
// a flash file block by block into a PC file, deleting a file and erasing the
// whole flash, each ending with a fresh list; the poll; the progress window's
// percentage and speed.
//
// Only the reply to the request in force is taken: a reply of another
// command, or one that names another file or block than the information or
// read request asked, is dropped and the wait goes on, so that a late reply
// to a request sent again never adds, repeats or skips anything. An error
// reply (bit 7) ends its operation; it is never read as a list, a header or
// an acknowledgement. A request the link gives up on ends its operation too.
//
// A download's file is put in place (written aside, flushed, renamed) and its
// CRC checked away from the window's thread (NandHost::RunAside); the window
// says "Download Completed" once the file stands under its name.
#include "nand/NandFiles.h"
#include "nand/NandHost.h"
#include "nand/NandLink.h"
#include "platform/MessageService.h"
#include "platform/TickClock.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace k32 {

// NandSessionState.
enum NandStateValue : uint8_t {
    kNandStart = 0,       // no good reply yet in this run
    kNandIdle = 5,
    kNandUploading = 6,   // data blocks being acknowledged
    kNandDownloading = 7, // blocks after the first being read
    kNandLastSent = 9,    // the last data block's acknowledgement awaited
};

// The progress window's modes.
constexpr int kNandUploadMode = 1;
constexpr int kNandDownloadMode = 2;

class NandSession {
public:
    NandSession(NandLink& link, NandHost& host, MessageService& messages, TickClock& clock);

    // --- Replies ----------------------------------------------------------
    // Handles what the link has queued, in order.
    void DrainEvents();
    void Handle(const NandEvent& event);
    void NandDispatch(const NandReply& reply);
    // The link gave up the request of this send.
    void NandUnanswered(uint32_t send);

    // --- Requests ---------------------------------------------------------
    void NandListFiles();
    void NandRequestFileInfo(uint16_t number);
    void NandSendQuery();
    // False when no file number is free ("maximum file number exceeded").
    bool NandCreateFile();
    // True when it sent the last block.
    bool NandSendBlock(uint16_t number, uint16_t block);
    // Block 1 starts a download of the file in `row` of the list.
    void NandReadBlock(uint16_t number, uint16_t block);
    void NandDeleteFile(uint16_t number);
    void NandEraseAll();
    void NandPoll();
    void NandRequestBaud(uint8_t index);
    // The tab is left, or the program ends: an upload or a download still
    // under way ends here, as a Cancel would leave it and without waiting
    // for a reply that can no longer come. The session is idle again, the
    // file buffers are freed, the progress window shows the aborted text,
    // and nothing is sent (the request in force is no longer awaited).
    void EndPendingTransfer();
    // An upload or a download has begun and not yet ended.
    bool TransferPending() const { return transfer_ != Transfer::None; }
    // The bytes the session holds for a transfer.
    size_t BufferedBytes() const { return uploadFile_.capacity() + downloadFile_.capacity(); }

    // The list is read anew: controls off, rows and tables cleared, '1' sent.
    void NandRefreshList();
    // NandRefreshList from the clearing of the list on (the refresh button
    // has already turned the controls off).
    void ClearAndListFiles();

    // --- Files --------------------------------------------------------------
    enum class Load { Loaded, CannotOpen, TooLarge, NameTooLong };
    // Reads the PC file to upload whole, with its name as the flash keeps it.
    Load NandLoadUploadFile(const std::string& path);
    uint32_t UploadSize() const { return uploadSize_; }
    // The row of ListNand, if it is one.
    struct Row {
        uint16_t number = 0;
        uint32_t size = 0;
        std::string name;
    };
    const std::vector<Row>& Rows() const { return rows_; }
    const Row* RowAt(int row) const;
    // A download starts on the file of this row into `path`: false (and
    // nothing sent) when it is larger than 65535 blocks ("Reading Error").
    bool StartDownload(int row, const std::string& path);

    // --- The progress window (TUpl_Nand) ------------------------------------
    const NandProgress& Progress() const { return progress_; }
    // The window for an upload (1) or a download (2), with the percentage
    // and the speed; the main window disabled.
    void ShowNandProgress(int mode);
    // Its button.
    void NandOkBtnClick();
    // An upload refused before anything was sent: the reason, "Ok".
    void RefuseUpload(const std::string& reason);

    // --- State ------------------------------------------------------------
    uint8_t NandSessionState = kNandStart;
    bool NandOnline = false;
    bool NandUploadCancel = false;
    bool NandDownloadCancel = false;
    bool NandReadError = false;
    bool NandGrpFromGrt = false;
    bool NandTransferRunning = false;
    uint16_t FreeBlocks = 0;
    uint16_t Percent = 0;
    float MeasuredSpeed = 0.0f;
    float ShownSpeed = 0.0f;
    // The numbers of the last list, ascending, without the 0xFFFF fill; and
    // the position of the next one whose information is asked for.
    std::vector<uint16_t> NandFileNumbers;
    uint32_t NandInfoIndex = 1;
    struct FileFacts {
        uint16_t crc = 0;
        uint8_t type = 0;
    };
    // CRC and type code by file number, from the file-information replies.
    std::map<uint16_t, FileFacts> Files;
    // Header bytes 13-32 of the last file-information reply (zero before any).
    std::array<uint8_t, kNandHeaderOpaqueSize> LastOpaque{};
    // The request in force: its command, and for '4' and '5' the file and
    // block asked for.
    struct InForce {
        uint8_t command = 0;
        uint16_t number = 0;
        uint16_t block = 0;
        uint32_t send = 0;
    };
    const InForce& RequestInForce() const { return inForce_; }

private:
    uint32_t Request(uint8_t command, std::span<const uint8_t> payload, std::optional<NandRetransmitPolicy> policy,
                     uint16_t number = 0, uint16_t block = 0);
    // The reply does not end the wait: dropped, the request stays awaited.
    void NotExpected();
    void OnFileList(const NandReply& reply);
    void OnFileInfo(const NandReply& reply);
    void OnFreeSpace(const NandReply& reply);
    // True when the download has ended.
    bool OnReadBlock(const NandReply& reply);
    void NextFileInfo();
    // The end of a refresh without a free-space value: controls and poll back.
    void EndRefresh();
    void UploadFailed();
    // A read error at the first block (a box) or a later one (the window).
    void ReadFailed(bool firstBlock);
    void OnUnsolicited(const NandReply& reply);
    // A delete or an erase the controller refused.
    void FlashChangeRefused();
    // The aborted text of an upload or a download, as Cancel shows it.
    void ShowAborted(bool download);
    // The downloaded bytes go to the file chosen, off the window's thread.
    void SaveDownload(uint64_t length);
    struct SaveOutcome {
        bool saved = false;
        std::string reason;
        uint16_t crc = 0;
    };
    void DownloadSaved(uint32_t save, const SaveOutcome& outcome);
    // The speed of the exchange that carried `bytes`, since the block before.
    void Speed(uint32_t bytes);
    void Changed() { host_.ProgressChanged(progress_); }

    NandLink& link_;
    NandHost& host_;
    MessageService& messages_;
    TickClock& clock_;

    InForce inForce_;
    enum class Transfer { None, Upload, Download };
    Transfer transfer_ = Transfer::None;
    std::vector<Row> rows_;
    // The upload: the file, its name buffer, number, size, CRC.
    std::vector<uint8_t> uploadFile_;
    std::string uploadName_;
    std::array<uint8_t, kNandNameBufferSize> uploadNameBuffer_{};
    uint32_t uploadSize_ = 0;
    uint16_t uploadNumber_ = 0;
    uint32_t remaining_ = 0;
    uint32_t total_ = 0;
    uint16_t blockCounter_ = 0;
    // The bytes of the data block sent last.
    uint32_t sentBytes_ = 0;
    // The download: the file's number and listed size, the buffer, the target.
    uint16_t downloadNumber_ = 0;
    uint32_t downloadSize_ = 0;
    std::vector<uint8_t> downloadFile_;
    std::string downloadPath_;
    // A downloaded file being put in place, and the number of its save.
    bool saving_ = false;
    uint32_t saveNumber_ = 0;
    uint32_t previousBlockTime_ = 0;
    uint32_t shownChangeTime_ = 0;
    NandProgress progress_;
};

} // namespace k32
