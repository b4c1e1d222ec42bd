// The main window's information pages and the tabs a connected board offers.
#include "app/InfoTexts.h"
#include "app/Principale.h"

namespace k32 {
namespace {

// Converts a std::string, read as UTF-8, to the QString the controls take; every setter below
// passes its text through it.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// The tab is disabled as well as hidden; only ApplyBoardTabs enables and shows it again, and only
// for a board that matches its test.
void TForm_Principale::HideNandTab()
{
    TNand_flash->setEnabled(false);
    SetTabShown(PageControl2, TNand_flash, false);
}

// The hardware page's model, flash, RAM and boot rows stay hidden until ShowHardwarePage shows
// them again. The address label is reset because ApplyBoardTabs may have renamed it.
void TForm_Principale::ClearInfoPages()
{
    for (QLineEdit* e : {BootBanco, BootDim, BootDate, BootVers_HI, BootVers_LOW, BootBancoLen, BiosBanco, BiosDim,
                         BiosDate, BiosVers_HI, BiosVers_LOW, BiosBancoLen, BlbBanco, BlbDim, BlbVers, BlbBancoLen,
                         IupBanco, IupDim, IupVers, IupBancoLen})
        e->clear();
    mtx_type_Edit->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{mtx_model_Label, mtx_model_Edit, On_Board_Flash_Label,
                                                      On_Board_Flash_Edit, Ext_Flash_Label, Ext_Flash_Edit, Ram_Label,
                                                      Ram_Edit, Booting_Device_Label, Booting_Device_Edit})
        w->hide();
    for (QLineEdit* e : {mtx_model_Edit, On_Board_Flash_Edit, Ext_Flash_Edit, Ram_Edit, Booting_Device_Edit})
        e->clear();
    Lbl_mtx_addr->setText("mTX address");
}

void TForm_Principale::ShowBootInfo(const ControllerInfo& info)
{
    // The type field is set only when BoardTypeText returns a value; otherwise it keeps what it
    // had, which is empty after ClearInfoPages.
    if (const auto type = BoardTypeText(info.BoardCode))
        mtx_type_Edit->setText(QString::fromUtf8(type->c_str()));
    BootDate->setText(Q(info.BootHeaderDate));
    // One header version fills two fields: its major part goes in the HI field and its minor part
    // in the LOW field.
    BootVers_HI->setText(Q(VersionMajorText(info.BootHeaderVersion)));
    BootVers_LOW->setText(Q(VersionMinorText(info.BootHeaderVersion)));
}

void TForm_Principale::ShowBiosInfo(const ControllerInfo& info)
{
    BiosDate->setText(Q(info.BiosHeaderDate));
    BiosVers_HI->setText(Q(VersionMajorText(info.BiosHeaderVersion)));
    BiosVers_LOW->setText(Q(VersionMinorText(info.BiosHeaderVersion)));
}

void TForm_Principale::ShowBlbVersion(const std::string& text)
{
    BlbVers->setText(Q(text));
}

void TForm_Principale::ShowIupVersion(const std::string& text)
{
    IupVers->setText(Q(text));
}

void TForm_Principale::ShowBoardPages(bool shown)
{
    // A single flag hides or shows six pages in three tab widgets: the Upload page's BIOS, BOOT
    // and APPL tabs, the Boot/BIOS information page, and the main window's hardware and
    // information pages.
    SetTabShown(PageControl2, TabBIOS, shown);
    SetTabShown(PageControl2, TabBOOT, shown);
    SetTabShown(PageControl2, TabAPPL, shown);
    SetTabShown(InfoPages, Tab_Info_Boot_Bios, shown);
    SetTabShown(PageControl1, TabSheetHardInfo, shown);
    SetTabShown(PageControl1, TabSheetInfo, shown);
}

void TForm_Principale::ApplyBoardTabs(const ControllerInfo& info)
{
    const HardwareRecord& r = info.Record;
    // Not while a modem call holds the controller: the NAND link needs the COM port.
    if (info.BoardCode == '3' && r.NandType == 3 && r.NandCount != 0 && r.ControllerGeneration == 2 &&
        core_->Link.RemoteSession != 1) {
        TNand_flash->setEnabled(true);
        SetTabShown(PageControl2, TNand_flash, true);
    }
    // Only board '2' with Board2Override 0 loses the board pages and gets the other address label.
    // This method never shows those pages again.
    if (info.BoardCode == '2' && r.Board2Override == 0) {
        ShowBoardPages(false);
        Lbl_mtx_addr->setText("Zentrel addr");
    }
}

void TForm_Principale::ShowHardwareInfo(const ControllerInfo& info)
{
    ShowHardwarePage(info, false);
}

void TForm_Principale::ShowRemoteHardwareInfo(const ControllerInfo& info)
{
    ShowHardwarePage(info, true);
}

void TForm_Principale::ShowHardwarePage(const ControllerInfo& info, bool remote)
{
    const HardwareRecord& r = info.Record;
    // These rows are the ones ClearInfoPages hid.
    for (QWidget* w : std::initializer_list<QWidget*>{mtx_model_Label, mtx_model_Edit, On_Board_Flash_Label,
                                                      On_Board_Flash_Edit, Ext_Flash_Label, Ext_Flash_Edit, Ram_Label,
                                                      Ram_Edit, Booting_Device_Label, Booting_Device_Edit})
        w->show();
    Ram_Edit->setText(Q(RamText(r.RamSize)));
    // Only bit 0 of BootDevice is tested.
    const bool keyFlash = r.BootDevice & 1;
    if (!remote) {
        // Example: bit 0 set, Flash2Size 4, Flash3Size 0 and LayoutFlagA false give false, so both
        // log tabs are disabled. With Flash3Size nonzero they would be enabled.
        const bool logTabs = (!keyFlash && r.Flash2Size != 0) || r.Flash3Size != 0 || info.LayoutFlagA;
        PageControl2->setTabEnabled(PageControl2->indexOf(TabVarPub), logTabs);
        PageControl2->setTabEnabled(PageControl2->indexOf(TabStorici), logTabs);
    }
    Booting_Device_Edit->setText(Q(BootDeviceText(r.BootDevice)));
    On_Board_Flash_Edit->setText(Q(OnBoardFlashText(info.DisplayedOnBoardSize, r.Flash3Size)));
    Ext_Flash_Edit->setText(Q(ExternalFlashText(info.DisplayedExternalSize)));
    // For ControllerType 1, the model code's type replaces the board type that ShowBootInfo set,
    // but only when ModelCodeTypeText returns a value.
    if (info.ControllerType == 1)
        if (const auto type = ModelCodeTypeText(r.ModelCode))
            mtx_type_Edit->setText(Q(*type));
    // A local board always gets its class named. Over the modem, SizeClass 3 or more shows "?".
    const bool named = !remote || r.SizeClass <= 2;
    mtx_model_Edit->setText(named ? Q(SizeClassText(r.SizeClass)) : QString("?"));
}

void TForm_Principale::OfferCompression(bool tick)
{
    CheckCompression->setEnabled(true);
    // A false tick leaves the box as it was, so an earlier tick is never undone here.
    if (tick)
        CheckCompression->setChecked(true);
}

void TForm_Principale::DownloadChoicesChanged()
{
    RadioGroupDWLFiles->Clear();
    for (const std::string& text : core_->Choices.Texts())
        RadioGroupDWLFiles->AddItem(Q(text));
    // The chosen row is reapplied after the items are rebuilt, because clearing the group drops
    // the selection.
    RadioGroupDWLFiles->SetItemIndex(core_->Choices.ChosenRow());
}

} // namespace k32
