#pragma once
// The upload scheduler: at every idle step of the transfer engine it takes
// the next file of the upload queue, loads it, has it classified, checks it
// against the connected controller, chooses the flash bank, the area, the
// step count and the job, asks the operator where the upload would destroy
// logs, and builds the transfer image: an area-sized buffer filled with 0xFF
// (0x00 for parameters and public variables), the file copied in, and a
// CRC-16 trailer high byte first or, for the T-memory parameter layout of
// boards '2' and '3', the parameter checksum. Then the engine (or the remote
// link while a call is up) writes it.
//
// One call handles one queue entry from start to end. A refused file reports
// its line, then " ### UPLOAD ABORTED ###"; the queue is emptied, nothing is
// sent, and a batch run ends.
#include "link/ControllerInfo.h"
#include "link/LinkHost.h"
#include "link/LinkTransport.h"
#include "link/TransferImage.h"
#include "platform/MessageService.h"
#include "transfer/OperationWindow.h"
#include "transfer/UploadChecks.h"
#include "transfer/UploadClassifier.h"
#include "transfer/UploadPlan.h"
#include "transfer/UploadQueue.h"
#include "unzip/UnzipAdapter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace k32 {

// The refusal of every use of the application area on a controller whose
// application start bank n leaves no bank to the BIOS or to the application.
std::string InvalidStartBankLine(uint32_t n);

class UploadScheduler {
public:
    // workFolder: the run's private working folder (the packed archives are
    // unpacked inside it).
    UploadScheduler(ControllerInfo& info, UploadQueue& queue, OperationWindow& upload, BatchHooks& batch,
                    MessageService& messages, UnzipAdapter& unzip, const std::filesystem::path& workFolder);

    // Handles queue entry 0 when the queue has one and UploadPending is set.
    // Returns the plan of the job that writes its image (job 0: none; always
    // 0 while a remote call is up, as the remote link took the plan).
    UploadPlan ScheduleNextUpload();

    // What the information query clears with the controller's information.
    void ClearUploadFlags();

    // --- Set by the program around it ---
    // BiosChosen, BootChosen, BiosFromArchive, ArchiveEntryText.
    UploadClassifier Classifier;
    // Its NoCheck is the command-line word NO_CHK.
    UploadChecks Checks;
    // The flash for a log project or public variables: 2 external, 3 internal, 0 none.
    int WhichFlashChoice = 0;
    // The mask of the T-memory parameter checksum (ReadParamChecksumMask).
    std::optional<uint16_t> ParamChecksumMask;
    // The working files that the upload preparation made (TEMP.iup,
    // APPLICATION.tmp), by exact path: the only files the scheduler deletes
    // once it has loaded them.
    std::set<std::string> OwnWorkingFiles;
    // A remote call is up: the remote link runs the job. RemoteOperation
    // hands it the plan, true when the remote link took it; a job it does
    // not take fails the upload.
    std::function<bool()> RemoteConnected;
    std::function<bool(UploadPlan plan)> RemoteOperation;
    // The image of the next upload: the file-table image builder leaves the
    // used part of its image here; the scheduler fills in the rest and hands
    // it on in the plan.
    TransferImage NextImage;

    // --- State ---
    // The parameter checksum of the last T-memory image.
    uint16_t ParametersChecksum = 0;
    // The file being scheduled is a "DE3" / "DE4" parameter file.
    bool De3File = false;
    bool De4File = false;

private:
    // One queue entry: true when its image was built (or an archive's entry
    // was scheduled in its place).
    bool Schedule(const std::string& path, bool& archive);
    bool Load(const std::string& path, std::vector<uint8_t>& data);
    // The rules of each kind: bank, area, steps, job, rows and refusals.
    bool KindRules(UploadFileKind kind, const std::string& path, std::span<const uint8_t> file, bool fromArchive);
    bool ApplicationRules(const std::string& path, std::span<const uint8_t> file);
    bool ParameterRules(UploadFileKind kind, const std::string& path, std::span<const uint8_t> file);
    bool BiosRules(const std::string& path, std::span<const uint8_t> file, bool fromArchive);
    bool BootRules(const std::string& path, std::span<const uint8_t> file);
    bool LogProjectRules(const std::string& path, std::span<const uint8_t> file);
    bool PublicVariablesRules(const std::string& path, std::span<const uint8_t> file);
    // Checks what the image must hold, then builds it.
    bool BuildImage(UploadFileKind kind, std::span<const uint8_t> file);

    // A line of the upload window (and of the batch report in a batch run).
    void Report(const std::string& line);
    // A row of the upload window, then " >>> checked file : " + rowPath.
    void Row(const std::string& rowPath, const std::string& type, uint64_t size);
    // Reports the line and drops queue entry 0; false, for "return Refuse(...)".
    bool Refuse(const std::string& line);
    bool InBatchRun() const { return batch_.BatchMode(); }
    // The controller's flash takes a BIOS of this many banks and, after it,
    // at least one bank of application.
    bool BiosFits(uint32_t banks) const;

    ControllerInfo& info_;
    UploadQueue& queue_;
    OperationWindow& upload_;
    BatchHooks& batch_;
    MessageService& messages_;

    // The area the image fills, chosen by the kind's rules.
    uint32_t areaLength_ = 0;
    // The plan of the file being scheduled.
    UploadPlan plan_;
};

} // namespace k32
