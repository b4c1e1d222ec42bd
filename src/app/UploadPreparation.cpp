/*
 * Turns the upload choices made in the window into queued file paths for the upload scheduler.
 * PrepareUpload resets the BIOS and boot flags and dispatches by tab. When a step fails, it
 * reports the abort, ends a batch run and marks the upload window done. Failing steps report one
 * line through Fail or Refuse. A classic application upload joins the checked iup files into one
 * working file in the work folder and queues it before the chosen blb and dev files; file-table
 * boards hand the choice to BuildFileTableImage instead.
 */
#include "UploadPreparation.h"

#include "platform/PlainFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace k32 {

namespace {

const char* const kAborted = " ### UPLOAD ABORTED ###";
const char* const kNotAllowed = " ### YOU CANNOT UPLOAD THIS FILE ###";

} // namespace

std::string FileListState::PathOf(size_t index) const
{
    // at() throws std::out_of_range for a bad index. Example: folder "/data" or "/data/" with name
    // "a.iup" gives "/data/a.iup"; an empty folder gives just "a.iup".
    const std::string& name = names.at(index);
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FileListState::ChosenFile() const
{
    const std::vector<std::string> paths = SelectedPaths();
    // The first selected file in list order, or an empty string when nothing is selected, which
    // callers treat as none chosen.
    return paths.empty() ? std::string() : paths.front();
}

std::vector<std::string> FileListState::SelectedPaths() const
{
    std::vector<std::string> paths;
    // Stops at the shorter of names and selected, so a name without a flag counts as not selected.
    for (size_t i = 0; i < names.size() && i < selected.size(); ++i)
        if (selected[i])
            paths.push_back(PathOf(i));
    return paths;
}

std::vector<std::string> FileListState::AllPaths() const
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < names.size(); ++i)
        paths.push_back(PathOf(i));
    return paths;
}

// iup takes every selected file, and blb and dev only the first selected one. The tst, kme and grt
// lists pass all their names, selected or not.
FileTableChoice FileTableChoiceOf(const UploadChoice& c)
{
    FileTableChoice f;
    f.iupTicked = c.iupTicked;
    f.blbTicked = c.blbTicked;
    f.devTicked = c.devTicked;
    f.iupFiles = c.iup.SelectedPaths();
    f.blbFile = c.blb.ChosenFile();
    f.devFile = c.dev.ChosenFile();
    f.testFile = c.testFile;
    f.tstFiles = c.tst.AllPaths();
    f.keyMapExchange = c.keyMapExchange;
    f.kmeFiles = c.kme.AllPaths();
    f.graphicResources = c.grpTicked;
    f.grtFiles = c.grt.AllPaths();
    return f;
}

UploadPreparation::UploadPreparation(const ControllerInfo& info, UploadQueue& queue, UploadScheduler& scheduler,
                                     OperationWindow& upload, BatchHooks& batch, std::filesystem::path workFolder)
    : info_(info),
      queue_(queue),
      scheduler_(scheduler),
      upload_(upload),
      batch_(batch),
      workFolder_(std::move(workFolder))
{
}

bool UploadPreparation::IsIupImage(std::span<const uint8_t> data)
{
    // Bytes 7 to 9 must read "Iup"; data shorter than 10 bytes is refused.
    return data.size() >= 10 && data[7] == 'I' && data[8] == 'u' && data[9] == 'p';
}

bool UploadPreparation::QueueUploadFile(const std::string& path)
{
    auto& list = queue_.UploadFileList;
    // Returns true when the path is already queued, leaving the list unchanged, and false when it
    // was appended.
    if (std::find(list.begin(), list.end(), path) != list.end())
        return true;
    list.push_back(path);
    return false;
}

void UploadPreparation::CollectSelectedFiles(const FileListState& list)
{
    const std::vector<std::string> paths = list.SelectedPaths();
    IUPFileList.insert(IUPFileList.end(), paths.begin(), paths.end());
}

void UploadPreparation::QueueChosenFile(const FileListState& list)
{
    const std::string file = list.ChosenFile();
    // With nothing chosen, nothing is queued and the pending state is left as it was.
    if (file.empty())
        return;
    QueueUploadFile(file);
    queue_.SetPending();
}

void UploadPreparation::QueuePublicVariablesUpload(const FileListState& list)
{
    QueueChosenFile(list);
}

void UploadPreparation::QueueLogProjectUpload(const FileListState& list)
{
    QueueChosenFile(list);
}

bool UploadPreparation::UploadsRefused() const
{
    // A board '2' takes uploads only when its hardware record says so.
    return info_.BoardCode == '2' && info_.Record.Board2Override == 0;
}

bool UploadPreparation::Fail(const std::string& line)
{
    // Reports first, then returns the failure value, so callers can return Fail(...) or
    // Refuse(...) in one line.
    Report(line);
    return false;
}

UploadPreparation::Result UploadPreparation::Refuse(const std::string& line)
{
    Report(line);
    return Result::Failed;
}

void UploadPreparation::ClearPanel()
{
    if (ClearStatusPanel)
        ClearStatusPanel();
}

UploadPreparation::Result UploadPreparation::PrepareUpload(const UploadChoice& choice)
{
    // Cleared on every preparation, so a flag never carries over from an earlier upload; only
    // BiosOrBoot sets one again.
    scheduler_.Classifier.BiosChosen = false;
    scheduler_.Classifier.BootChosen = false;
    Result result = Result::Nothing;
    switch (choice.tab) {
    case UploadTab::Application:
        result = Application(choice);
        break;
    case UploadTab::Bios:
    case UploadTab::Boot:
        result = BiosOrBoot(choice);
        break;
    case UploadTab::PublicVariables:
    case UploadTab::LogProject:
        result = LogsFile(choice);
        break;
    case UploadTab::Other:
        break;
    }
    // Nothing, as for tab Other or an application tab with nothing ticked, reports no abort.
    if (result == Result::Failed) {
        Report(kAborted);
        if (batch_.BatchMode())
            batch_.EndBatchRun();
        upload_.SetDone();
    }
    return result;
}

UploadPreparation::Result UploadPreparation::Application(const UploadChoice& c)
{
    // With nothing ticked, the upload window is not even shown.
    if (!c.iupTicked && !c.blbTicked && !c.devTicked)
        return Result::Nothing;
    upload_.Show();
    if (UploadsRefused())
        return Refuse(kNotAllowed);
    // The image would be built for an application area the controller does not have.
    if (info_.FileTableBoard && !info_.Layout.Usable)
        return Refuse(InvalidStartBankLine(info_.Record.ApplicationStartBank));
    // An unset BuildFileTableImage hook counts as a failure.
    const bool ok = info_.FileTableBoard ? BuildFileTableImage && BuildFileTableImage(c) : PrepareClassicApplication(c);
    return ok ? Result::Queued : Result::Failed;
}

UploadPreparation::Result UploadPreparation::BiosOrBoot(const UploadChoice& c)
{
    const bool boot = c.tab == UploadTab::Boot;
    upload_.Show();
    const std::string file = (boot ? c.boot : c.bios).ChosenFile();
    // The first reason found is the one reported.
    if (boot && !c.bootUnlocked)
        return Refuse(" ### PLEASE ENTER PASSWORD ###");
    if (file.empty())
        return Refuse(boot ? " ### FILE BOOT NOT SELECTED ###" : " ### FILE BIOS NOT SELECTED ###");
    if (info_.Record.ControllerGeneration == 3)
        return Refuse(boot ? " ### BOOT UPLOAD NOT AVAILABLE ON THIS CONNECTION ###"
                           : " ### BIOS UPLOAD NOT AVAILABLE ON THIS CONNECTION ###");
    if (UploadsRefused())
        return Refuse(kNotAllowed);
    (boot ? scheduler_.Classifier.BootChosen : scheduler_.Classifier.BiosChosen) = true;
    // The classifier flag above is set only after every check has passed.
    QueueUploadFile(file);
    queue_.SetPending();
    return Result::Queued;
}

int UploadPreparation::LogsFlash()
{
    // Boards without a file table always use flash 2.
    if (!info_.FileTableBoard)
        return 2;
    const HardwareRecord& r = info_.Record;
    // Flash 3, or the second half of a 2 MB dual-bank on-board flash.
    const bool internal = r.Flash3Size != 0 || info_.LayoutFlagA;
    const bool external = r.Flash2Size != 0;
    // With both flashes present, ChooseFlash decides; without that hook the result is 0, which
    // LogsFile refuses. Example: Flash2Size non-zero, Flash3Size 0 and LayoutFlagA false give 2.
    if (external && internal)
        return ChooseFlash ? ChooseFlash(0) : 0;
    if (internal)
        return 3;
    if (external)
        return 2;
    return 0;
}

UploadPreparation::Result UploadPreparation::LogsFile(const UploadChoice& c)
{
    const bool variables = c.tab == UploadTab::PublicVariables;
    // Set before any check, so the scheduler keeps this value even when the upload is refused.
    scheduler_.WhichFlashChoice = LogsFlash();
    upload_.Show();
    const std::string file = (variables ? c.publicVariables : c.logProject).ChosenFile();
    if (scheduler_.WhichFlashChoice == 0)
        return Refuse(" ### FLASH NOT SELECTED ###");
    if (file.empty())
        return Refuse(variables ? " ### FILE PUBLIC VARIABLES NOT SELECTED ###"
                                : " ### FILE LOG CONFIGURATION TABLE NOT SELECTED ###");
    // A controller that boots from a key flash has its program there.
    if (scheduler_.WhichFlashChoice == 2 && (info_.Record.BootDevice & 1))
        return Refuse(" ### BOOTING DEVICE : KEY ###");
    QueueUploadFile(file);
    queue_.SetPending();
    return Result::Queued;
}

bool UploadPreparation::PrepareClassicApplication(const UploadChoice& c)
{
    // Each classic preparation starts from an empty queue, count and iup list. Files are queued in
    // the order iup, blb, dev.
    queue_.QueuedFileCount = 0;
    ClearPanel();
    queue_.UploadFileList.clear();
    IUPFileList.clear();

    bool ok = true;
    bool joined = false;
    if (c.iupTicked) {
        ok = joined = JoinIupFiles(c.iup);
        if (ok) {
            const std::string temp = TempIupPath().string();
            QueueUploadFile(temp);
            // Recorded among the scheduler's own working files.
            scheduler_.OwnWorkingFiles.insert(temp);
            ++queue_.QueuedFileCount;
        }
    }
    // Each later step runs only while the earlier ones succeeded, so only the first failure is
    // reported.
    if (ok && c.blbTicked) {
        const std::string blb = c.blb.ChosenFile();
        if (blb.empty()) {
            ok = Fail(" ### FILE blb NOT SELECTED ###");
        } else {
            QueueUploadFile(blb);
            ++queue_.QueuedFileCount;
        }
    }
    if (ok && c.devTicked) {
        const std::string dev = c.dev.ChosenFile();
        if (dev.empty()) {
            ok = Fail(" ### FILE dev NOT SELECTED ###");
        } else {
            QueueUploadFile(dev);
            ++queue_.QueuedFileCount;
        }
    }

    if (ok) {
        ClearPanel();
        queue_.SetPending();
    } else {
        // On failure the whole queue is emptied, including files queued before the failing step.
        queue_.Clear();
        IUPFileList.clear();
        // The working file of a refused upload has no use.
        if (joined) {
            const std::string temp = TempIupPath().string();
            scheduler_.OwnWorkingFiles.erase(temp);
            std::error_code ec;
            std::filesystem::remove(temp, ec);
        }
    }
    return ok;
}

bool UploadPreparation::JoinIupFiles(const FileListState& list)
{
    // current < 0 means no item is current in the list, which is reported as no iup file selected.
    if (list.current < 0)
        return Fail(" ### FILE iup NOT SELECTED ###");
    CollectSelectedFiles(list);
    if (IUPFileList.empty())
        return Fail(" ### ERROR ### no iup files checked");

    // The files must fit the application area together.
    const uint32_t length = info_.Map.ApplicationLength;
    std::vector<uint8_t> joinBuffer, readBuffer;
    try {
        // If either buffer cannot be allocated, a failure line is reported instead of an exception
        // propagating.
        joinBuffer.assign(length, 0xFF);
    } catch (const std::bad_alloc&) {
        return Fail(" ### ERROR ### unable to allocate memory for IUP_TOTAL_LEN (1)");
    }
    try {
        readBuffer.resize(length);
    } catch (const std::bad_alloc&) {
        return Fail(" ### ERROR ### unable to allocate memory for IUP_TOTAL_LEN (2)");
    }
    uint64_t total = 0;
    for (const std::string& path : IUPFileList) {
        // Read access is all it needs: a read-only file can be uploaded.
        // Non-blocking, and only a regular file: a FIFO or device of that
        // name must not hang the program.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // The descriptor is closed on this and every later failure path before returning.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            return Fail(" ### ERROR ### unable to open file : " + path);
        }
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // The row is added before the size check, so a file that does not fit is still listed.
        upload_.AddFileRow(path, "IUP", size);
        Report(" >>> checked file : " + path);
        // Sizes add up in uint64_t. Example: with length 1000, files of 600 and 300 go to offsets
        // 0 and 600, and a further 200 makes 1100 and is refused. This check also keeps each read
        // within readBuffer.
        if (total + size > length) {
            ::close(fd);
            return Fail(" ### TOO MUCH IUP FILES ###");
        }
        total += size;
        size_t got = 0;
        const bool read = ReadFully(fd, readBuffer.data(), size, got);
        ::close(fd);
        if (!read)
            return Fail(" ### ERROR ### unable to read file : " + path);
        // A short read is reported apart from a read error.
        if (got < size)
            return Fail(" ### ERROR ### unable to read ALL file : " + path);
        if (!IsIupImage(std::span(readBuffer.data(), got)))
            return Fail(" ### NO IUP FILE ###");
        // Each file is placed right after the previous ones, at offset total - size.
        std::copy(readBuffer.begin(), readBuffer.begin() + static_cast<long>(got),
                  joinBuffer.begin() + static_cast<long>(total - size));
    }

    const std::string temp = TempIupPath().string();
    // With an empty work folder the file is not created. O_TRUNC replaces an earlier working file,
    // and 0600 gives the owner read and write only.
    const int out = workFolder_.empty() ? -1 : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return Fail(" ### ERROR ### unable to create file : " + temp);
    size_t written = 0;
    bool wrote = WriteFully(out, joinBuffer.data(), total, written);
    // A failed close can be the write that failed (a full disk, a network file system).
    wrote = ::close(out) == 0 && wrote;
    if (!wrote)
        return Fail(" ### ERROR ### unable to write file : " + temp);
    // Only the joined total is written, not the whole application length.
    if (written < total)
        return Fail(" ### ERROR ### unable to write ALL file : " + temp);
    return true;
}

} // namespace k32
