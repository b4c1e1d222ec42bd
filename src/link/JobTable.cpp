#include "JobTable.h"

namespace k32 {

namespace {

using P = JobPoll;
using C = JobCheck;
using S = JobSetUp;
using A = JobArea;
using L = LayoutFlag;
using F = ReplyF;
using M = JobMachine;
using More = JobMore;
using D = JobDone;
using After = AfterSuccess;
using Off = OffLineEnd;
using R = WriteReceiver;

constexpr FlashArea kNoArea{};

// A job that writes a flash area the row gives (the logs' areas).
constexpr JobRow LogAreaJob(int job, FlashArea fixed, FlashArea withFlag = {}, LayoutFlag flag = L::None)
{
    return {job,     P::NoneOnGeneration2Or3, C::None, S::Area,       A::Fixed, fixed,        withFlag,
            flag,    {},                      false,   F::Ignored,    M::Area,  More::None,   D::Upload,
            After::EndOfJob, Off::AbortUpload, R::Poll};
}

// A job that reads from the controller into a file.
constexpr JobRow ReadJob(int job, JobDone done, OffLineEnd offLine)
{
    return {job,  P::None,   C::None,    S::Read,    A::None, kNoArea,       kNoArea, L::None,
            {},   false,     F::Ignored, M::Read,    More::None, done,       After::EndOfJob, offLine,
            R::Poll};
}

constexpr std::array<JobRow, 22> kJobs = {{
    {job::ClassicImage, P::Transfer, C::None, S::Classic, A::None, kNoArea, kNoArea, L::None, {}, false,
     F::Ignored, M::Classic, More::None, D::Upload, After::InfoQuery, Off::AbortUpload, R::Poll},
    ReadJob(job::MemoryRead, D::Download, Off::CloseAndReopen),
    {job::ClassicApplication, P::Transfer, C::None, S::Classic, A::None, kNoArea, kNoArea, L::None,
     {"IUP", "BLB"}, false, F::Ignored, M::Classic, More::QueuedFiles, D::Upload, After::InfoQuery,
     Off::AbortUpload, R::Poll},
    {job::ClassicParameters, P::Transfer, C::None, S::Parameter, A::None, kNoArea, kNoArea, L::None, {}, false,
     F::Ignored, M::Parameter, More::QueuedFiles, D::Upload, After::Reconnect, Off::AbortUpload, R::Poll},
    {job::Application, P::CompressedWhenUsable, C::None, S::Area, A::Application, kNoArea, kNoArea, L::None,
     {"IUP", "BLB", "MTXFAT", "GRP"}, true, F::SetsUp, M::Area, More::SecondImage, D::Upload, After::InfoQuery,
     Off::AbortUpload, R::Poll},
    {job::Bios, P::Transfer, C::ApplicationRequired, S::Area, A::Bios, kNoArea, kNoArea, L::None, {"BIOS"}, false,
     F::SetsUpWithoutSpeed, M::Area, More::None, D::Upload, After::InfoQuery, Off::AbortUpload, R::BiosWrite},
    {job::Flash3Test, P::Transfer, C::None, S::Area, A::Flash3Test, kNoArea, kNoArea, L::None, {}, false,
     F::Ignored, M::Area, More::None, D::Upload, After::InfoQuery, Off::AbortUpload, R::Poll},
    {job::Parameters, P::CompressedForTMemory, C::TMemoryOnGeneration1, S::Parameter, A::None, kNoArea, kNoArea,
     L::None, {}, false, F::SetsUp, M::Parameter, More::None, D::Upload, After::Reconnect, Off::AbortUpload,
     R::Poll},
    {job::Boot, P::Transfer, C::BiosRequired, S::Boot, A::Boot, kNoArea, kNoArea, L::None, {"BOOT"}, false,
     F::Ignored, M::Boot, More::None, D::Upload, After::Reconnect, Off::AbortUpload, R::Poll},
    {job::ClassicPublicVariables, P::None, C::None, S::Classic, A::None, kNoArea, kNoArea, L::None, {}, false,
     F::Ignored, M::Classic, More::None, D::Upload, After::EndOfJob, Off::AbortUpload, R::Poll},
    {job::ClassicLogProject, P::None, C::None, S::LogProject, A::None, kNoArea, kNoArea, L::None, {}, false,
     F::Ignored, M::LogProject, More::None, D::Upload, After::EndOfJob, Off::AbortUpload, R::Poll},
    LogAreaJob(job::PublicVariablesFlash2, {18, 18, 2, 0x4F0000}),
    LogAreaJob(job::LogProjectFlash2, {0, 17, 2, 0x400000}),
    ReadJob(job::LogPublicVariables, D::LogDownload, Off::CloseAndReopen),
    ReadJob(job::LogProjectDownload, D::LogDownload, Off::CloseAndReopen),
    // The log is closed where it stopped; the link stays up.
    ReadJob(job::LogData, D::LogDownload, Off::CloseKeepLink),
    LogAreaJob(job::PublicVariablesFlash2TwoMb, {34, 34, 2, 0x5F0000}),
    LogAreaJob(job::PublicVariablesFlash3, {18, 18, 3, 0x6F0000}, {38, 38, 0, 0x1F0000}, L::A),
    LogAreaJob(job::PublicVariablesFlash3TwoMb, {34, 34, 3, 0x7F0000}, {38, 38, 3, 0x7F0000}, L::B),
    LogAreaJob(job::LogProjectFlash2TwoMb, {0, 33, 2, 0x400000}),
    LogAreaJob(job::LogProjectFlash3, {0, 17, 3, 0x600000}, {23, 37, 0, 0x100000}, L::A),
    LogAreaJob(job::LogProjectFlash3TwoMb, {0, 33, 3, 0x600000}, {0, 37, 3, 0x600000}, L::B),
}};

} // namespace

const JobRow* FindJob(int job)
{
    for (const JobRow& r : kJobs)
        if (r.job == job)
            return &r;
    return nullptr;
}

} // namespace k32
