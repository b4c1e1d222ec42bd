#pragma once
// The remote link: the controller reached through a modem call instead of
// the COM port. A send/await machine stepped every 125 ms by its window's
// timer: it takes the call's line from the telephony library, logs in to the
// controller (the prompt '>', the password frame, the wake frame), polls it,
// reads its system information into the program's controller information,
// and takes the jobs that the program hands to it.
//
// One tick does one thing: in the send phase it writes the state's request
// (or a pending restore request first); in the await phase it applies the
// state's time-out and resend rule, or takes a reply. A reply is taken one
// tick after the count of bytes queued on the line stopped growing, and is
// read whole (up to 1499 bytes) from the line; once the controller has
// answered a poll, a reply must carry a good CRC.
//
// The line is the library's (a descriptor borrowed for the call): the link
// never closes, locks or reconfigures it, and drops it before anyone hangs
// up, so it is never used after the hang-up. Nothing the link does on the
// line waits: a frame the line does not take at once (a modem holding CTS
// low) follows at the next ticks, or goes unanswered (RemoteOutbox).
//
// The jobs handed over while on line run here with the serial link's own
// step machines, which reach the controller only through a RequestChannel:
// this link is one. A request a machine sends goes out at the next tick; a
// reply taken is offered to the machine once; an unanswered request is sent
// again after its time-out (30 s, 5 resends), and past that the job ends as
// the serial link ends a job that goes off line.
//
// Time comes from a TickClock; the window only holds the timer, which is off
// while a tick runs (a tick may ask the operator a question).
#include "link/ControllerInfo.h"
#include "link/DownloadChoices.h"
#include "link/InfoDisplay.h"
#include "link/LinkReply.h"
#include "link/LinkHost.h"
#include "link/LinkWake.h"
#include "link/RequestChannel.h"
#include "logs/LogTransferPort.h"
#include "platform/PlainFile.h"
#include "platform/ReplaceFile.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"
#include "remote/RemoteOutbox.h"
#include "remote/RemoteStream.h"
#include "remote/RemoteSystemInfo.h"
#include "transfer/DeviceUi.h"
#include "transfer/FlashWrites.h"
#include "transfer/OperationWindow.h"
#include "transfer/RemoteJobLink.h"
#include "transfer/TransferEngine.h"
#include "transfer/UploadQueue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace k32 {

// RemoteLinkState.
enum RemoteStateValue : int32_t {
    kRemoteTakeLine = 1,      // the call is connected: take the line
    kRemoteAwaitPrompt = 2,   // wait for the controller's first '>'
    kRemoteSendPassword = 3,
    kRemoteAwaitLogin = 4,    // wait for '>' after the password
    kRemoteSendWake = 5,
    kRemoteFirstPoll = 6,
    kRemoteOnLine = 7,        // polling; jobs are taken here
    kRemoteSystemInfo = 8,
    kRemoteStreamK = 10,      // job 19: the public variables stream, and its repeats
    kRemoteFirstK = 11,
    kRemoteStreamL = 12,      // job 20: the log project stream
    kRemoteStreamM = 13,      // job 21: a log's records
    kRemoteFirstL = 14,
    kRemoteFirstM = 15,
    kRemoteMemoryRead = 16,   // job 3
    kRemoteAreaWrite = 17,    // jobs 16, 17, 22-27
    kRemoteApplication = 18,  // job 7
    kRemoteParameters = 20,   // job 10
};

// RemotePhase.
enum RemotePhaseValue : int32_t { kRemoteSendPhase = 0, kRemoteAwaitPhase = 1 };

// What the remote link needs of the program around it.
class RemoteHost {
public:
    virtual ~RemoteHost() = default;
    // The link's timer (125 ms), on or off.
    virtual void SetRemoteTimer(bool running) = 0;
    // The status bar: panel 0 ("ON LINE"), panel 3 (the time-outs counted).
    virtual void ShowLinkState(const std::string& text) = 0;
    virtual void ShowRetryCount(int count) = 0;
    // The activity bar, one step per good poll reply.
    virtual void StepCommBar() = 0;
    // The restore request of the main window, taken (and cleared): 1 'Z' to
    // the controller, 4 '[' to all; 0 none.
    virtual uint8_t TakeRestoreRequest() = 0;
    // Forgets everything known about the controller (the information query's).
    virtual void ClearDeviceInfo() = 0;
    // The hardware page from the system information (the size class 3 has
    // no name over the modem; the log tabs stay as they are).
    virtual void ShowRemoteHardwareInfo(const ControllerInfo& info) = 0;
    // The controller takes compressed writes: the box enabled and ticked.
    virtual void OfferCompression() = 0;
    virtual void EnableUploadAfterRemoteInfo(const RemoteUploadOffer& offer) = 0;
    // The upload scheduler, run at every reply while on line (a queued
    // upload hands its job over with RequestJob).
    virtual void ScheduleNextUpload() = 0;
    // The polls went unanswered and the link hung up: the controller
    // information cleared, the device controls enabled, the serial link
    // started again.
    virtual void CallGivenUp() = 0;
    // A tick failed: shown, and written to standard error.
    virtual void TickFailed(const std::string& what) = 0;
};

// The telephony library as the remote link uses it.
class RemoteTelephony {
public:
    virtual ~RemoteTelephony() = default;
    virtual intptr_t GetCommHandle() = 0;
    virtual void HangupCall() = 0;
};

// The remote link's fields (the names of the remote link window's). The
// link holds them privately: its steps change them, and the program and the
// tests read them through RemoteLink::Fields().
struct RemoteLinkFields {
    uint32_t RemoteSendTime = 0;
    uint32_t RemoteReplyTimeout = 30000;
    int32_t RemoteRetryLimit = 5;
    bool FrameWritten = false;
    bool ReplyPending = false;
    uint32_t LastQueuedCount = 0;
    int32_t RemoteRetryCount = 0;
    bool RemoteStopped = false;
    uint8_t RemoteAddress = 0;
    int32_t RemotePhase = kRemoteSendPhase;
    int32_t RemoteLinkState = kRemoteTakeLine;
    int32_t RemoteConnected = 0;
    int32_t RemoteCrcCheck = 0;
    uint8_t RemoteOperation = 0;
    std::string RemoteTargetPath;
    RemoteControllerValues Values;
    // The log number of the stream under way ('N' carries it).
    uint8_t StreamLogNumber = 0;
    // The graphic-resource library is bound (set once at start-up).
    bool ResourceDllBound = false;

    // The reply taken last, and its length.
    std::array<uint8_t, kFrameBufferSize> FrameBuffer{};
    uint32_t ReplyLength = 0;

    // A stream of packets follows the request: it is read instead of a reply.
    bool StreamActive = false;
    uint32_t StreamPacketNumber = 0;   // 'K', 'L': packets received
    uint32_t StreamLastRecord = 0;     // 'M': TO of the last good packet
    bool StreamFirstPacket = false;
    uint32_t StreamFirstRecord = 0;    // the log's newest index, from its first packet
    uint32_t StreamSilentTicks = 0;
    uint32_t StreamProblemCount = 0;

    // Where the jobs report: the upload window, the memory read's steps
    // (job 3), the log download window's machine.
    OperationWindow* Upload = nullptr;
    ReadJobs* Reads = nullptr;
    LogJobClient* LogClient = nullptr;
};

// The link reads and writes its fields by their names: they are a private
// base.
class RemoteLink final : public RequestChannel, public RemoteJobLink, private RemoteLinkFields {
public:
    static constexpr uint32_t kTickMs = 125;
    static constexpr uint32_t kMaxReplyBytes = 1499;
    // The line keeps its speed: no speed change is asked for over a call.
    static constexpr uint32_t kLineSpeed = 28800;

    // The line of a call as a port, over the descriptor the library gives;
    // nullptr when it cannot be one.
    using PortOpener = std::function<std::unique_ptr<SerialPort>(intptr_t handle)>;

    RemoteLink(TickClock& clock, RemoteHost& host, InfoDisplay& display, ControllerInfo& info,
               DownloadChoices& choices, RemoteTelephony& telephony, PortOpener openPort);

    // The connect dialog's Connect, before it dials: a call begins as the
    // first after start-up would. address: the ident (0 to 9); password:
    // what the password frame carries (Latin-1).
    void StartRemoteSession(uint8_t address, std::string latin1Password);
    // The library's events: the call is connected (the timer starts), or it
    // has ended (the machine stops and drops the line).
    void CallConnected();
    void CallDisconnected();
    // This side ends the call: the machine stops, drops the line, then hangs up.
    void HangUp();
    // Stops the machine and drops the line; the call stays as it is.
    void Stop();

    // One tick of the timer.
    void Tmr_RemotoTimer();

    // --- Jobs: the one way in ------------------------------------------------
    enum class JobAnswer {
        Taken,      // RemoteOperation and RemoteTargetPath are set
        NotNow,     // no call on line, or a job asked for or running
        NotServed,  // the modem link does not run this job
    };
    // A job can be taken now (CanTakeJob, below): a call on line in state 7,
    // none asked for or running.
    // Takes job (TransferJob number) and the path of the file it writes only
    // when CanTakeJob and the link serves it; otherwise changes nothing.
    JobAnswer RequestJob(int job, const std::string& targetPath);
    // The upload window's cancel during a call: the job is dropped and the
    // link goes back to its first poll.
    void CancelJob();

    // --- The transfers ---------------------------------------------------------
    // What the uploads need besides their plans.
    void AttachTransfers(DeviceUi& ui, UploadQueue& queue, BatchHooks& batch);
    // Takes an upload's job as RequestJob does, and with it the scheduler's
    // plan: the image and the settings of its write.
    JobAnswer RequestUpload(UploadPlan plan);
    // The image of the upload taken (released when its job ends).
    const TransferImage& UploadImage() const { return plan_.Image; }
    // The upload window, and the memory read's steps (job 3).
    void SetUploadWindow(OperationWindow* window) { Upload = window; }
    void SetReadJobs(ReadJobs* reads) { Reads = reads; }
    // The flash writes, once attached.
    FlashWrites* Writes() { return writes_.get(); }
    // A job taken at the dispatch runs.
    bool JobRunning() const { return job_ != 0; }

    // --- Log streams (jobs 19, 20, 21) -----------------------------------------
    // The log download window's machine, told of each log job's end.
    void SetLogClient(LogJobClient* client) { LogClient = client; }
    // Takes a log job when a job can be taken now (as RequestJob); it starts
    // at the next poll reply and ends with one LogClient->LogJobEnded, unless
    // EndRemoteDownload comes first.
    bool RequestLogJob(const LogJobRequest& request) override;
    // The log download window gave up its job, or its pass ended: the stream
    // is dropped, its file closed, polling again; no LogJobEnded follows.
    void EndRemoteDownload() override;
    // A log job is asked for or runs.
    bool LogJobPending() const { return logRequest_.has_value(); }

    // Silence past this many ticks, and more problems in a row than the
    // limit, are given up on.
    static constexpr uint32_t kStreamSilentTicks = 30;
    static constexpr uint32_t kStreamProblemLimit = 20;
    // What one tick reads at most, so that the window's thread is not held.
    static constexpr uint32_t kStreamPacketsPerTick = 6;
    static constexpr uint32_t kStreamBytesPerTick = 50000;

    // --- RequestChannel: how the step machines reach the controller ---------
    uint8_t Address() const override { return RemoteAddress; }
    void SendRequest(const LinkRequest& request) override;
    std::optional<LinkReply> TakeReplyIf(const ReplyWanted& wanted) override;
    void RejectReply() override;
    uint32_t LineSpeed() const override { return kLineSpeed; }
    bool FollowSpeedChange() override { return true; }

    // --- RemoteJobLink: the downloads' way in (the log jobs above) --------------
    bool CallUp() const override { return RemoteConnected == 1; }
    bool CanTakeJob() const override;
    bool TakeJob(int job) override { return RequestJob(job, std::string()) == JobAnswer::Taken; }
    RequestChannel& Channel() override { return *this; }
    // The job ends here (a failure, or the operator's cancel): polling again.
    void EndOfJob() override;

    // The graphic-resource library is bound (set once at start-up).
    void SetResourceDllBound(bool bound) { ResourceDllBound = bound; }

    // The link's fields, to be read: only the link's own steps change them.
    const RemoteLinkFields& Fields() const { return *this; }

    // The line is taken (state 1 has run).
    bool HasLine() const { return port_ != nullptr; }
    // Bytes of frames written that the line has not taken yet.
    size_t OutputWaiting() const { return outbox_.Waiting(); }
    // The password frames sent in this call.
    int PasswordFramesSent() const { return passwordFrames_; }

private:
    // The way in of tests that start from a state a call would take long to
    // reach (defined by those tests).
    friend struct RemoteLinkSeam;

    void Tick();
    void RemoteSendStep();
    void RemoteReplyStep();
    bool ReadRemoteReply();
    // True when the state's time-out is due (and handled).
    bool TimeoutStep();
    void HandleReply();
    // Writes a frame: what was written waits for its reply.
    void WriteFrame(const uint8_t* frame, size_t length);
    void SendRemoteFrame(uint8_t address, uint8_t command, uint32_t value = 0, uint32_t length = 0);
    void SendRestoreRequest(uint8_t request);
    void SystemInformation();
    void Dispatch();
    bool Serves(int job) const;
    // The end of a call whose polls went unanswered.
    void EndOfCall();
    void OnLine();
    void DropLine();
    // Ends the job under way (OFF LINE) and drops the line.
    void EndCallWork();
    // --- Transfers (RemoteTransfers.cpp) ---
    void StartJob(int job);
    void JobReply();
    // The job's request went unanswered past its resends, or the call ended
    // under it (also a job taken and not started yet): it ends with its
    // OFF LINE line.
    void JobOffLine();
    // The job is over (success or failure): back to polling.
    void EndRemoteJob();
    void UploadDone(const char* doneLine);
    // --- Log streams (RemoteLogStreams.cpp) ---
    void StartLogJob(int job);
    void StreamSendStep();
    void RemoteStreamReceive();
    // An error in this tick's bytes, or silence: the stream is asked for
    // again from where it broke off.
    void StreamProblem(const char* line);
    // A whole packet: saved and counted; true when the stream has ended.
    bool StreamPacketDone();
    void StreamLine(const std::string& line);
    // The log job ends: its file closed (a file written whole kept only when
    // complete), polling again, the window told.
    void EndLogJob(LogJobEnd end);
    // The log job's file closed, the stream stopped, polling again.
    void StopStream();

    TickClock& clock_;
    RemoteHost& host_;
    InfoDisplay& display_;
    ControllerInfo& info_;
    DownloadChoices& choices_;
    RemoteTelephony& telephony_;
    PortOpener openPort_;
    std::unique_ptr<SerialPort> port_;
    RemoteOutbox outbox_;
    std::string password_;
    int passwordFrames_ = 0;
    // A tick failed: the timer stays off until the next call.
    bool failed_ = false;

    // The request the job's machine sent last (sent again after a time-out),
    // and the reply waiting for the machine.
    LinkRequest request_;
    ReplyMailbox mailbox_;
    // The job taken at the dispatch (0: none), and the step of an upload
    // (1: the poll 'D', 2: the writes).
    int job_ = 0;
    int uploadStep_ = 0;
    // The upload's parts, once attached.
    UploadPlan plan_;
    DeviceUi* ui_ = nullptr;
    UploadQueue* queue_ = nullptr;
    BatchHooks* batch_ = nullptr;
    LinkWake wake_;
    std::unique_ptr<FlashWrites> writes_;
    // The log job asked for or running, its stream and its file.
    std::optional<LogJobRequest> logRequest_;
    RemoteStreamParser parser_;
    PlainFile logData_;
    AsideFile wholeFile_;
};

} // namespace k32
