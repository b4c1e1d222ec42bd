#pragma once
// How the log download window and the controller link meet. The window
// never talks to the controller itself: it asks for one transfer job at a
// time, each writing one file of the archive folder, and learns of the
// job's end through the calls the link makes back.
//
//   job 19  'K'  the controller's public-variables file of a log flash
//   job 20  'L'  the controller's log project of that flash
//   job 21  'M'  the data of one log, from the record after the index the
//                last download of that log reached
//
// LogTransferPort is what the window needs of the link (the program wires
// it to the transfer engine, or to the remote link while a call is up);
// LogJobClient is what the link needs of the window while a log job runs.
#include <cstdint>
#include <filesystem>
#include <string>

namespace k32 {

enum class LogJob : int { PublicVariables = 19, LogProject = 20, LogData = 21 };

// The log flashes: the expansion memory and the on-board memory.
constexpr int kLogFlashExpansion = 2;
constexpr int kLogFlashOnBoard = 3;

struct LogJobRequest {
    LogJob Job = LogJob::PublicVariables;
    // Where the received data goes. Jobs 19 and 20 write the file whole:
    // it stands under this name only once the last packet is in, and an
    // earlier file of the name stays until then. Job 21 adds the records
    // to an existing (empty) file: the temporary file of the .bin that the
    // window writes aside.
    std::filesystem::path Target;
    // 2 or 3: the flash byte of the requests; replies of another flash are
    // not accepted.
    int LogFlash = 0;
    // Job 21 only: the log's ID_STO (L of the first 'M' request) and the
    // record index reached by the log's last download (its V).
    uint16_t LogId = 0;
    uint32_t FromRecord = 0;
};

// How a log job ended.
enum class LogJobEnd {
    Completed,        // the packet with the last flag came and all data is written
    NextLog,          // job 21 stopped at the window's NextLogRequest
    OffLine,          // the link went off line during the job
    TooManyProblems,  // more than 20 rejected packets in a row
    WriteFailed,      // received data could not be written into the target file
};
// The window writes the lines of these ends itself (" ### too much problems
// ; please retry ", " ### UNABLE TO WRITE FILE : " + path, " ### OFF LINE ###"
// where the pass ends), into the memo and, in a batch run, the report.

// The controller's CRCs of its stored public variables and log project, per
// log flash, as its hardware record gives them (0 when it gives none).
struct ControllerLogCrcs {
    uint16_t Flash2Pvt = 0;
    uint16_t Flash2Lct = 0;
    uint16_t Flash3Pvt = 0;
    uint16_t Flash3Lct = 0;
};

// What the window shows of the connection when it is shown.
struct LogLinkInfo {
    bool Remote = false;      // a modem call is up
    std::string PhoneNumber;  // the number dialled (remote)
    std::string Ident;        // the remote controller's ident (remote)
    std::string Address;      // the controller address as text (local)
};

class LogTransferPort {
public:
    virtual ~LogTransferPort() = default;
    // Asks for a job. False when the link cannot take it now (not ready, or
    // another job runs or is queued): nothing changed, and the window asks
    // again at its next tick. Once taken, the job ends with exactly one
    // LogJobClient::LogJobEnded, unless AbandonLogJob comes first.
    virtual bool RequestLogJob(const LogJobRequest& request) = 0;
    // The operator cancelled the pass: the running log job (if any) is
    // dropped and its file closed; no LogJobEnded follows for it. Locally the
    // link then reads the controller information again; during a call the
    // remote link ends its download.
    virtual void AbandonLogJob() = 0;
    virtual ControllerLogCrcs ControllerCrcs() const = 0;
    // A pass begins: until EndLogPass, the end of a log job does not start
    // the reset timer (which brings a 115200 line back to 28800 and would
    // stall the next job of the pass), and a reset still due from an earlier
    // transfer is called off for the same reason.
    virtual void BeginLogPass() = 0;
    // The pass has ended (success, failure or cancel): the reset timer is
    // started once, as at the end of any transfer; during a call, a
    // successful pass ends the remote download.
    virtual void EndLogPass(bool success) = 0;
    virtual LogLinkInfo LinkInfo() const = 0;
};

class LogJobClient {
public:
    virtual ~LogJobClient() = default;
    // Read by job 21 at every reply: when set, the log's transfer ends there
    // (LogJobEnded with NextLog) and the data so far is kept.
    virtual bool NextLogRequest() const = 0;
    // A line of the job for the window's memo (" received & saved ...").
    virtual void AddLogDownloadLine(const std::string& line) = 0;
    // The job asked for has ended. For job 21 (0 for jobs 19 and 20):
    // indexReached, the index of the log's newest record as its first
    // written packet reported it; lastRecord, the number of the last record
    // written (the TO of the last packet written; a transfer numbers the
    // records it sends from 1). Both 0 when no record came.
    virtual void LogJobEnded(LogJob job, LogJobEnd end, uint32_t indexReached, uint32_t lastRecord) = 0;
};

} // namespace k32
