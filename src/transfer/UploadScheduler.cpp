#include "UploadScheduler.h"

#include "link/Jobs.h"
#include "platform/PlainFile.h"
#include "transfer/ImageBuilder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace k32 {

namespace fs = std::filesystem;

namespace {

const char* const kAborted = " ### UPLOAD ABORTED ###";
// A job that the remote link does not take during a call.
const char* const kNotOnRemote = " ### UPLOAD NOT AVAILABLE ON REMOTE CONNECTION ###";
const char* const kOversize = " ### ERROR ###  FILE OVERSIZE ";
const char* const kLogsNeedOneMb = " ### ERROR ###  to use logs application must be contained in 1 MB";
// Refusals where a job could not be chosen: nothing would be written.
const char* const kNoFlashArea = " ### ERROR ###  NO FLASH AREA FOR THIS FILE ON THE DEVICE CONNECTED";
const char* const kStp3Refused = " ### ERROR ###  STP3 FILE CANNOT BE UPLOADED TO THE DEVICE CONNECTED";
const char* const kNoFlash3TestArea = " ### ERROR ###  NO FLASH 3 TEST AREA ON THE DEVICE CONNECTED";
const char* const kMaskMissing =
    " ### ERROR ###  PARAMETER CHECKSUM MASK NOT SET (Kastrel32.cfg, [COMMUNICATION] PARAM_CHECKSUM_MASK)";

// Header lengths of the parameter files: dropped before anything else.
constexpr size_t kDevHeader = 16;
constexpr size_t kDe4Header = 18;

uint32_t Kb(uint32_t bytes)
{
    return bytes >> 10;
}

bool TMemoryBoard(const ControllerInfo& info)
{
    return info.BoardCode == '3' || info.BoardCode == '2';
}

bool ContainsWithoutCase(const std::string& text, const std::string& part)
{
    auto lower = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

} // namespace

std::string InvalidStartBankLine(uint32_t n)
{
    return " ### ERROR ###  APPLICATION START BANK " + std::to_string(n) + " OF THE DEVICE CONNECTED IS NOT VALID";
}

UploadScheduler::UploadScheduler(ControllerInfo& info, UploadQueue& queue, OperationWindow& upload,
                                 BatchHooks& batch, MessageService& messages, UnzipAdapter& unzip,
                                 const fs::path& workFolder)
    : Classifier(info, queue, unzip, workFolder),
      Checks(info),
      info_(info),
      queue_(queue),
      upload_(upload),
      batch_(batch),
      messages_(messages)
{
}

void UploadScheduler::ClearUploadFlags()
{
    De3File = false;
    De4File = false;
    Classifier.BiosChosen = false;
    Classifier.BootChosen = false;
    Classifier.BiosFromArchive = false;
    ParametersChecksum = 0;
}

void UploadScheduler::Report(const std::string& line)
{
    upload_.AddLine(line);
}

void UploadScheduler::Row(const std::string& rowPath, const std::string& type, uint64_t size)
{
    upload_.AddFileRow(rowPath, type, size);
    Report(" >>> checked file : " + rowPath);
}

bool UploadScheduler::Refuse(const std::string& line)
{
    Report(line);
    if (!queue_.UploadFileList.empty())
        queue_.UploadFileList.pop_front();
    return false;
}

UploadPlan UploadScheduler::ScheduleNextUpload()
{
    if (queue_.UploadFileList.empty() || !queue_.UploadPending)
        return {};
    plan_ = UploadPlan{};
    const std::string path = queue_.UploadFileList.front();
    if (path.empty()) {
        queue_.UploadFileList.pop_front();
        queue_.UploadPending = false;
        return {};
    }
    // Not in a batch run, and only when it is not up already (Show decides).
    upload_.Show();

    bool archive = false;
    const bool ok = Schedule(path, archive);
    // The archive's entry was scheduled by the inner call, which did the rest.
    if (archive)
        return std::exchange(plan_, {});
    if (ok && !queue_.UploadFileList.empty())
        queue_.UploadFileList.pop_front();
    queue_.UploadPending = false;
    if (!ok) {
        plan_.Job = 0;
        queue_.Clear();
        Report(kAborted);
        if (InBatchRun())
            batch_.EndBatchRun();
        upload_.SetDone();
    }
    return std::exchange(plan_, {});
}

bool UploadScheduler::Load(const std::string& path, std::vector<uint8_t>& data)
{
    // Non-blocking open: a pipe or device named by mistake must not hang the
    // program; only a regular file is loaded.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        Report(" ### Unable to open file :" + path);
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    try {
        if (size > UINT32_MAX)
            throw std::bad_alloc();
        data.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        Report(" ### Unable to allocate memory for :" + path);
        return false;
    }
    size_t got = 0;
    if (!ReadFully(fd, data.data(), data.size(), got)) {
        ::close(fd);
        data = {};
        Report(" ### Unable to read file:" + path);
        return false;
    }
    ::close(fd);
    if (got < data.size()) {
        data = {};
        Report(" ### Unable to read ALL file:" + path);
        return false;
    }
    return true;
}

bool UploadScheduler::Schedule(const std::string& path, bool& archive)
{
    std::vector<uint8_t> data;
    if (!Load(path, data))
        return false;

    areaLength_ = 0;
    const UploadFileKind kind = Classifier.ClassifyUploadFile(data, path);
    if (kind == UploadFileKind::ArchiveQueued) {
        // The unpacked image now heads the queue: schedule it, then the
        // unpack folder has served.
        archive = true;
        UploadPlan entry = ScheduleNextUpload();
        RemoveFolderTree(Classifier.UnpackFolder());
        plan_ = std::move(entry);
        return true;
    }
    // Taken by this file, whatever its kind, so that it cannot label a later one.
    const bool fromArchive = std::exchange(Classifier.BiosFromArchive, false);
    De3File = kind == UploadFileKind::OldParameters;
    De4File = kind == UploadFileKind::ParametersDe4;

    std::span<const uint8_t> file(data);
    // Public variables and log projects go through the program's own readers
    // first: one cut short (a log pass cut off while it arrived) is no file of its kind.
    if (!LogFileReadable(kind, file, info_.Map))
        return Refuse(" ### ERROR ###  UNKNOWN FILE");
    if (!KindRules(kind, path, file, fromArchive))
        return false;
    if (kind == UploadFileKind::Parameters)
        file = file.subspan(kDevHeader);
    else if (kind == UploadFileKind::ParametersDe4)
        file = file.subspan(kDe4Header);
    return BuildImage(kind, file);
}

bool UploadScheduler::KindRules(UploadFileKind kind, const std::string& path, std::span<const uint8_t> file,
                                bool fromArchive)
{
    const BankMap& map = info_.Map;
    switch (kind) {
    case UploadFileKind::Application:
        return ApplicationRules(path, file);
    case UploadFileKind::Blb:
        Row(path, "BLB", file.size());
        plan_.Write.BankIndex = map.BlbBank;
        areaLength_ = map.BlbLength;
        plan_.Write.StepCount = 4;
        plan_.Job = job::ClassicApplication;
        return true;
    case UploadFileKind::Parameters:
    case UploadFileKind::ParametersDe4:
    case UploadFileKind::OldParameters:
        return ParameterRules(kind, path, file);
    case UploadFileKind::Bios:
        return BiosRules(path, file, fromArchive);
    case UploadFileKind::Boot:
        return BootRules(path, file);
    case UploadFileKind::LogProject:
        return LogProjectRules(path, file);
    case UploadFileKind::PublicVariables:
        return PublicVariablesRules(path, file);
    case UploadFileKind::Stp3:
        // Its bank has no flash address on any board (it would be written
        // from address 0, over the boot), and a board with a file table has
        // no job for it: refused rather than written wrongly or not at all.
        return Refuse(kStp3Refused);
    case UploadFileKind::Flash3Test:
        // Only a board with a file table and a flash 3 has the test area;
        // elsewhere the file would be written from address 0, over the boot.
        if (!info_.FileTableBoard || info_.Record.Flash3Size == 0)
            return Refuse(kNoFlash3TestArea);
        Report(" >>> OK TEST_FLASH_3 file <<<");
        // Its area is its own size: the CRC trailer replaces its last two bytes.
        areaLength_ = static_cast<uint32_t>(file.size());
        plan_.Job = job::Flash3Test;
        return true;
    case UploadFileKind::ArchiveUnknownDevice:
        return Refuse(" ### ERROR ###  UNKNOWN DEVICE");
    case UploadFileKind::ArchiveNoImage:
        return Refuse(" ### ERROR ###  CHECK YOUR BIOS FILE VERSION");
    default:
        return Refuse(" ### ERROR ###  UNKNOWN FILE");
    }
}

bool UploadScheduler::ApplicationRules(const std::string& path, std::span<const uint8_t> file)
{
    bool ok = true;
    if (info_.FileTableBoard && !info_.Layout.Usable) {
        ok = Refuse(InvalidStartBankLine(info_.Record.ApplicationStartBank));
    } else if (info_.FileTableBoard) {
        areaLength_ = info_.Layout.ApplicationAreaLength;
        plan_.Job = job::Application;
        const uint32_t onBoardKb = Kb(info_.Record.OnBoardFlashSize);
        auto ask = [&](const char* text) {
            return InBatchRun() || messages_.Question("WARNING!", text) == Answer::Yes;
        };
        if ((info_.LayoutFlagA && onBoardKb == 2048) || info_.LayoutFlagB)
            ok = ask("all logs resident in memory will be erased, continue?");
        if (ok && info_.Layout.ApplicationAreaLength > info_.Layout.OneMbApplicationLength && info_.LayoutFlagA &&
            onBoardKb == 2048)
            ok = ask("2MB will be occupied. logs will not be available. continue?");
        if (!ok) {
            plan_.EndsJob = true;
            upload_.AddWindowLine(" ### UPLOAD ABORTED BY USER ###");
            upload_.SetDone();
            queue_.UploadFileList.clear();
        }
    } else {
        plan_.Write.BankIndex = info_.Map.ApplicationBank;
        areaLength_ = info_.Map.ApplicationLength;
        plan_.Write.StepCount = 7;
        plan_.Job = job::ClassicApplication;
    }
    // Answered or not: a downloaded file-table image gets its row; a working
    // file of the upload preparation has served once loaded. Only the files
    // the preparation says it made are deleted, never a file of the user's.
    const bool downloaded = ContainsWithoutCase(path, "_MTXFAT");
    const bool own = !downloaded && OwnWorkingFiles.erase(path) != 0;
    if (downloaded) {
        Row(path, "MTXFAT", file.size());
    } else if (own) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    // The used part the image builder worked out is its own image's: any
    // other image is sent whole.
    if (!own)
        NextImage.ImageUsedLength = 0;
    return ok;
}

bool UploadScheduler::ParameterRules(UploadFileKind kind, const std::string& path, std::span<const uint8_t> file)
{
    const size_t header = kind == UploadFileKind::Parameters ? kDevHeader : kDe4Header;
    // The tag fits in a shorter file, the header does not: no parameter file.
    if (file.size() < header)
        return Refuse(" ### ERROR ###  UNKNOWN FILE");
    const size_t size = file.size() - header;
    Row(path, "DEV", size);
    if (kind == UploadFileKind::OldParameters) {
        plan_.Job = 0;
        return Refuse(" ### ERROR ## PLEASE RECOMPILE YOUR PROJECT WITH A MORE RECENT VELTO TOOLS VERSION ");
    }
    const bool dualBank = info_.LayoutFlagA || info_.LayoutFlagB;
    plan_.Write.BankIndex = info_.Map.ParamMainBank + (dualBank ? 1 : 0);
    areaLength_ = TMemoryBoard(info_) ? info_.Map.TMemoryParamLength : info_.Map.ParamLength;
    plan_.Job = info_.FileTableBoard ? job::Parameters : job::ClassicParameters;
    return true;
}

bool UploadScheduler::BiosRules(const std::string& path, std::span<const uint8_t> file, bool fromArchive)
{
    const uint32_t size = static_cast<uint32_t>(file.size());
    if (!Checks.IsBiosForDevice(file) || !Checks.IsBiosReleaseValid(file)) {
        Row(path, "BIOS", size);
        return Refuse(" ### ERROR ###  this BIOS file is not for the device connected");
    }
    bool ok = true;
    if (!info_.FileTableBoard) {
        plan_.Write.BankIndex = info_.Map.BiosBank;
        areaLength_ = info_.Map.BiosLength;
        plan_.Write.StepCount = 4;
        plan_.Job = job::ClassicImage;
    } else {
        // Its area is the whole 64 KB banks it fills.
        const uint32_t banks = size >> 16;
        const bool oldBoot = (info_.BoardCode == '1' || info_.BoardCode == '<') && info_.BootMajor < 3 &&
                             info_.BootMinor < 5 && banks >= 9;
        if (oldBoot) {
            ok = Refuse(" ### ERROR ### Boot version too old for this Bios release: Please upload your Boot before");
        } else {
            if (banks != info_.Record.ApplicationStartBank && BiosFits(banks)) {
                Report(" !!! DIFFERENT BIOS AREA OCCUPIED !!!");
                Report(" !!! APPLICATION UPLOAD REQUIRED !!!");
            }
            plan_.BiosBankCount = banks;
            areaLength_ = banks * 0x10000u;
            plan_.Job = job::Bios;
        }
    }
    const std::string rowPath =
        fromArchive ? Classifier.ArchiveEntryText + " version " + BiosVersionText(file) : path;
    Row(rowPath, "BIOS", size);
    plan_.ProgressTotal = static_cast<uint32_t>(upload_.SumSizeOfType("BIOS"));
    // A BIOS whose banks, or the application's first bank after them, lie
    // past the last on-board bank: the controller would refuse a bank only
    // once the first ones were erased, leaving neither BIOS nor application.
    if (ok && plan_.Job == job::Bios && !BiosFits(plan_.BiosBankCount)) {
        plan_.Job = 0;
        ok = Refuse(" ### ERROR ###  BIOS FILE OF " + std::to_string(plan_.BiosBankCount) +
                    " BANKS DOES NOT FIT THE FLASH OF THE DEVICE CONNECTED");
    }
    return ok;
}

bool UploadScheduler::BiosFits(uint32_t banks) const
{
    const AreaLayout& a = info_.Layout;
    return uint64_t{a.BiosFirstBank} + banks <= a.LastOnBoardBank;
}

bool UploadScheduler::BootRules(const std::string& path, std::span<const uint8_t> file)
{
    Row(path, "BOOT", file.size());
    plan_.Write.BankIndex = info_.Map.BootBank;
    areaLength_ = info_.Map.BootLength;
    plan_.Job = info_.FileTableBoard ? job::Boot : job::ClassicImage;
    plan_.ProgressTotal = static_cast<uint32_t>(upload_.SumSizeOfType("BOOT"));
    if (!Checks.IsBootForDevice(file)) {
        plan_.Job = 0;
        return Refuse(" ### ERROR ###  this BOOT file is not for the device connected");
    }
    const bool checkedType = info_.BoardCode == '1' || info_.BoardCode == '2' || info_.BoardCode == '3';
    if (checkedType && !Checks.IsBootReleaseValid(file)) {
        plan_.Job = 0;
        return Refuse(" ### ERROR ###  INVALID BOOT RELEASE FOR THIS mTX TYPE");
    }
    if (info_.FileTableBoard) {
        Report(" !!!        WARNING       !!!");
        Report(" !!! BIOS UPLOAD REQUIRED !!!");
    }
    return true;
}

bool UploadScheduler::LogProjectRules(const std::string& path, std::span<const uint8_t> file)
{
    Row(path, "LOG_2", file.size());
    plan_.Write.BankIndex = info_.Map.LogProjectBank;
    areaLength_ = info_.Map.LogProjectLength;
    plan_.Write.StepCount = 14;
    plan_.ProgressTotal = 0x10000;
    if (!info_.FileTableBoard) {
        plan_.Job = job::ClassicLogProject;
        return true;
    }
    const HardwareRecord& r = info_.Record;
    int job = 0;
    if (WhichFlashChoice == 2) {
        job = Kb(r.Flash2Size) == 1024   ? job::LogProjectFlash2
              : Kb(r.Flash2Size) == 2048 ? job::LogProjectFlash2TwoMb
                                         : 0;
    } else if (WhichFlashChoice == 3) {
        if (Kb(r.Flash3Size) == 1024) {
            job = job::LogProjectFlash3;
        } else if (Kb(r.Flash3Size) == 2048) {
            job = job::LogProjectFlash3TwoMb;
        } else if (info_.LayoutFlagA) {
            // The logs share the on-board dual-bank flash with the application.
            job = Kb(r.OnBoardFlashSize) == 2048   ? job::LogProjectFlash3
                  : Kb(r.OnBoardFlashSize) == 4096 ? job::LogProjectFlash3TwoMb
                                                   : 0;
            if (info_.FileSystemImageFlash == 2 || r.ExtendedAreaCode == 2)
                return Refuse(kLogsNeedOneMb);
        }
    }
    if (job == 0)
        return Refuse(kNoFlashArea);
    plan_.Job = job;
    return true;
}

bool UploadScheduler::PublicVariablesRules(const std::string& path, std::span<const uint8_t> file)
{
    Row(path, "VARP_2", file.size());
    plan_.Write.BankIndex = info_.Map.PublicVariablesBank;
    areaLength_ = info_.Map.PublicVariablesLength;
    plan_.ProgressTotal = 0x10000;
    if (!info_.FileTableBoard) {
        plan_.Job = info_.BiosMajor <= 2 ? job::ClassicPublicVariables : job::PublicVariablesFlash2;
        return true;
    }
    const HardwareRecord& r = info_.Record;
    int job = 0;
    if (WhichFlashChoice == 2) {
        job = Kb(r.Flash2Size) == 1024   ? job::PublicVariablesFlash2
              : Kb(r.Flash2Size) == 2048 ? job::PublicVariablesFlash2TwoMb
                                         : 0;
    } else if (WhichFlashChoice == 3) {
        if (!info_.LayoutFlagA)
            job = Kb(r.Flash3Size) == 1024   ? job::PublicVariablesFlash3
                  : Kb(r.Flash3Size) == 2048 ? job::PublicVariablesFlash3TwoMb
                                             : 0;
        else
            job = Kb(r.OnBoardFlashSize) == 2048 ? job::PublicVariablesFlash3 : 0;
        if (info_.LayoutFlagA && (info_.FileSystemImageFlash == 2 || r.ExtendedAreaCode == 2))
            return Refuse(kLogsNeedOneMb);
    }
    if (job == 0)
        return Refuse(kNoFlashArea);
    plan_.Job = job;
    return true;
}

bool UploadScheduler::BuildImage(UploadFileKind kind, std::span<const uint8_t> file)
{
    const uint32_t area = areaLength_;
    // The image must hold the file and its two-byte trailer.
    if (file.size() > area || area < 2) {
        plan_.Job = 0;
        Report(kOversize);
        return false;
    }
    const bool parameters = plan_.Job == job::ClassicParameters || plan_.Job == job::Parameters;
    const bool tMemory = parameters && TMemoryBoard(info_);
    const uint32_t offset = !tMemory ? 0 : kind == UploadFileKind::ParametersDe4 ? kTMemoryDe4Offset
                                                                                  : kTMemoryDevOffset;
    if (tMemory) {
        // The data end before the checksum, and the area holds the checksum.
        if (offset + file.size() > kTMemoryChecksumOffset || area < kTMemoryChecksumOffset + 2) {
            plan_.Job = 0;
            Report(kOversize);
            return false;
        }
        if (!ParamChecksumMask) {
            plan_.Job = 0;
            Report(kMaskMissing);
            return false;
        }
    }

    std::vector<uint8_t> buffer;
    try {
        buffer.assign(area, 0xFF);
    } catch (const std::bad_alloc&) {
        plan_.Job = 0;
        Report(" ### ERROR ###  unable to allocate memory ");
        return false;
    }
    if (parameters || kind == UploadFileKind::PublicVariables)
        std::fill(buffer.begin(), buffer.end(), 0x00);
    if (tMemory) {
        plan_.Write.TMemoryType = 2;
        ParametersChecksum = k32::ParametersChecksum(file, *ParamChecksumMask);
        buffer[kTMemoryChecksumOffset] = static_cast<uint8_t>(ParametersChecksum >> 8);
        buffer[kTMemoryChecksumOffset + 1] = static_cast<uint8_t>(ParametersChecksum & 0xFF);
        plan_.Write.TMemoryImage = true;
    }
    std::copy(file.begin(), file.end(), buffer.begin() + offset);
    if (!tMemory)
        WriteImageCrcTrailer(buffer);

    // ImageUsedLength stays: the file-table image builder sets it for its image.
    plan_.Image = std::exchange(NextImage, {});
    plan_.Image.ImageBuffer = std::move(buffer);
    plan_.Image.AreaLength = area;
    plan_.Image.ImageLength = area;

    // The BIOS area known of the controller stays as it reported it: the
    // engine writes the new image's banks, and the information query after a
    // written BIOS reads the controller's new area.
    if (!info_.FileTableBoard && plan_.Job == 0)
        plan_.Job = job::ClassicImage;
    if (RemoteConnected && RemoteConnected()) {
        // The remote link takes the job, or the upload ends here: nothing
        // may wait for a job that nobody runs.
        const bool taken = RemoteOperation && RemoteOperation(std::exchange(plan_, {}));
        if (!taken) {
            Report(kNotOnRemote);
            return false;
        }
    }
    return true;
}

} // namespace k32
