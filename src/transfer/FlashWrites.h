#pragma once
// The step machines that write a prepared image into the controller's
// flash, one request per step, each step acting on the reply to the previous
// request:
//
//   classic write      jobs 1, 5, 12, and each copy of a parameter write:
//                      'E', one 'F', then 'G' blocks (or '9' blocks into T memory)
//   parameter write    jobs 6, 10: main copy, backup copy, then the queue reset
//   log-project write  job 13: 'E', two 'F', then 'G' blocks
//   area write         jobs 7, 8, 9, 16, 17, 22-27: 'E', 'F' per bank, then 'G'
//                      blocks or zlib-compressed '7'/'8' blocks
//   boot write         job 11: 'C', 'F' per bank, then 'G' blocks
//
// A set-up sends the first request; a step returns true when its machine is
// complete, and does nothing while the reply it waits for has not come. The
// machines reach the controller only through a RequestChannel.
#include "link/ControllerInfo.h"
#include "link/JobTable.h"
#include "link/LinkHost.h"
#include "link/LinkWake.h"
#include "link/RequestChannel.h"
#include "link/TransferImage.h"
#include "transfer/CompressionCheck.h"
#include "transfer/DeviceUi.h"
#include "transfer/OperationWindow.h"
#include "transfer/UploadPlan.h"
#include "transfer/WriteProfile.h"
#include "transfer/UploadQueue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace k32 {

// The steps of the machines: each names the reply the machine waits for.
enum ClassicStepValue : uint8_t {
    kClassicEnable = 1,
    kClassicErase = 2,
    kClassicBlocks = 3,
    kClassicClosing = 4,     // the reply to the closing, empty block
    kClassicSpeedBack = 8,   // the line back to 28800
};
enum ParameterStepValue : uint8_t { kParameterMainCopy = 1, kParameterBackupCopy = 2, kParameterQueueReset = 3 };
enum QueueEraseStepValue : uint8_t {
    kQueueEnable = 1,
    kQueueErase = 2,         // one queue bank
    kQueueClosing = 3,
    kQueueEraseBanks = 4,    // banks 4 to 7 of a dual-bank board
};
enum LogProjectStepValue : uint8_t {
    kLogProjectEnable = 1,
    kLogProjectFirstErase = 10,
    kLogProjectErase = 2,
    kLogProjectBlocks = 3,
    kLogProjectClosing = 4,
};
enum AreaWriteStepValue : uint8_t {
    kAreaEnable = 1,
    kAreaErase = 2,
    kAreaBlocks = 3,          // plain blocks
    kAreaClosing = 4,
    kAreaCompressedBlock = 6, // the reply that a compressed block is written
    kAreaCompressedMore = 7,  // the reply that asks for more of the block
    kAreaSpeedBack = 8,
};
enum BootWriteStepValue : uint8_t { kBootEnable = 5, kBootErase = 2, kBootBlocks = 3, kBootClosing = 4 };

// One block of a compressed write: the bytes of the image it covers.
struct SourceBlock {
    uint32_t offset = 0;
    uint32_t length = 0;
    bool operator==(const SourceBlock&) const = default;
};

// The compressed write sends the image of length n in blocks of at most b
// bytes: the used part (the first u bytes) from offset 0, then the last 40
// bytes, which hold the image's trailer; the erased filler between them is
// not sent. When what is left up to the end fits one block, that block runs
// to the end. The block that follows the bytes up to `end`; nothing once the
// image's end has been sent.
std::optional<SourceBlock> NextCompressedBlock(uint32_t end, uint32_t n, uint32_t u, uint32_t b);

// The flash area of an area or boot write.
using WriteAreaBanks = FlashArea;

// The step of a machine: the reply it waits for. The link's steps read it.
using StepNumber = StepInput<uint8_t>;

class FlashWrites {
public:
    // The machines' steps raise `wake` when they change.
    FlashWrites(RequestChannel& channel, LinkWake& wake, ControllerInfo& info, TransferImage& image, DeviceUi& ui,
                UploadQueue& queue, BatchHooks& batch);

    void ClassicSetUp();
    bool ClassicStep();
    void ParameterSetUp();
    bool ParameterStep();
    void LogProjectSetUp();
    bool LogProjectStep();
    // False when the area is not on the controller (no start address, or a
    // flash it reports as absent): nothing is sent and the upload fails.
    bool AreaSetUp();
    bool AreaStep();
    void BootSetUp();
    bool BootStep();

    // Wiring, set by the engine.
    OperationWindow* Upload = nullptr;
    std::function<void()> EndOfJob;
    int CurrentJob = 0;
    uint32_t ProgressTotal = 0;

    // --- What the job gives ---
    // The flash area of an area or boot write.
    WriteAreaBanks WriteArea;
    // The plan's settings of the write, taken when the job is handed over.
    WriteSettings Settings;
    // A job's write starts: its plan's settings, and the profile of the line
    // it goes over.
    void Start(const WriteSettings& settings, const WriteProfile& profile);

    // The compression check, run ahead in slices (the program runs them
    // between its events), with the blocks it keeps.
    CompressionCheck Check;
    // The banks are erased and the writing waits for the check to end.
    bool WritingAwaitsCheck() const { return area_.WritingAwaitsCheck; }
    // The compressed block being sent (only during a compressed write).
    const std::vector<uint8_t>& CompressedBlock() const { return area_.CompressionBuffer; }
    // The job ended: the compressed block and the check, which holds the
    // image's bytes, go with it.
    void ReleaseBuffers();

    // The upload failed: its line, " ### UPLOAD ABORTED ###", "done", the job
    // ended and the rest of the queue dropped. reportLine is the batch
    // report's text when it differs from the window's.
    void FailUpload(const std::string& line, const std::string& reportLine = {});
    // A line of the upload window, and of the batch report in a batch run.
    void Report(const std::string& line);
    // A line of the upload window only.
    void Memo(const std::string& line);

private:
    // The bar of the upload window.
    void BarRange(int minimum, int maximum);
    void BarStep();
    void BarTo(int position);
    void BarToMaximum();
    // Takes the reply the step waits for into reply_; false when another
    // reply (or none) is there.
    bool Take(uint8_t command);
    bool TakeIf(const ReplyWanted& wanted);
    uint8_t Status() const { return reply_.Status(); }
    // Takes the reply to an enable request: true when writing may go on; a
    // refusal ends the upload.
    bool EnableGranted(uint8_t replyCommand);
    // Takes the reply to an erase: true when the bank is erased; a failure
    // ends the upload with its line (reportLine in the batch report when it
    // differs); any other status waits.
    bool Erased(const std::string& line, const std::string& reportLine = {});
    // Takes the reply to the closing block: true when everything is written.
    bool TakeAllWritten();
    uint32_t WriteBlockSize() const { return info_.WriteBlockSize; }
    // Sends the block at p of the image; skips all-0xFF blocks when skipEmpty
    // (never the last block). Sets NextPos.
    void SendClassicBlock(uint8_t command, uint32_t address, uint32_t p, bool skipEmpty);
    // A request of this job: with the flash steps, the T-memory mode and the
    // compression sizes its frame and timing need.
    LinkRequest JobRequest(uint8_t command, uint32_t value = 0, uint32_t length = 0) const;
    void Send(uint8_t command, uint32_t value = 0, uint32_t length = 0);
    // Sends it with its data from `data` (`available` bytes there).
    void SendWith(LinkRequest request, const uint8_t* data, size_t available);
    void SendAt(uint8_t command, uint32_t value, uint32_t length, const uint8_t* data, size_t available);
    // The lines and the bar of an area's or boot's erase.
    void StartErasingLines(uint32_t barMaximum);
    // The enable request of an area or boot write: the machine waits for its
    // reply at enableStep, the erase to start at the area's first bank.
    void SendEnable(uint8_t command, StepNumber& step, uint8_t enableStep);
    // The reply to that enable: when granted, the first bank is erased and
    // the machine waits at eraseStep.
    void EnableThenErase(uint8_t enableReply, StepNumber& step, uint8_t eraseStep);
    // Erases EraseBank of the write area and steps the bar.
    void EraseBankOfArea();
    // The area is erased: its lines, and the whole image to be written.
    void StartWritingLines();
    void StartAreaWriting();
    // Starts the writing, plain or compressed, once the compression check
    // (when compression is wanted) is over.
    void BeginWriting();
    bool CompressedWriteWanted() const;
    // The application of a 4 MB dual-bank board written over the serial
    // link also clears the log flash.
    bool ClearsLogFlash() const;
    void StartCompressionCheck();
    // The first block of a plain write; the machine waits at its block step.
    void StartPlainWrite(StepNumber& step);
    void StartCompressedWrite();
    // Compresses the block at SourceOffset and sends its first frame; false
    // when it did not compress (the upload has ended).
    bool SendCompressedBlock();
    // true when the block compressed below the maximum.
    bool Compress(const uint8_t* data, uint32_t length);
    // The image's used part: the whole image unless it says otherwise.
    uint32_t UsedLength() const;
    void CompressionFailure();
    void PlainChunkStep(StepNumber& stepField);
    bool AreaWriteEnd();
    bool SpeedBackStep(bool completeOnFailure);
    // The enable of a classic or log-project write, with its line: the
    // machine waits at its enable step, the image to be written from its start.
    void SendClassicEnable(StepNumber& step, const char* line);
    // The classic write's bank is erased: its first block goes out.
    void StartClassicWriting(uint32_t bankStart);
    // The classic write's reply to a block: the next block goes out, or the
    // closing block when all was written (true).
    bool BlockWritten(uint32_t bankStart, bool tMemory);
    void QueueResetStart();
    bool QueueResetStep();

    // Each machine's own state.
    struct ClassicMachine {
        explicit ClassicMachine(LinkWake& wake) : Step(wake) {}
        StepNumber Step;
        uint32_t SendPos = 0;  // offset of the block being written (also the log-project write's)
        uint32_t NextPos = 0;  // offset after it
    };
    struct ParameterMachine {
        explicit ParameterMachine(LinkWake& wake) : Step(wake), QueueStep(wake) {}
        StepNumber Step;
        StepNumber QueueStep;  // the third pass: the queue's reset
        uint16_t QueueBank = 0;
    };
    struct LogProjectMachine {
        explicit LogProjectMachine(LinkWake& wake) : Step(wake) {}
        StepNumber Step;
    };
    // The area write and the boot write, which runs the same blocks.
    struct AreaMachine {
        explicit AreaMachine(LinkWake& wake) : Step(wake), BootStep(wake) {}
        StepNumber Step;
        StepNumber BootStep;
        uint32_t EraseBank = 0;
        uint32_t Remaining = 0;
        uint32_t ChunkLength = 0;
        uint32_t AddressOffset = 0;
        uint32_t ContinuationOffset = 0;
        uint32_t SentInBlock = 0;
        // The image bytes of the compressed block being sent.
        uint32_t SourceOffset = 0;
        uint32_t SourceLength = 0;
        // The compressed block being sent (only during a compressed write).
        std::vector<uint8_t> CompressionBuffer;
        uint32_t CompressedLength = 0;
        // The banks are erased and the writing waits for the check to end.
        bool WritingAwaitsCheck = false;
        // The application's erase has cleared the log flash and goes back
        // to its first bank.
        bool SecondPassDone = false;
    };

    ClassicMachine classic_;
    ParameterMachine parameter_;
    LogProjectMachine logProject_;
    AreaMachine area_;
    RequestChannel& channel_;
    // The line's profile of the write under way.
    const WriteProfile* profile_ = &kSerialLineWrites;
    // The reply the step took last.
    LinkReply reply_;
    ControllerInfo& info_;
    TransferImage& image_;
    DeviceUi& ui_;
    UploadQueue& queue_;
    BatchHooks& batch_;
    int barMin_ = 0;
    int barMax_ = 100;
    int bar_ = 0;
};

} // namespace k32
