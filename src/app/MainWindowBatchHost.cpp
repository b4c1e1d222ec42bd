/*
 * Carries out the batch machine's host calls on TForm_Principale and its core. Three private
 * switches map the BatchList and BatchCheck values to the window's lists, tabs and boxes. Queries
 * such as AwaitingFirstReply, Info and TransferEngineIdle read core state directly. Upload actions
 * call the window's own handlers, so they behave as clicks would. The download calls go through
 * the optional Downloads functions, and each one checks first that its function is set.
 */
#include "MainWindowBatchHost.h"

#include "app/InfoTexts.h"
#include "app/Quale_Flash.h"
#include "link/Jobs.h"
#include "transfer/OperationWindow.h"

namespace k32 {

// Every enum value has a case. The final return only catches a value outside the enum, such as a
// cast integer, and falls back to the IUP list.
FileListBox* MainWindowBatchHost::List(BatchList list) const
{
    switch (list) {
    case BatchList::Bios:
        return w_.QualeBIOS;
    case BatchList::Boot:
        return w_.QualeBOOT;
    case BatchList::Iup:
        return w_.QualeIUP;
    case BatchList::Blb:
        return w_.QualeBLB;
    case BatchList::Dev:
        return w_.QualeDEV;
    case BatchList::PublicVariables:
        return w_.QualeVarPub;
    case BatchList::LogProject:
        return w_.QualeStorico;
    }
    return w_.QualeIUP;
}

// The IUP, BLB and DEV lists share the Application tab; every other list has a tab of its own.
QWidget* MainWindowBatchHost::TabOf(BatchList list) const
{
    switch (list) {
    case BatchList::Bios:
        return w_.TabBIOS;
    case BatchList::Boot:
        return w_.TabBOOT;
    case BatchList::PublicVariables:
        return w_.TabVarPub;
    case BatchList::LogProject:
        return w_.TabStorici;
    case BatchList::Iup:
    case BatchList::Blb:
    case BatchList::Dev:
        return w_.TabAPPL;
    }
    return w_.TabAPPL;
}

// Same fallback as List for a value outside the enum: the IUP box.
QCheckBox* MainWindowBatchHost::Box(BatchCheck box) const
{
    switch (box) {
    case BatchCheck::Iup:
        return w_.CheckIUP;
    case BatchCheck::Blb:
        return w_.CheckBLB;
    case BatchCheck::Dev:
        return w_.CheckDEV;
    }
    return w_.CheckIUP;
}

// Any nonzero value counts as still waiting; the window sets it to 1 at start-up.
bool MainWindowBatchHost::AwaitingFirstReply() const
{
    return w_.Core().Link.AwaitingFirstReply != 0;
}

// Only the boot and BIOS fields are filled, each version split into major and minor text. Any
// other InfoFields member keeps its default.
InfoFields MainWindowBatchHost::Info() const
{
    // What the information pages show, from what the query has read (both
    // are emptied when a query starts).
    const ControllerInfo& i = w_.Core().Info;
    InfoFields f;
    f.BootDate = i.BootHeaderDate;
    f.BootVers_HI = VersionMajorText(i.BootHeaderVersion);
    f.BootVers_LOW = VersionMinorText(i.BootHeaderVersion);
    f.BiosDate = i.BiosHeaderDate;
    f.BiosVers_HI = VersionMajorText(i.BiosHeaderVersion);
    f.BiosVers_LOW = VersionMinorText(i.BiosHeaderVersion);
    return f;
}

const ControllerInfo& MainWindowBatchHost::Controller() const
{
    return w_.Core().Info;
}

// Without an upload window this reports Ended, the same answer as for a finished upload.
OperationMode MainWindowBatchHost::UploadMode() const
{
    const OperationWindow* upload = w_.UploadWindow();
    return upload ? upload->Mode() : OperationMode::Ended;
}

// Does nothing when there is no upload window.
void MainWindowBatchHost::SetUploadRunning()
{
    if (OperationWindow* upload = w_.UploadWindow())
        upload->SetMode(OperationMode::Running);
}

// Switches to the outer Upload page first, then to the list's inner tab. The inner switch fires
// the window's PageControl2Change through its currentChanged connection.
void MainWindowBatchHost::ShowTabOf(BatchList list)
{
    w_.PageControl1->setCurrentWidget(w_.TabSheetUPL);
    w_.PageControl2->setCurrentWidget(TabOf(list));
}

// The mask takes the semicolon-separated form given to the FileListBox constructors, e.g.
// "*.BIN;*.BLB".
void MainWindowBatchHost::SetMask(BatchList list, const std::string& mask)
{
    List(list)->SetMask(QString::fromStdString(mask));
}

void MainWindowBatchHost::SetFolder(const std::string& folder)
{
    // A folder that cannot be read leaves the folder list as it was.
    w_.QualeDirectory->SetDirectory(QString::fromStdString(folder));
}

// Runs the same handler the folder list's DirectoryChanged signal runs.
void MainWindowBatchHost::QualeDirectoryChange()
{
    w_.QualeDirectoryChange();
}

int MainWindowBatchHost::ItemCount(BatchList list) const
{
    return List(list)->count();
}

// An index outside the list gives a null item, and so an empty name.
std::string MainWindowBatchHost::ItemName(BatchList list, int index) const
{
    const QListWidgetItem* item = List(list)->item(index);
    return item ? item->text().toStdString() : std::string();
}

// Multi-selection is set first, so selecting this entry adds to any entries already selected
// instead of replacing them. An index outside the list changes only the selection mode.
void MainWindowBatchHost::SelectItem(BatchList list, int index)
{
    FileListBox* l = List(list);
    l->setSelectionMode(QAbstractItemView::MultiSelection);
    if (QListWidgetItem* item = l->item(index)) {
        item->setSelected(true);
        // The list's current entry follows, as after a click: a list with
        // no current entry counts as one without a chosen file.
        l->setCurrentRow(index, QItemSelectionModel::NoUpdate);
    }
}

// Read from the list's state, which needs a current entry; SelectItem sets one for this reason.
std::string MainWindowBatchHost::SelectedFile(BatchList list) const
{
    return List(list)->State().ChosenFile();
}

void MainWindowBatchHost::SetChecked(BatchCheck box, bool ticked)
{
    // The list follows the box as after a click (the box's toggled signal).
    Box(box)->setChecked(ticked);
}

bool MainWindowBatchHost::Checked(BatchCheck box) const
{
    return Box(box)->isChecked();
}

// The box is enabled before it is ticked, because DisableDeviceUi and the window's start-up leave
// it disabled.
void MainWindowBatchHost::TickCompression()
{
    w_.CheckCompression->setEnabled(true);
    w_.CheckCompression->setChecked(true);
}

void MainWindowBatchHost::UnlockBootList()
{
    w_.UnlockBootList();
}

void MainWindowBatchHost::UploadButtonClick()
{
    w_.UploadButtonClick();
}

// The choice is stored in both places, the scheduler and the flash-choice dialog, so whichever
// reads it sees the same value. Either one may be absent and is then skipped.
void MainWindowBatchHost::SetWhichFlashChoice(int flash)
{
    if (w_.Core().Scheduler)
        w_.Core().Scheduler->WhichFlashChoice = flash;
    if (TForm_Quale_Flash* dialog = w_.FlashChoice())
        dialog->WhichFlashChoice = flash;
}

// Gives 0 when no scheduler exists, which is before an upload window is attached.
int MainWindowBatchHost::WhichFlashChoice() const
{
    return w_.Core().Scheduler ? w_.Core().Scheduler->WhichFlashChoice : 0;
}

void MainWindowBatchHost::QueuePublicVariablesUpload()
{
    w_.QueuePublicVariablesUpload();
}

void MainWindowBatchHost::QueueLogProjectUpload()
{
    w_.QueueLogProjectUpload();
}

void MainWindowBatchHost::ReconnectLink()
{
    w_.Core().Link.ReconnectLink();
}

bool MainWindowBatchHost::TransferEngineIdle() const
{
    // Every download of a run starts as a read job; the engine says whether
    // it would take one now.
    return w_.Core().Engine.CanTakeJob(job::MemoryRead);
}

// Does nothing when this call is not wired.
void MainWindowBatchHost::SetPMemorySelected(bool selected)
{
    if (Downloads.SetPMemorySelected)
        Downloads.SetPMemorySelected(selected);
}

// Gives false when the call is not wired, otherwise the wired call's own result.
bool MainWindowBatchHost::StartParamsDownload()
{
    return Downloads.StartParamsDownload && Downloads.StartParamsDownload();
}

std::string MainWindowBatchHost::ParamsDownloadPath() const
{
    // Gives an empty path when the call is not wired.
    return Downloads.ParamsDownloadPath ? Downloads.ParamsDownloadPath() : std::string();
}

void MainWindowBatchHost::SetLogFlash(int flash)
{
    if (Downloads.SetLogFlash)
        Downloads.SetLogFlash(flash);
}

void MainWindowBatchHost::SetSortedCsvFormat(bool sorted)
{
    if (Downloads.SetSortedCsvFormat)
        Downloads.SetSortedCsvFormat(sorted);
}

// Like StartParamsDownload: an unwired call reports false and starts nothing.
bool MainWindowBatchHost::Dwl_Storici_Batch(const std::string& folder)
{
    return Downloads.Dwl_Storici_Batch && Downloads.Dwl_Storici_Batch(folder);
}

void MainWindowBatchHost::StopLogDownloadTimer()
{
    if (Downloads.StopLogDownloadTimer)
        Downloads.StopLogDownloadTimer();
}

} // namespace k32
