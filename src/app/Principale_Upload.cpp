// The main window's Upload page: the folder list and the file lists that
// follow it, the enable boxes, the hints, the page switches, the remembered
// folders and the Upload button.
#include "app/Principale.h"

#include <QToolTip>

namespace k32 {

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

const QColor kSilver(0xC0, 0xC0, 0xC0);

} // namespace

TabFolder* TForm_Principale::RememberedFolder(QWidget* tab)
{
    if (tab == TabAPPL)
        return &settings_.Appl;
    if (tab == TabBIOS)
        return &settings_.Bios;
    if (tab == TabBOOT)
        return &settings_.Boot;
    return nullptr;
}

UploadTab TForm_Principale::ActiveUploadTab() const
{
    const QWidget* tab = PageControl2->currentWidget();
    if (tab == TabAPPL)
        return UploadTab::Application;
    if (tab == TabBIOS)
        return UploadTab::Bios;
    if (tab == TabBOOT)
        return UploadTab::Boot;
    if (tab == TabVarPub)
        return UploadTab::PublicVariables;
    if (tab == TabStorici)
        return UploadTab::LogProject;
    return UploadTab::Other;
}

void TForm_Principale::PageControl1Change()
{
    // Leaving the Upload page gives the NAND tab's port back; coming back
    // to the NAND tab takes it again.
    NandPageChange();
    // A download area is chosen anew each time the Download page is shown.
    if (PageControl1->currentWidget() == TabSheetDWL) {
        RadioGroupDWLFiles->SetItemIndex(-1);
        core_->Choices.Choose(-1);
        ButtonDWL->setEnabled(false);
    }
}

void TForm_Principale::PageControl2Change()
{
    PlaceFolderList();
    // The Application, Bios and Boot tabs each come back to their folder.
    if (const TabFolder* f = RememberedFolder(PageControl2->currentWidget()))
        QualeDirectory->SetDirectory(Q(f->folder));
    // The NAND tab takes the port, or gives it back; it starts in the home
    // folder.
    NandPageChange();
    QualeDirectoryChange();
}

void TForm_Principale::PageControl2Enter()
{
    if (const TabFolder* f = RememberedFolder(PageControl2->currentWidget())) {
        QualeDirectory->SetDirectory(Q(f->folder));
        QualeDirectoryChange();
    }
}

void TForm_Principale::QualeDirectoryChange()
{
    const QString folder = QualeDirectory->Directory();
    if (folder.isEmpty())
        return;
    QualeDrive->ShowFolder(folder);
    QWidget* tab = PageControl2->currentWidget();
    // A folder that cannot be read leaves the lists as they were.
    if (tab == TabAPPL) {
        for (FileListBox* l : {QualeIUP, QualeBLB, QualeDEV, QualeTST, QualeKME, QualeGRT, QualeGRP})
            l->SetDirectory(folder);
        QualeGRTChange();
    } else if (tab == TabBIOS) {
        QualeBIOS->SetDirectory(folder);
    } else if (tab == TabBOOT) {
        QualeBOOT->SetDirectory(folder);
    } else if (tab == TabVarPub) {
        QualeVarPub->SetDirectory(folder);
    } else if (tab == TabStorici) {
        QualeStorico->SetDirectory(folder);
    } else if (tab == TNand_flash) {
        FileListPc->SetDirectory(folder);
    }
    if (TabFolder* f = RememberedFolder(tab))
        f->folder = folder.toStdString();
}

void TForm_Principale::QualeDriveChange(const QString& root)
{
    if (QualeDirectory->SetDirectory(root))
        QualeDirectoryChange();
    else
        QualeDrive->ShowFolder(QualeDirectory->Directory());
}

void TForm_Principale::SetListEnabled(FileListBox* list, bool enabled)
{
    list->SetGreyed(!enabled);
    list->setEnabled(enabled);
    // Unticked, the chosen files are forgotten: ticking again brings none back.
    if (!enabled) {
        list->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
        list->clearSelection();
    }
}

void TForm_Principale::CheckIUPClick()
{
    SetListEnabled(QualeIUP, CheckIUP->isChecked());
}

void TForm_Principale::CheckBLBClick()
{
    SetListEnabled(QualeBLB, CheckBLB->isChecked());
}

void TForm_Principale::CheckDEVClick()
{
    SetListEnabled(QualeDEV, CheckDEV->isChecked());
}

void TForm_Principale::QualeGRTChange()
{
    CheckGRP->setChecked(ResourceDllBound && QualeGRT->count() > 0);
}

void TForm_Principale::ShowEntryHint(QListWidget* list, const QPoint& pos)
{
    // Long names are cut in narrow lists: the entry under the pointer is
    // shown whole.
    if (const QListWidgetItem* item = list->itemAt(pos)) {
        list->setToolTip(item->text().trimmed());
        QToolTip::showText(list->viewport()->mapToGlobal(pos), list->toolTip(), list->viewport());
    } else {
        list->setToolTip(QString());
        QToolTip::hideText();
    }
}

void TForm_Principale::QualeDirectoryMouseMove(const QPoint& pos)
{
    ShowEntryHint(QualeDirectory, pos);
}

void TForm_Principale::QualeIUPMouseMove(const QPoint& pos)
{
    ShowEntryHint(QualeIUP, pos);
}

void TForm_Principale::QualeBLBMouseMove(const QPoint& pos)
{
    ShowEntryHint(QualeBLB, pos);
}

void TForm_Principale::QualeDEVMouseMove(const QPoint& pos)
{
    ShowEntryHint(QualeDEV, pos);
}

void TForm_Principale::PswdButtonClick()
{
    if (Pswd->text() == QString::number(settings_.BootAccessCode)) {
        Pswd->setEnabled(false);
        QPalette p = Pswd->palette();
        p.setColor(QPalette::Base, kSilver);
        Pswd->setPalette(p);
        UnlockBootList();
    }
    Pswd->clear();
}

void TForm_Principale::UnlockBootList()
{
    QualeBOOT->SetGreyed(false);
    QualeBOOT->setEnabled(true);
    bootUnlocked_ = true;
}

UploadChoice TForm_Principale::ReadUploadChoice() const
{
    UploadChoice c;
    c.tab = ActiveUploadTab();
    c.iupTicked = CheckIUP->isChecked();
    c.blbTicked = CheckBLB->isChecked();
    c.devTicked = CheckDEV->isChecked();
    c.iup = QualeIUP->State();
    c.blb = QualeBLB->State();
    c.dev = QualeDEV->State();
    c.bios = QualeBIOS->State();
    c.boot = QualeBOOT->State();
    c.publicVariables = QualeVarPub->State();
    c.logProject = QualeStorico->State();
    c.bootUnlocked = bootUnlocked_;
    c.tst = QualeTST->State();
    c.kme = QualeKME->State();
    c.grt = QualeGRT->State();
    c.testFile = switches_[kSwTestFile];
    c.keyMapExchange = switches_[kSwKeyMapExchange];
    // A box ticked while disabled (a BIOS without graphic resources) does not count.
    c.grpTicked = ResourceDllBound && CheckGRP->isChecked() && CheckGRP->isEnabledTo(this);
    return c;
}

void TForm_Principale::UploadButtonClick()
{
    PrepareUpload();
}

UploadPreparation::Result TForm_Principale::PrepareUpload()
{
    if (!core_->Preparation)
        return UploadPreparation::Result::Nothing;
    const UploadPreparation::Result result = core_->Preparation->PrepareUpload(ReadUploadChoice());
    // The folder of a tab that uploaded is the one the next run starts in.
    if (result == UploadPreparation::Result::Queued)
        if (TabFolder* f = RememberedFolder(PageControl2->currentWidget()))
            f->folder = QualeDirectory->Directory().toStdString();
    return result;
}

void TForm_Principale::QueuePublicVariablesUpload()
{
    if (core_->Preparation)
        core_->Preparation->QueuePublicVariablesUpload(QualeVarPub->State());
}

void TForm_Principale::QueueLogProjectUpload()
{
    if (core_->Preparation)
        core_->Preparation->QueueLogProjectUpload(QualeStorico->State());
}

} // namespace k32
