#include "remote/RemoteLink.h"

#include "link/Crc16.h"
#include "link/JobTable.h"
#include "link/Jobs.h"
#include "link/LinkCommand.h"
#include "link/LinkRequest.h"
#include "remote/RemoteFrames.h"

#include <exception>
#include <utility>

namespace k32 {

namespace {

// Time-outs (ms) and resends of the requests, per state.
constexpr uint32_t kDefaultTimeout = 30000;
constexpr int32_t kDefaultResends = 5;
constexpr uint32_t kLoginTimeout = 5000;
constexpr int32_t kPromptResends = 3;       // the first prompt: then the password goes out anyway
constexpr int32_t kPasswordResends = 8;     // nine password frames in all
constexpr int32_t kFirstPollResends = 3;
constexpr uint32_t kPollTimeout = 5000;
constexpr uint32_t kSystemInfoTimeout = 2000;
constexpr int32_t kSystemInfoResends = 10;

constexpr uint8_t kPrompt = '>';

} // namespace

RemoteLink::RemoteLink(TickClock& clock, RemoteHost& host, InfoDisplay& display, ControllerInfo& info,
                       DownloadChoices& choices, RemoteTelephony& telephony, PortOpener openPort)
    : clock_(clock),
      host_(host),
      display_(display),
      info_(info),
      choices_(choices),
      telephony_(telephony),
      openPort_(std::move(openPort))
{
}

void RemoteLink::StartRemoteSession(uint8_t address, std::string latin1Password)
{
    RemoteStopped = false;
    failed_ = false;
    RemoteAddress = address;
    password_ = std::move(latin1Password);
    // A call begins as the first after start-up would: nothing of the
    // serial controller or of an earlier call decides for this one. A job
    // left over ends first, so that its end does not set the new call's
    // state.
    EndCallWork();
    RemotePhase = kRemoteSendPhase;
    RemoteLinkState = kRemoteTakeLine;
    RemoteOperation = 0;
    RemoteTargetPath.clear();
    StreamLogNumber = 0;
    Values = RemoteControllerValues{};
    RemoteRetryCount = 0;
    FrameWritten = false;
    ReplyPending = false;
    LastQueuedCount = 0;
    FrameBuffer.fill(0);
    ReplyLength = 0;
    passwordFrames_ = 0;
    host_.ClearDeviceInfo();
    info_.BoardCode = 0;
    info_.BootMajor = info_.BootMinor = info_.BiosMajor = info_.BiosMinor = 0;
}

void RemoteLink::CallConnected()
{
    RemoteConnected = 1;
    RemoteCrcCheck = 0;
    if (!RemoteStopped && !failed_)
        host_.SetRemoteTimer(true);
}

void RemoteLink::CallDisconnected()
{
    RemoteConnected = 0;
    RemoteCrcCheck = 0;
    Stop();
}

void RemoteLink::Stop()
{
    RemoteStopped = true;
    host_.SetRemoteTimer(false);
    EndCallWork();
}

void RemoteLink::EndCallWork()
{
    // A job under way ends here: no window is left waiting for it, and its
    // file is closed.
    if (JobRunning() || RemoteOperation != 0)
        JobOffLine();
    DropLine();
}

void RemoteLink::HangUp()
{
    Stop();
    telephony_.HangupCall();
}

void RemoteLink::DropLine()
{
    outbox_.Clear();
    if (port_)
        port_->Close();
    port_.reset();
}

void RemoteLink::Tmr_RemotoTimer()
{
    host_.SetRemoteTimer(false);
    try {
        Tick();
    } catch (const std::exception& e) {
        failed_ = true;
        host_.TickFailed(e.what());
        return;
    } catch (...) {
        failed_ = true;
        host_.TickFailed("an unknown error");
        return;
    }
    if (!RemoteStopped)
        host_.SetRemoteTimer(true);
}

void RemoteLink::Tick()
{
    // What the line did not take at the last tick goes first.
    if (port_)
        outbox_.Pump(*port_);
    if (RemotePhase == kRemoteAwaitPhase) {
        // A stream has no reply time-out: its silence is counted instead.
        if (StreamActive)
            RemoteStreamReceive();
        else
            RemoteReplyStep();
        return;
    }
    // A new request: one of the last that has not started goes no more.
    outbox_.NewRequest();
    // A restore asked for goes out before the state's request, once the
    // call's line has been taken.
    if (port_) {
        if (const uint8_t restore = host_.TakeRestoreRequest(); restore != kRestoreNone) {
            SendRestoreRequest(restore);
            return;
        }
    }
    RemoteSendStep();
}

void RemoteLink::SendRestoreRequest(uint8_t request)
{
    if (request == kRestoreController)
        SendRemoteFrame(RemoteAddress, cmd::Restore);
    else if (request == kDontRestore)
        SendRemoteFrame(0, cmd::DontRestore);
}

void RemoteLink::WriteFrame(const uint8_t* frame, size_t length)
{
    // Never waits: what the line does not take now follows at the next
    // ticks; a frame that cannot go out is not answered, and the time-out
    // sends it again.
    if (port_)
        outbox_.Send(*port_, std::vector<uint8_t>(frame, frame + length));
    FrameWritten = true;
    ReplyPending = false;
}

void RemoteLink::SendRemoteFrame(uint8_t address, uint8_t command, uint32_t value, uint32_t length)
{
    LinkRequest request = Request(address, command, value, length);
    request.typeByte = StreamLogNumber;
    const std::vector<uint8_t> frame = BuildRequestFrame(request, kFrameBufferSize);
    WriteFrame(frame.data(), frame.size());
}

void RemoteLink::RemoteSendStep()
{
    RemoteReplyTimeout = kDefaultTimeout;
    RemoteRetryLimit = kDefaultResends;
    FrameWritten = true;
    ReplyPending = true;
    RemotePhase = kRemoteAwaitPhase;
    switch (RemoteLinkState) {
    case kRemoteTakeLine:
        RemoteReplyTimeout = kLoginTimeout;
        RemoteRetryLimit = kPromptResends;
        if (RemoteConnected == 1)
            port_ = openPort_(telephony_.GetCommHandle());
        if (port_) {
            RemoteLinkState = kRemoteAwaitPrompt;
            RemoteRetryCount = 0;
        } else {
            RemotePhase = kRemoteSendPhase;  // tried again at the next tick
        }
        break;
    case kRemoteSendPassword: {
        RemoteReplyTimeout = kLoginTimeout;
        RemoteRetryLimit = kPasswordResends;
        RemoteLinkState = kRemoteAwaitLogin;
        const LoginFrame frame = RemotePasswordFrame(password_);
        WriteFrame(frame.data(), frame.size());
        ++passwordFrames_;
        break;
    }
    case kRemoteSendWake: {
        RemoteRetryCount = 0;
        const LoginFrame frame = WakeFrame();
        WriteFrame(frame.data(), frame.size());
        RemoteLinkState = kRemoteFirstPoll;
        RemotePhase = kRemoteSendPhase;  // no reply awaited
        break;
    }
    case kRemoteFirstPoll: {
        RemoteReplyTimeout = kLoginTimeout;
        RemoteRetryLimit = kFirstPollResends;
        SendRemoteFrame(RemoteAddress, cmd::Poll);
        const LoginFrame frame = WakeFrame();
        WriteFrame(frame.data(), frame.size());
        break;
    }
    case kRemoteOnLine: {
        uint32_t queued = 0;
        if (port_ && port_->QueryStatus(queued) && queued > 0) {
            // Bytes nobody asked for: the controller is told to stop sending.
            SendRemoteFrame(RemoteAddress, cmd::StopSending);
            port_->PurgeInput();
        } else {
            RemoteReplyTimeout = kPollTimeout;
            SendRemoteFrame(RemoteAddress, cmd::Poll);
        }
        break;
    }
    case kRemoteSystemInfo:
        RemoteReplyTimeout = kSystemInfoTimeout;
        RemoteRetryLimit = kSystemInfoResends;
        choices_.Clear();
        display_.DownloadChoicesChanged();
        SendRemoteFrame(RemoteAddress, cmd::HardwareRecord);
        break;
    case kRemoteStreamK:
    case kRemoteFirstK:
    case kRemoteStreamL:
    case kRemoteStreamM:
    case kRemoteFirstL:
    case kRemoteFirstM:
        StreamSendStep();
        break;
    case kRemoteMemoryRead:
    case kRemoteAreaWrite:
    case kRemoteApplication:
    case kRemoteParameters: {
        // The request the job's machine sent last; the same again after a
        // time-out or a refused reply.
        const std::vector<uint8_t> frame = BuildRequestFrame(request_, kFrameBufferSize);
        WriteFrame(frame.data(), frame.size());
        break;
    }
    default:
        break;
    }
    RemoteSendTime = clock_.Now();
}

void RemoteLink::RemoteReplyStep()
{
    if (TimeoutStep())
        return;
    if (!ReadRemoteReply())
        return;
    HandleReply();
}

bool RemoteLink::TimeoutStep()
{
    if (TickClock::Elapsed(clock_.Now(), RemoteSendTime) <= RemoteReplyTimeout)
        return false;
    ++RemoteRetryCount;
    host_.ShowRetryCount(RemoteRetryCount);
    if (RemoteRetryCount > RemoteRetryLimit) {
        if (JobRunning()) {
            // The controller no longer answers the job: it ends as the
            // serial link ends a job that goes off line.
            JobOffLine();
            RemoteRetryCount = 0;
            RemotePhase = kRemoteSendPhase;
            return true;
        }
        if (RemoteLinkState == kRemoteAwaitPrompt) {
            RemoteLinkState = kRemoteSendPassword;
        } else if (RemoteLinkState == kRemoteOnLine) {
            EndOfCall();
            return true;
        } else {
            RemoteLinkState = kRemoteOnLine;
        }
        RemoteRetryCount = 0;
        RemotePhase = kRemoteSendPhase;
        return true;
    }
    if (RemoteLinkState == kRemoteAwaitPrompt)
        return true;  // only a send renews the time: each tick now counts one more
    if (RemoteLinkState == kRemoteAwaitLogin)
        RemoteLinkState = kRemoteSendPassword;
    RemotePhase = kRemoteSendPhase;
    return true;
}

bool RemoteLink::ReadRemoteReply()
{
    uint32_t n = 0;
    if (!port_ || !port_->QueryStatus(n))
        return false;
    if (n > 0 && !FrameWritten && !ReplyPending) {
        // Bytes that no request asked for are dropped.
        LastQueuedCount = n;
        port_->PurgeInput();
        uint8_t drop[256];
        while (port_->Read(drop, sizeof drop) > 0) {
        }
        return false;
    }
    if (n > 0 && n == LastQueuedCount && ReplyPending) {
        // The input has not grown for a tick: the reply is whole.
        ReplyPending = false;
        FrameBuffer.fill(0);
        const long got = port_->Read(FrameBuffer.data(), kMaxReplyBytes);
        ReplyLength = got > 0 ? static_cast<uint32_t>(got) : 0;
        if (got <= 0)
            return false;
        if (RemoteCrcCheck == 0)
            return true;
        const bool lengthOk = ReplyLength >= 5 && ReplyLength <= kMaxReplyBytes;
        if (lengthOk) {
            const uint16_t crc = LinkCrc16(FrameBuffer.data(), ReplyLength - 2);
            if (FrameBuffer[ReplyLength - 2] == (crc & 0xFF) && FrameBuffer[ReplyLength - 1] == (crc >> 8))
                return true;
        }
        // Refused: the request goes out again, no time-out counted.
        RemotePhase = kRemoteSendPhase;
        return false;
    }
    LastQueuedCount = n;
    if (n > 0 && FrameWritten) {
        FrameWritten = false;
        ReplyPending = true;
    }
    return false;
}

void RemoteLink::OnLine()
{
    host_.StepCommBar();
    host_.ShowLinkState("ON LINE");
}

void RemoteLink::HandleReply()
{
    switch (RemoteLinkState) {
    case kRemoteAwaitPrompt:
        if (FrameBuffer[0] == kPrompt) {
            RemoteLinkState = kRemoteSendPassword;
            RemotePhase = kRemoteSendPhase;
        }
        break;
    case kRemoteAwaitLogin:
        if (FrameBuffer[0] == kPrompt) {
            RemoteLinkState = kRemoteSendWake;
            RemoteRetryCount = 0;
            RemotePhase = kRemoteSendPhase;
        }
        break;
    case kRemoteFirstPoll:
        if (FrameBuffer[1] == cmd::Poll) {
            OnLine();
            RemoteCrcCheck = 1;
            RemoteRetryCount = 0;
            RemoteLinkState = kRemoteSystemInfo;
            RemotePhase = kRemoteSendPhase;
        }
        break;
    case kRemoteOnLine:
        host_.ScheduleNextUpload();
        if (FrameBuffer[1] == cmd::Poll) {
            OnLine();
            // Also after a log-in that got no answer: no data reply of the
            // call is taken unchecked.
            RemoteCrcCheck = 1;
            Dispatch();
            RemoteRetryCount = 0;
            RemotePhase = kRemoteSendPhase;
        }
        break;
    case kRemoteSystemInfo:
        if (FrameBuffer[1] == cmd::HardwareRecord) {
            SystemInformation();
            RemoteRetryCount = 0;
            RemoteLinkState = kRemoteOnLine;
            RemotePhase = kRemoteSendPhase;
        }
        break;
    default:
        if (JobRunning())
            JobReply();
        break;
    }
}

void RemoteLink::SystemInformation()
{
    const RemoteInfoRead read = ReadRemoteSystemInformation(FrameBuffer, ReplyLength, info_, choices_, Values);
    if (read.textsRead) {
        display_.ShowBootInfo(info_);
        display_.ShowBiosInfo(info_);
    }
    host_.ShowRemoteHardwareInfo(info_);
    display_.DownloadChoicesChanged();
    if (Values.RemoteCompressionUsable)
        host_.OfferCompression();
    host_.EnableUploadAfterRemoteInfo(OfferRemoteUploads(info_, Values, ResourceDllBound));
    info_.WriteBlockSize = 500;
    info_.ReadBlockSize = 500;
}

bool RemoteLink::Serves(int job) const
{
    switch (job) {
    case job::MemoryRead:
        return Reads != nullptr;
    case job::Application:
    case job::Parameters:
        return writes_ != nullptr;
    default: {
        // The log areas' writes: the job table's rows with a fixed area.
        const JobRow* row = FindJob(job);
        return row && row->area == JobArea::Fixed && writes_ != nullptr;
    }
    }
}

bool RemoteLink::CanTakeJob() const
{
    return RemoteConnected == 1 && !RemoteStopped && port_ && RemoteLinkState == kRemoteOnLine &&
           RemoteOperation == 0 && !JobRunning();
}

RemoteLink::JobAnswer RemoteLink::RequestJob(int job, const std::string& targetPath)
{
    if (!CanTakeJob())
        return JobAnswer::NotNow;
    if (!Serves(job))
        return JobAnswer::NotServed;
    RemoteOperation = static_cast<uint8_t>(job);
    RemoteTargetPath = targetPath;
    return JobAnswer::Taken;
}

void RemoteLink::Dispatch()
{
    // Looked at and set to 0 in every case.
    const int job = std::exchange(RemoteOperation, uint8_t{0});
    if (job != 0)
        StartJob(job);
    RemoteTargetPath.clear();
}

void RemoteLink::CancelJob()
{
    if (RemoteConnected != 1)
        return;
    // The operator ended the upload: nothing more of it is sent.
    if (JobRunning())
        EndRemoteJob();
    RemoteOperation = 0;
    RemoteTargetPath.clear();
    RemotePhase = kRemoteSendPhase;
    RemoteLinkState = kRemoteFirstPoll;
}

void RemoteLink::EndOfCall()
{
    RemoteStopped = true;
    // The line is dropped before the hang-up: its descriptor may belong to
    // another file afterwards.
    EndCallWork();
    telephony_.HangupCall();
    host_.CallGivenUp();
}

} // namespace k32
