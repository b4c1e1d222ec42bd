#pragma once
// The main window: the upload and download pages, the controller information
// pages, the COM port and address controls, the status bar, and the link
// timer that steps the controller link.
#include "link/AreaNames.h"
#include "app/ClockWaits.h"
#include "app/CommandLine.h"
#include "app/FileListBox.h"
#include "app/LinkWaker.h"
#include "app/MainCore.h"
#include "app/MainSettings.h"
#include "app/MainWindowLock.h"
#include "app/RadioGroup.h"
#include "app/UploadNand.h"
#include "app/UploadPreparation.h"
#include "link/InfoDisplay.h"
#include "link/LineOwner.h"
#include "link/LinkHost.h"
#include "nand/NandTab.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/SerialPort.h"
#include "platform/TickClock.h"
#include "remote/RemoteSystemInfo.h"
#include "transfer/TransferEngine.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <atomic>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace k32 {

class NandTabHost;
class OperationWindow;
class TForm_Messaggi;
class TForm_Remoto_Connect;
class TForm_Remoto_KS;
class TForm_Quale_Flash;
class TForm_Richiesta_Psw;

// What the main window is given by the program entry (or by a test).
struct AppServices {
    TickClock* clock = nullptr;
    SerialPortProvider* ports = nullptr;
    MessageService* messages = nullptr;
    BatchHooks* batch = nullptr;
    std::filesystem::path programFolder;     // Kastrel32.cfg, ports/
    std::filesystem::path executableFolder;  // help/, shared libraries
    std::filesystem::path workFolder;        // this run's private working files
    std::vector<std::string> arguments;      // command line without the program name
    bool veltoEdition = false;
    // Ends the program once the main window has closed (leaves the event
    // loop); empty: nothing happens, as in tests.
    std::function<void()> endProgram;
};

class TForm_Principale : public QMainWindow, public LinkView, public DeviceUi, public InfoDisplay {
    Q_OBJECT
public:
    explicit TForm_Principale(const AppServices& services);
    ~TForm_Principale() override;

    // Values that the program entry sets from the command line.
    void ApplyCommandLine(const CommandLineSwitches& s);

    MainCore& Core() { return *core_; }
    // Who holds the line to the controller, and its hand-overs.
    LineOwner& Line() { return line_; }
    TForm_Messaggi* Messages() { return messageWindow_; }
    TForm_Richiesta_Psw* PasswordDialog() { return passwordDialog_; }
    // The log project editor, which the "Logs Editor" item opens.
    void SetLogsEditor(QWidget* editor);
    // The shared windows that the program entry creates after this one.
    void SetSharedWindows(TForm_Quale_Flash* flashChoice, OperationWindow* upload, OperationWindow* download);
    TForm_Quale_Flash* FlashChoice() { return flashChoice_; }
    // The remote connection's windows, which the program entry makes after
    // the operation windows: the connect dialog and the remote link window.
    // From then on the library's events reach the window.
    void SetRemoteWindows(TForm_Remoto_Connect* connect, TForm_Remoto_KS* remote);
    TForm_Remoto_Connect* ConnectDialog() { return connectDialog_; }
    TForm_Remoto_KS* RemoteWindow() { return remoteWindow_; }
    OperationWindow* UploadWindow() { return uploadWindow_; }
    OperationWindow* DownloadWindow() { return downloadWindow_; }
    MainWindowLock& Lock() { return lock_; }
    const MainSettingsValues& Settings() const { return settings_; }
    const SwitchFlagSet& Switches() const { return switches_; }
    bool TelephonyLoaded() const { return telephonyLoaded_; }
    const std::filesystem::path& ProgramFolder() const { return services_.programFolder; }
    // The program ends (a termination signal, or the window closed): the
    // close handling runs once, the window is hidden for good and the
    // program is asked to end.
    void EndProgram();
    // The close handling has run.
    bool Closed() const { return closed_; }
    const QString& HelpFilePath() const { return helpFilePath_; }
    bool ResourceDllBound = false;

    // Handlers.
    void TmrComunicaTimer();
    void TmrResetTimer();
    void Tmr_Dont_RestoreTimer();
    void AddrChange();
    void UpDown2Click();
    void PswdButtonClick();
    void FillDownloadChoices();
    // The Download page: an item of the list chosen, and the Download button.
    void RadioGroupDWLFilesClick();
    void ButtonDWLClick();
    // The log download window for a log item (its log flash, 2 or 3); not
    // set: the log items do nothing.
    std::function<void(int logFlash)> ShowLogDownload;
    void Mnu_HelpClick();
    // "Remote Connection": the connect dialog while no call is up, the
    // hang-up while one is.
    void Mnu_ConnectClick();
    // An event of the telephony library, handled on the window's thread.
    void RemoteStatusEvent(int16_t event, const std::string& text);
    // Ends a call: the remote link stops and lets go of the call's line
    // first, then the library hangs up on the call's thread; the window
    // shows the call ending until the library reports its end.
    void HangUpRemoteCall();
    // The hang-up of a connected call runs: the window shows it ending.
    void CallEnding();
    // What the remote link shows and opens of the window.
    void ShowRemoteHardwareInfo(const ControllerInfo& info);
    void EnableUploadAfterRemoteInfo(const RemoteUploadOffer& offer);
    // The remote link gave the call up: the serial link takes over again
    // once the call has ended.
    void RemoteCallGivenUp();
    // "Logs Editor": the link stops and the editor takes the main window's place.
    void Storici1Click();
    // The editor has closed: the main window comes back and the link restarts.
    void LogsEditorClosed();
    void ShowNumberedMessage(int n, const std::string& detail);
    // An error that reached a handler, shown as the program shows them.
    void ReportException(const std::string& text);

    // Handlers of the Upload page.
    void PageControl1Change();
    void PageControl2Change();
    void PageControl2Enter();
    void QualeDirectoryChange();
    void QualeDriveChange(const QString& root);
    void CheckIUPClick();
    void CheckBLBClick();
    void CheckDEVClick();
    // The folder's graphic-resource archives were listed again.
    void QualeGRTChange();
    void QualeDirectoryMouseMove(const QPoint& pos);
    void QualeIUPMouseMove(const QPoint& pos);
    void QualeBLBMouseMove(const QPoint& pos);
    void QualeDEVMouseMove(const QPoint& pos);
    void UploadButtonClick();

    // The NAND Flash tab (Principale_Nand.cpp): its handlers, and the tab's
    // work without the window.
    NandTab& Nand() { return *nand_; }
    void TimerPolNandTimer();
    void BitBtn1Click();
    void ListNandClick();
    void FileListPcClick();
    void Button_Upload_NandClick();
    void Button_Download_NandClick();
    void Button7Click();
    void BitBtn2Click();
    // The NAND link has closed after the tab was left: the line is free.
    void NandLinkClosed();

    // Upload preparation (also the batch run's): the active tab's choice
    // queued for the upload scheduler.
    UploadPreparation::Result PrepareUpload();
    // The Upload page's controls as the preparation reads them.
    UploadChoice ReadUploadChoice() const;
    UploadTab ActiveUploadTab() const;
    void QueuePublicVariablesUpload();
    void QueueLogProjectUpload();
    // The Boot tab's list has been unlocked with the access code.
    bool BootUnlocked() const { return bootUnlocked_; }
    // The Boot tab's list white and enabled: boot files can be uploaded (the
    // access code, or a batch run).
    void UnlockBootList();

    // LinkView
    void ShowLinkState(const std::string& text) override;
    void ClearStatusPanels() override;
    void StepCommBar() override;
    bool PasswordDialogVisible() const override;
    void ShowPasswordDialog() override;
    void HidePasswordDialog() override;
    void DisableDeviceUi() override;
    void SetUpDownsEnabled(bool enabled) override;
    int AddrEditValue() const override;
    int CommEditValue() const override;
    void SetLinkTimer(bool running) override;
    void LinkDueChanged() override;
    void SetDontRestoreTimer(bool running) override;
    void ResetUploadControls() override;
    bool UploadWindowVisible() const override;
    void AddUploadLine(const std::string& line) override;
    void SetUploadDone() override;
    void TerminateApplication() override;

    // DeviceUi
    void EnableDeviceUi() override;
    bool CompressionTicked() const override;
    void SetCompressionTicked(bool ticked) override;
    void SetCompressionEnabled(bool enabled) override;
    void StartResetTimer() override;

    // InfoDisplay (the information pages and the board's tabs)
    void HideNandTab() override;
    void ClearInfoPages() override;
    void ShowBootInfo(const ControllerInfo& info) override;
    void ShowBiosInfo(const ControllerInfo& info) override;
    void ShowBlbVersion(const std::string& text) override;
    void ShowIupVersion(const std::string& text) override;
    void ApplyBoardTabs(const ControllerInfo& info) override;
    void ShowHardwareInfo(const ControllerInfo& info) override;
    void OfferCompression(bool tick) override;
    void DownloadChoicesChanged() override;

    // Controls, by their names.
    QTabWidget* PageControl1;
    QWidget* TabSheetUPL;
    QWidget* TabSheetDWL;
    QWidget* TabSheetInfo;
    QWidget* TabSheetHardInfo;
    QTabWidget* PageControl2;
    QWidget* TabAPPL;
    QWidget* TabBIOS;
    QWidget* TabBOOT;
    QWidget* TabVarPub;
    QWidget* TabStorici;
    QWidget* TNand_flash;
    QPushButton* UploadButton;
    DirectoryListBox* QualeDirectory;
    DriveComboBox* QualeDrive;
    QLabel* Lbl_IUP;
    QLabel* Lbl_BLB;
    QLabel* Lbl_DEV;
    FileListBox* QualeIUP;
    FileListBox* QualeBLB;
    FileListBox* QualeDEV;
    QCheckBox* CheckIUP;
    QCheckBox* CheckBLB;
    QCheckBox* CheckDEV;
    QCheckBox* CheckGRP;
    QCheckBox* CheckCompression;
    FileListBox* QualeGRT;
    FileListBox* QualeGRP;
    FileListBox* QualeTST;
    FileListBox* QualeKME;
    FileListBox* QualeBIOS;
    QLabel* Lbl_Psw_Boot;
    QLineEdit* Pswd;
    QPushButton* PswdButton;
    FileListBox* QualeBOOT;
    FileListBox* QualeVarPub;
    FileListBox* QualeStorico;
    RadioGroup* RadioGroupDWLFiles;
    QPushButton* ButtonDWL;
    QLabel* Lbl_Ser_Port;
    QSpinBox* Comm;
    QProgressBar* CommBar;
    QLabel* Lbl_mtx_addr;
    QSpinBox* Addr;
    std::vector<QLabel*> StatusPanels;
    QListWidget* UploadFileList;
    QListWidget* IUPFileList;
    QLabel* CurFile;
    QLabel* TrasfPercent;
    QProgressBar* ProgressBar1;
    // Information pages.
    QTabWidget* InfoPages;
    QWidget* Tab_Info_Boot_Bios;
    QWidget* Tab_Info_Application;
    QLineEdit *BootVers_HI, *BootVers_LOW, *BootDate, *BiosVers_HI, *BiosVers_LOW, *BiosDate;
    QLineEdit *BootBanco, *BootDim, *BootBancoLen, *BiosBanco, *BiosDim, *BiosBancoLen;
    QLineEdit *BlbBanco, *BlbDim, *BlbVers, *BlbBancoLen, *IupBanco, *IupDim, *IupVers, *IupBancoLen;
    QLineEdit* mtx_type_Edit;
    QLabel *mtx_model_Label, *On_Board_Flash_Label, *Ext_Flash_Label, *Ram_Label, *Booting_Device_Label;
    QLineEdit *mtx_model_Edit, *On_Board_Flash_Edit, *Ext_Flash_Edit, *Ram_Edit, *Booting_Device_Edit;
    // Menus.
    QAction* Mnu_Restore;
    QAction* Exit1;
    QAction* Storici1;
    QMenu* Mnu_Remoto;
    QAction* Mnu_Connect;
    QAction* Mnu_Help;
    // Timers. The link timer wakes the link when it is due or bytes arrive.
    LinkWaker* TmrComunica = nullptr;
    QTimer* TmrReset;
    QTimer* Tmr_Dont_Restore;
    // The NAND tab's controls, its 100 ms poll and its progress window; the
    // waits of its handlers on the program's clock.
    FileListBox* FileListPc;
    QListWidget* ListNand;
    QLabel* OnBoardLabel;
    QLabel* Labelnandfree;
    QPushButton* Button_Upload_Nand;
    QPushButton* Button_Download_Nand;
    QPushButton* Button7;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    ClockWaits* Waits = nullptr;
    ClockTimer* TimerPolNand = nullptr;
    TUpl_Nand* Upl_Nand = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate();
    void BuildMenus();
    void BuildUploadPage();
    // A tab of the Upload page: a grid whose first column takes the folder
    // list while the tab is active.
    QGridLayout* UploadTabGrid(QWidget* tab, bool captionRow, bool optionsRow);
    // Moves the folder list and the volume box into the active tab.
    void PlaceFolderList();
    void ShowEntryHint(QListWidget* list, const QPoint& pos);
    void SetListEnabled(FileListBox* list, bool enabled);
    void BuildDownloadPage();
    void BuildInfoPages();
    QGridLayout* BuildBottomStrip(QWidget* parent);
    void FormShow();
    void FormClose();
    void SetTabShown(QTabWidget* tabs, QWidget* page, bool shown);
    // Hides or shows the pages a board without a BIOS of its own does not have.
    void ShowBoardPages(bool shown);
    // The hardware page; over the modem the size class 3 has no name and the
    // log tabs stay as they are.
    void ShowHardwarePage(const ControllerInfo& info, bool remote);
    TabFolder* RememberedFolder(QWidget* tab);
    void BuildNandTab();
    void CreateNandTab();
    // The NAND link is closed at once (the program ends).
    void ShutdownNandTab();
    // The pages changed: the NAND tab is left or entered.
    void NandPageChange();
    // What the serial link, the NAND tab's link and a call do when the line
    // changes hands (LineOwner).
    void AttachLineParties();
    // The connect dialog has closed.
    void ConnectDialogClosed();

    AppServices services_;
    std::unique_ptr<MainCore> core_;
    // The serial link holds the line from the start: its first tick opens
    // the port.
    LineOwner line_{LineHolder::SerialLink};
    // Called once the NAND link, letting go of the line, has closed.
    LineOwner::Done nandReleased_;
    // CONNECT was pressed since the dialog was opened: a call may still come.
    bool dialAsked_ = false;
    IniFile ini_;
    MainSettingsValues settings_;
    std::string settingsProblem_;  // why Kastrel32.cfg cannot be written; empty when it can
    SwitchFlagSet switches_;
    CommandLineSwitches commandLine_;
    MainWindowLock lock_;
    TForm_Messaggi* messageWindow_ = nullptr;
    TForm_Richiesta_Psw* passwordDialog_ = nullptr;
    TForm_Quale_Flash* flashChoice_ = nullptr;
    OperationWindow* uploadWindow_ = nullptr;
    OperationWindow* downloadWindow_ = nullptr;
    QWidget* logsEditor_ = nullptr;
    TForm_Remoto_Connect* connectDialog_ = nullptr;
    TForm_Remoto_KS* remoteWindow_ = nullptr;
    bool telephonyLoaded_ = false;
    // A connected call is being hung up: its status lines go to the status
    // bar, and the menu waits for its end.
    bool callEnding_ = false;
    // The serial link starts again when the call's end is reported.
    bool serialLinkAfterCall_ = false;
    QString helpFilePath_;
    bool shownOnce_ = false;
    bool bootUnlocked_ = false;
    bool closed_ = false;
    std::map<QWidget*, QGridLayout*> uploadTabGrids_;
    std::unique_ptr<NandTabHost> nandHost_;
    std::unique_ptr<NandTab> nand_;
    std::atomic<bool> nandPosted_{false};
};

// The caption of the main window.
QString MainCaption(bool veltoEdition);

} // namespace k32
