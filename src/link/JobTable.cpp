/*
 * Holds the transfer job table as a constant array and looks jobs up in it. Two builders fill the
 * columns shared by the log area writes and by the reads into files. Other rows name their columns
 * directly and leave the rest at JobRow's defaults: a row without an offLine column, for instance,
 * aborts the upload on OFF LINE. Each job number from Jobs.h except None has exactly one row, so
 * the first match FindJob returns is the job's only row.
 */
#include "JobTable.h"

namespace k32 {

namespace {

// A job that writes a flash area the row gives (the logs' areas).
constexpr JobRow LogAreaJob(int job, FlashArea fixed, FlashArea withFlag = {}, LayoutFlag flag = LayoutFlag::None)
{
    // Every log area write skips the poll on generation 2 or 3 and ends the job after success. The
    // area is `fixed`, or `withFlag` when the row's layout flag is set; rows without a flag leave
    // `withFlag` unused.
    return {.job = job,
            .poll = JobPoll::NoneOnGeneration2Or3,
            .setUp = JobSetUp::Area,
            .area = JobArea::Fixed,
            .fixed = fixed,
            .withFlag = withFlag,
            .flag = flag,
            .machine = JobMachine::Area,
            .after = AfterSuccess::EndOfJob};
}

// A job that reads from the controller into a file.
constexpr JobRow ReadJob(int job, JobDone done, OffLineEnd offLine)
{
    // With no poll, a read is set up and started at once. Reads differ only in how completion is
    // reported and in what an OFF LINE does.
    return {.job = job,
            .poll = JobPoll::None,
            .setUp = JobSetUp::Read,
            .machine = JobMachine::Read,
            .done = done,
            .after = AfterSuccess::EndOfJob,
            .offLine = offLine};
}

// A FlashArea lists first bank, last bank, flash number and start address. PublicVariablesFlash2
// writes bank 18 alone on flash 2 from 0x4F0000. PublicVariablesFlash3 writes bank 18 of flash 3
// from 0x6F0000, or, with layout flag A, bank 38 on-board from 0x1F0000. The array size must equal
// the number of rows listed.
constexpr std::array<JobRow, 22> kJobs = {{
    {.job = job::ClassicImage,
     .poll = JobPoll::Transfer,
     .setUp = JobSetUp::Classic,
     .machine = JobMachine::Classic,
     .after = AfterSuccess::InfoQuery},
    ReadJob(job::MemoryRead, JobDone::Download, OffLineEnd::CloseAndReopen),
    {.job = job::ClassicApplication,
     .poll = JobPoll::Transfer,
     .setUp = JobSetUp::Classic,
     .progressRows = {"IUP", "BLB"},
     .machine = JobMachine::Classic,
     .more = JobMore::QueuedFiles,
     .after = AfterSuccess::InfoQuery},
    {.job = job::ClassicParameters,
     .poll = JobPoll::Transfer,
     .setUp = JobSetUp::Parameter,
     .machine = JobMachine::Parameter,
     .more = JobMore::QueuedFiles,
     .after = AfterSuccess::Reconnect},
    {.job = job::Application,
     .poll = JobPoll::CompressedWhenUsable,
     .setUp = JobSetUp::Area,
     .area = JobArea::Application,
     .progressRows = {"IUP", "BLB", "MTXFAT", "GRP"},
     .keepsCompression = true,
     .onF = ReplyF::SetsUp,
     .machine = JobMachine::Area,
     .more = JobMore::SecondImage,
     .after = AfterSuccess::InfoQuery},
    {.job = job::Bios,
     .poll = JobPoll::Transfer,
     .check = JobCheck::ApplicationRequired,
     .setUp = JobSetUp::Area,
     .area = JobArea::Bios,
     .progressRows = {"BIOS"},
     .onF = ReplyF::SetsUpWithoutSpeed,
     .machine = JobMachine::Area,
     .after = AfterSuccess::InfoQuery,
     .receiver = WriteReceiver::BiosWrite},
    {.job = job::Flash3Test,
     .poll = JobPoll::Transfer,
     .setUp = JobSetUp::Area,
     .area = JobArea::Flash3Test,
     .machine = JobMachine::Area,
     .after = AfterSuccess::InfoQuery},
    {.job = job::Parameters,
     .poll = JobPoll::CompressedForTMemory,
     .check = JobCheck::TMemoryOnGeneration1,
     .setUp = JobSetUp::Parameter,
     .onF = ReplyF::SetsUp,
     .machine = JobMachine::Parameter,
     .after = AfterSuccess::Reconnect},
    {.job = job::Boot,
     .poll = JobPoll::Transfer,
     .check = JobCheck::BiosRequired,
     .setUp = JobSetUp::Boot,
     .area = JobArea::Boot,
     .progressRows = {"BOOT"},
     .machine = JobMachine::Boot,
     .after = AfterSuccess::Reconnect},
    {.job = job::ClassicPublicVariables,
     .poll = JobPoll::None,
     .setUp = JobSetUp::Classic,
     .machine = JobMachine::Classic,
     .after = AfterSuccess::EndOfJob},
    {.job = job::ClassicLogProject,
     .poll = JobPoll::None,
     .setUp = JobSetUp::LogProject,
     .machine = JobMachine::LogProject,
     .after = AfterSuccess::EndOfJob},
    LogAreaJob(job::PublicVariablesFlash2, {18, 18, 2, 0x4F0000}),
    LogAreaJob(job::LogProjectFlash2, {0, 17, 2, 0x400000}),
    ReadJob(job::LogPublicVariables, JobDone::LogDownload, OffLineEnd::CloseAndReopen),
    ReadJob(job::LogProjectDownload, JobDone::LogDownload, OffLineEnd::CloseAndReopen),
    // The log is closed where it stopped; the link stays up.
    ReadJob(job::LogData, JobDone::LogDownload, OffLineEnd::CloseKeepLink),
    LogAreaJob(job::PublicVariablesFlash2TwoMb, {34, 34, 2, 0x5F0000}),
    LogAreaJob(job::PublicVariablesFlash3, {18, 18, 3, 0x6F0000}, {38, 38, 0, 0x1F0000}, LayoutFlag::A),
    LogAreaJob(job::PublicVariablesFlash3TwoMb, {34, 34, 3, 0x7F0000}, {38, 38, 3, 0x7F0000}, LayoutFlag::B),
    LogAreaJob(job::LogProjectFlash2TwoMb, {0, 33, 2, 0x400000}),
    LogAreaJob(job::LogProjectFlash3, {0, 17, 3, 0x600000}, {23, 37, 0, 0x100000}, LayoutFlag::A),
    LogAreaJob(job::LogProjectFlash3TwoMb, {0, 33, 3, 0x600000}, {0, 37, 3, 0x600000}, LayoutFlag::B),
}};

} // namespace

const JobRow* FindJob(int job)
{
    // A linear search over the 22 rows. Job 0 and the unused numbers match no row and give
    // nullptr.
    for (const JobRow& r : kJobs)
        if (r.job == job)
            return &r;
    return nullptr;
}

} // namespace k32
