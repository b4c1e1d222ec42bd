#pragma once
// What each transfer job is, in one table keyed by its number: the poll it
// waits for before it starts, what is checked or asked first, how it is set
// up, which step machine runs it, what follows success, what an OFF LINE
// during its steps does, and which receiver takes the replies to its block
// writes. The transfer engine, the link's OFF LINE handling and its choice
// of receiver read it; a job is a row here plus its step machine.
#include "link/Jobs.h"

#include <array>
#include <cstdint>

namespace k32 {

// The poll that the engine sends when the job is asked for and a poll reply
// comes in; its reply sets the job up.
enum class JobPoll {
    None,                 // no poll: the job is set up and started at once
    Transfer,             // 'D'
    CompressedWhenUsable, // 'f' when compression is ticked and the controller takes it, else 'D'
    CompressedForTMemory, // 'f' for a parameter image in the T-memory layout, else 'D'
    NoneOnGeneration2Or3, // generation 2 or 3: none; any other: 'D'
};

// What is checked or asked before the poll.
enum class JobCheck {
    None,
    ApplicationRequired,  // "APPLICATION UPLOAD REQUIRED - proceed?" when the BIOS's banks change
    BiosRequired,         // "BIOS UPLOAD REQUIRED - proceed?"
    TMemoryOnGeneration1, // a T-memory parameter image is refused on generation 1
};

enum class JobSetUp { Classic, Parameter, LogProject, Area, Boot, Read };

// The flash area of an area or boot write.
struct FlashArea {
    uint32_t FirstBank = 0;
    uint32_t LastBank = 0;
    uint32_t FlashNumber = 0;  // 0 on-board, 2, 3
    uint32_t StartAddress = 0;
};

// Where an area comes from: the controller's information, or the row.
enum class JobArea {
    None,
    Application,  // the application start bank to the last on-board bank
    Bios,         // the BIOS area, as many banks as the new BIOS has
    Flash3Test,
    Boot,         // banks 4..7 on a dual-bank board, else the boot bank
    Fixed,        // `fixed`, or `withFlag` when the row's layout flag is set
};
enum class LayoutFlag { None, A, B };

// What a poll reply 'f' (a compressed transfer) does in the job's set-up.
enum class ReplyF {
    Ignored,
    SetsUp,             // also after the speed change that it led to
    SetsUpWithoutSpeed, // only when no speed change came between
};

enum class JobMachine { Classic, Parameter, LogProject, Area, Boot, Read };

// When the machine is complete: more of the same upload to come?
enum class JobMore { None, QueuedFiles, SecondImage };
// ...and what tells that the job is done.
enum class JobDone {
    Upload,       // the success line; in a batch run, its upload flag
    Download,     // in a batch run, its download flag
    LogDownload,  // the log download window's flag for the job
};
enum class AfterSuccess { InfoQuery, Reconnect, EndOfJob };

// The link goes OFF LINE while the job's steps run.
enum class OffLineEnd {
    Reopen,         // the link is reopened
    CloseAndReopen, // the job closes what it holds open and tells its window; reopened
    CloseKeepLink,  // the same; the link stays up and the engine ends the job at its next step
    AbortUpload,    // reopened; " ### OFF LINE : UPLOAD ABORTED ###", a batch run ends
};

// The receiver of the replies to the job's 'G' frames.
enum class WriteReceiver { Poll, BiosWrite };

// A row of the table. Rows name the columns that say something of their
// job; the others keep the values below.
struct JobRow {
    int job = job::None;
    JobPoll poll = JobPoll::None;
    JobCheck check = JobCheck::None;
    JobSetUp setUp = JobSetUp::Classic;
    JobArea area = JobArea::None;
    FlashArea fixed{};
    FlashArea withFlag{};
    LayoutFlag flag = LayoutFlag::None;
    // The "Type" rows of the upload window whose sizes make the progress
    // total (none: the scheduler's total stands).
    std::array<const char*, 4> progressRows{};
    // After a 'D' reply turned compression off for the job, the controller's
    // compression is taken back for the next information query.
    bool keepsCompression = false;
    ReplyF onF = ReplyF::Ignored;
    JobMachine machine = JobMachine::Classic;
    JobMore more = JobMore::None;
    JobDone done = JobDone::Upload;
    AfterSuccess after = AfterSuccess::EndOfJob;
    OffLineEnd offLine = OffLineEnd::AbortUpload;
    WriteReceiver receiver = WriteReceiver::Poll;
};

// The row of a job; nullptr for a number without a job (0 among them).
const JobRow* FindJob(int job);

} // namespace k32
