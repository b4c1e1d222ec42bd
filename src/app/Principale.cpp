/*
 * The program's main window. The constructor builds the menus, the Upload, Download and
 * information pages, the bottom strip and the status bar. It creates MainCore with the window as
 * three of its views, then reads the settings and pushes them into the core and the spin boxes.
 * Widgets and timers forward into core_. The window is disabled through lock_ whenever another
 * window holds the lock. An ordinary close runs closeEvent, then EndProgram, then FormClose once:
 * the links are released, the restore command is sent, the port is closed and the settings are
 * written. TerminateApplication leaves without any of this.
 */
#include "Principale.h"

#include "app/Macchina_Remoto_KS.h"
#include "app/Messaggio.h"
#include "app/Principale_Nand.h"
#include "app/Quale_Flash.h"
#include "app/ReplyBar.h"
#include "app/Richiesta_Psw.h"
#include "app/myTapi.h"
#include "link/LinkCommand.h"
#include "transfer/ImageBuilder.h"
#include "transfer/OperationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

namespace k32 {

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QLineEdit* ReadOnlyEdit(const QString& name, const QString& accessible, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    e->setReadOnly(true);
    return e;
}

} // namespace

// The Velto edition adds its suffix to the fixed release caption.
QString MainCaption(bool veltoEdition)
{
    QString caption = "Kastrel32  -  Rel. 3.37";
    if (veltoEdition)
        caption += " - VELTO only -";
    return caption;
}

// The settings file is Kastrel32.cfg in the program folder. The window is registered with lock_
// before any other window exists, so any later holder disables it.
TForm_Principale::TForm_Principale(const AppServices& services)
    : services_(services), ini_(services.programFolder / "Kastrel32.cfg")
{
    setObjectName("Form_Principale");
    lock_.SetWindow(this);
    resize(892, 611);

    // Menus come first and pages follow in tab order: Upload, Download, System Information,
    // Hardware Information. The bottom strip also creates StatusPanels, which the code below uses.
    BuildMenus();
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setAccessibleName("Pages");
    centralLayout->addWidget(PageControl1, 1);
    setCentralWidget(central);
    BuildUploadPage();
    BuildDownloadPage();
    BuildInfoPages();
    centralLayout->addLayout(BuildBottomStrip(central));
    // Connected only after the pages are added, so adding the first tab does not run
    // PageControl1Change during construction.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    TmrReset = new QTimer(this);
    TmrReset->setObjectName("TmrReset");
    // A 5 s interval. TmrResetTimer stops the timer before acting, so each StartResetTimer yields
    // one reset.
    TmrReset->setInterval(5000);
    connect(TmrReset, &QTimer::timeout, this, &TForm_Principale::TmrResetTimer);
    Tmr_Dont_Restore = new QTimer(this);
    Tmr_Dont_Restore->setObjectName("Tmr_Dont_Restore");
    // A 60 s interval, started at the end of the constructor and controlled later through
    // SetDontRestoreTimer.
    Tmr_Dont_Restore->setInterval(60000);
    connect(Tmr_Dont_Restore, &QTimer::timeout, this, &TForm_Principale::Tmr_Dont_RestoreTimer);

    messageWindow_ = new TForm_Messaggi(lock_);
    // The window is passed three times as three of the core's views; the clock, ports, messages
    // and batch services come from AppServices.
    core_ = std::make_unique<MainCore>(*services_.clock, *services_.ports, *services_.messages, *this, *this, *this,
                                       *services_.batch);
    // The waker drives core_->Link, so it can only be made after the core.
    TmrComunica = new LinkWaker(core_->Link, this);
    TmrComunica->setObjectName("TmrComunica");
    CreateNandTab();
    AttachLineParties();
    passwordDialog_ = new TForm_Richiesta_Psw(lock_, core_->Link.ControllerPassword);
    passwordDialog_->ShowConversionError = [this](const std::string& e) { services_.messages->Exception(e); };
    // Closing the password dialog restarts the link timer and wakes the link at once, so polling
    // resumes without waiting for the next tick.
    passwordDialog_->OnClosed = [this] {
        SetLinkTimer(true);
        core_->Link.Wake();
    };
    passwordDialog_->OnPasswordTaken = [this] { core_->Link.Wake(); };

    // FormCreate parses switches_, which the next line reads, and binds the resource library
    // behind ResourceDllBound, which is used further down.
    FormCreate();
    core_->Choices.DownloadWord = switches_[kSwDownload];

    // The constructor's own steps.
    core_->Link.LinkStartPending = true;
    core_->Link.RestoreRequest = kRestoreNone;
    setWindowTitle(MainCaption(services_.veltoEdition));
    CommBar->setValue(0);
    // The settings are read once the core exists, because the following lines push them into it.
    settings_ = ReadMainSettings(ini_);
    core_->Transport.ConverterSetting = settings_.Converter;
    core_->Download.DownloadFolder = settings_.Dwl;
    Lbl_Psw_Boot->setText(QString("To enable the Boot files type \"%1\" and press Confirm").arg(settings_.BootAccessCode));
    // ReadMainSettings has already replaced a missing folder by the default one, so this box shows
    // only when SetDirectory refuses the folder it was given.
    if (!QualeDirectory->SetDirectory(Q(settings_.Appl.folder)))
        services_.messages->Box("ERROR", "Application Directory not found");
    StatusPanels[0]->setText("OFF LINE");
    for (size_t i = 1; i < StatusPanels.size(); ++i)
        StatusPanels[i]->clear();
    // A settings file that cannot be written is said once, now, not at close.
    settingsProblem_ = ini_.WriteProblem();
    // The problem is kept in settingsProblem_ so that FormClose skips writing a file already known
    // to be unwritable.
    if (!settingsProblem_.empty()) {
        const std::string line = "Settings are not saved: " + settingsProblem_;
        std::fprintf(stderr, "kastrel32: %s\n", line.c_str());
        StatusPanels[1]->setText(Q(line));
    }
    // Until the controller answers, the device controls stay disabled and only the spin boxes
    // work.
    core_->Link.AwaitingFirstReply = 1;
    DisableDeviceUi();
    SetUpDownsEnabled(true);
    core_->Transport.ComPortNumber = settings_.ComPortNumber;
    // Signals are blocked so that loading the saved values does not run UpDown2Click or AddrChange
    // and restart a link that has not started yet.
    Comm->blockSignals(true);
    Comm->setValue(settings_.ComPortNumber);
    Comm->blockSignals(false);
    // The cast cannot lose anything: ReadMainSettings has already limited the address to 0..31.
    core_->Link.ControllerAddress = static_cast<uint8_t>(settings_.ControllerAddress);
    Addr->blockSignals(true);
    Addr->setValue(settings_.ControllerAddress);
    Addr->blockSignals(false);
    core_->Query.ClearDeviceInfo();
    // The telephony library is told which settings file to use, and the remote session flag is
    // cleared; both happen only when the library loaded.
    if (telephonyLoaded_) {
        myTapi::Tapi_SetINIFileName(ini_.Path().string().c_str());
        core_->Link.RemoteSession = 0;
    }
    PageControl1->setCurrentWidget(TabSheetUPL);
    PageControl2->setCurrentWidget(TabAPPL);
    // Graphic resources need their library; without it the box stays off.
    CheckGRP->setText(ResourceDllBound ? " Upload Graphic Resources - file.GRT "
                                       : " Upload Graphic Resources DISABLED - file Respak.dll NOT PRESENT ");
    // The box is ticked when the library is bound, but disabled until EnableDeviceUi finds a
    // graphics-capable controller.
    CheckGRP->setChecked(ResourceDllBound);
    CheckGRP->setEnabled(false);
    // Fills the lists from the Application folder just set.
    QualeDirectoryChange();

    // The timers start last, once the core, the settings and the widgets are all in place.
    SetLinkTimer(true);
    Tmr_Dont_Restore->start();
}

TForm_Principale::~TForm_Principale()
{
    // The NAND link's threads end before anything they report to.
    ShutdownNandTab();
    // The NAND tab's object and window go before the link timer stops and before the dialogs are
    // deleted.
    nand_.reset();
    delete Upl_Nand;
    SetLinkTimer(false);
    // No event of the library may reach a window that is going.
    myTapi::SetStatusEventHandler({});
    delete passwordDialog_;
    delete messageWindow_;
    // The telephony library is unloaded last, after its event handler has been cleared.
    if (telephonyLoaded_)
        myTapi::UnloadTelephonyLibrary();
}

void TForm_Principale::FormCreate()
{
    move(0, 0);
    // The predicate tells the parser which arguments name an existing directory;
    // FillDownloadChoices later reads FolderGiven from the result.
    switches_ = ParseExtraSwitches(services_.arguments, [](const std::string& a) {
        std::error_code ec;
        return std::filesystem::is_directory(a, ec);
    });
    // Only a return of 1 counts as loaded; any other value leaves the remote menu hidden and skips
    // the library calls.
    telephonyLoaded_ = myTapi::LoadTelephonyLibrary(services_.executableFolder) == 1;
    // The graphic-resource library, from the program's own folder only.
    core_->Respak.BindResourceDll(services_.executableFolder);
    ResourceDllBound = core_->Respak.ResourceDllBound();
    // The NAND tab starts hidden and disabled; this file does not show it again.
    SetTabShown(PageControl2, TNand_flash, false);
    TNand_flash->setEnabled(false);
}

// Copies the command-line switches into the link, the transport and the engine. The whole set is
// kept in commandLine_ so that FillDownloadChoices can later read BatchDirectory.
void TForm_Principale::ApplyCommandLine(const CommandLineSwitches& s)
{
    commandLine_ = s;
    core_->Link.BatchStartPending = s.BatchStartPending;
    core_->Link.ControllerPassword = s.ControllerPassword;
    core_->Link.UseDontRestore = s.UseDontRestore;
    core_->Transport.LinkBaudRate = s.LinkBaudRate;
    core_->Engine.Force28800 = s.Force28800;
}

void TForm_Principale::BuildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    Mnu_Restore = file->addAction("&Restore mTX");
    Mnu_Restore->setObjectName("Mnu_Restore");
    // Restore goes straight to the link, with no check here of whether the line is free.
    connect(Mnu_Restore, &QAction::triggered, this, [this] { core_->Link.Mnu_RestoreClick(); });
    Exit1 = file->addAction("&Exit");
    Exit1->setObjectName("Exit1");
    // Exit calls close(), so it takes the closeEvent path and is refused while the lock is held.
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    // Shown once the log project editor is there (SetLogsEditor).
    Storici1 = menuBar()->addAction("Logs Editor");
    Storici1->setObjectName("Storici1");
    Storici1->setVisible(false);
    connect(Storici1, &QAction::triggered, this, &TForm_Principale::Storici1Click);
    // Remote connection through the telephony library: the menu stays hidden
    // until the remote link can take the controller over and give it back.
    Mnu_Remoto = menuBar()->addMenu("Remote Connection");
    Mnu_Remoto->setObjectName("Mnu_Remoto");
    Mnu_Connect = Mnu_Remoto->addAction("Connect");
    Mnu_Connect->setObjectName("Mnu_Connect");
    connect(Mnu_Connect, &QAction::triggered, this, &TForm_Principale::Mnu_ConnectClick);
    // Shown once the library is bound and the remote windows are there.
    Mnu_Remoto->menuAction()->setVisible(false);
    Mnu_Help = menuBar()->addAction("Help");
    Mnu_Help->setObjectName("Mnu_Help");
    Mnu_Help->setVisible(false);
    connect(Mnu_Help, &QAction::triggered, this, &TForm_Principale::Mnu_HelpClick);
}

void TForm_Principale::BuildUploadPage()
{
    // The tabs over the page's whole width, the Upload button centred below
    // them. Inside every tab the same grid: the folder list in the first of
    // four equal columns (it moves into the active tab), the tab's lists
    // beside it at the same height, captions above them, enable boxes and the
    // volume box below.
    TabSheetUPL = new QWidget;
    TabSheetUPL->setObjectName("TabSheetUPL");
    PageControl1->addTab(TabSheetUPL, "Upload");
    auto* page = new QVBoxLayout(TabSheetUPL);
    PageControl2 = new QTabWidget(TabSheetUPL);
    PageControl2->setObjectName("PageControl2");
    PageControl2->setAccessibleName("Upload tabs");
    page->addWidget(PageControl2, 1);
    UploadButton = new QPushButton("Upload", TabSheetUPL);
    UploadButton->setObjectName("UploadButton");
    connect(UploadButton, &QPushButton::clicked, this, &TForm_Principale::UploadButtonClick);
    page->addWidget(UploadButton, 0, Qt::AlignHCenter);

    // The folder list and the drive box are created once under the Upload page, and
    // PlaceFolderList moves them into whichever inner tab is current.
    QualeDirectory = new DirectoryListBox(TabSheetUPL);
    QualeDrive = new DriveComboBox(TabSheetUPL);
    connect(QualeDrive, &DriveComboBox::RootChosen, this, &TForm_Principale::QualeDriveChange);
    connect(QualeDirectory, &DirectoryListBox::DirectoryChanged, this, [this] { QualeDirectoryChange(); });
    connect(QualeDirectory, &HintListWidget::MouseMoved, this, &TForm_Principale::QualeDirectoryMouseMove);

    // Application tab: IUP, BLB/BIN and DEV lists side by side, each with
    // its caption above and its enable box below.
    TabAPPL = new QWidget;
    TabAPPL->setObjectName("TabAPPL");
    PageControl2->addTab(TabAPPL, "Application");
    Lbl_IUP = new QLabel("IUP files", TabAPPL);
    Lbl_IUP->setObjectName("Lbl_IUP");
    Lbl_BLB = new QLabel("BLB/BIN files", TabAPPL);
    Lbl_BLB->setObjectName("Lbl_BLB");
    Lbl_DEV = new QLabel("DEV files", TabAPPL);
    Lbl_DEV->setObjectName("Lbl_DEV");
    // Masks are semicolon-separated patterns, and the IUP list alone starts in multi-selection
    // mode.
    QualeIUP = new FileListBox("QualeIUP", "*_IUP.DWL;*.IUP", "IUP files", TabAPPL);
    QualeIUP->setSelectionMode(QAbstractItemView::MultiSelection);
    QualeBLB = new FileListBox("QualeBLB", "*.BIN;*.BLB;*_BLK.DWL", "BLB/BIN files", TabAPPL);
    QualeDEV = new FileListBox("QualeDEV", "*.DEV;*_DEV.DWL;*_MTXFAT.DWL", "DEV files", TabAPPL);
    // The DEV list starts greyed, to match its unticked box.
    QualeDEV->SetGreyed(true);
    connect(QualeIUP, &HintListWidget::MouseMoved, this, &TForm_Principale::QualeIUPMouseMove);
    connect(QualeBLB, &HintListWidget::MouseMoved, this, &TForm_Principale::QualeBLBMouseMove);
    connect(QualeDEV, &HintListWidget::MouseMoved, this, &TForm_Principale::QualeDEVMouseMove);
    CheckIUP = new QCheckBox("enable", TabAPPL);
    CheckIUP->setObjectName("CheckIUP");
    CheckIUP->setAccessibleName("enable IUP files");
    CheckIUP->setChecked(true);
    CheckBLB = new QCheckBox("enable", TabAPPL);
    CheckBLB->setObjectName("CheckBLB");
    CheckBLB->setAccessibleName("enable BLB/BIN files");
    CheckBLB->setChecked(true);
    CheckDEV = new QCheckBox("enable", TabAPPL);
    CheckDEV->setObjectName("CheckDEV");
    CheckDEV->setAccessibleName("enable DEV files");
    CheckDEV->setChecked(false);
    // Ticked by the program too (the batch run): the lists follow the boxes
    // whoever ticks them.
    connect(CheckIUP, &QCheckBox::toggled, this, &TForm_Principale::CheckIUPClick);
    connect(CheckBLB, &QCheckBox::toggled, this, &TForm_Principale::CheckBLBClick);
    connect(CheckDEV, &QCheckBox::toggled, this, &TForm_Principale::CheckDEVClick);
    CheckGRP = new QCheckBox(TabAPPL);
    CheckGRP->setObjectName("CheckGRP");
    CheckCompression = new QCheckBox("Compression", TabAPPL);
    CheckCompression->setObjectName("CheckCompression");
    CheckCompression->setEnabled(false);
    // The Application grid has no empty holders, because its labels and boxes already fill rows 0
    // and 3.
    QGridLayout* appl = UploadTabGrid(TabAPPL, false, false);
    int col = 1;
    // The three lists take columns 1 to 3: label in row 0, list in row 1, box in row 2. Column 0
    // is kept for the folder list and the drive box.
    for (auto [label, list, box] : {std::tuple{Lbl_IUP, QualeIUP, CheckIUP}, {Lbl_BLB, QualeBLB, CheckBLB},
                                    {Lbl_DEV, QualeDEV, CheckDEV}}) {
        label->setBuddy(list);
        appl->addWidget(label, 0, col, Qt::AlignHCenter | Qt::AlignBottom);
        appl->addWidget(list, 1, col);
        appl->addWidget(box, 2, col, Qt::AlignLeft | Qt::AlignTop);
        ++col;
    }
    // The graphics box spans columns 1 to 3 in row 3, and the compression box sits under the drive
    // box in column 0.
    appl->addWidget(CheckGRP, 3, 1, 1, 3, Qt::AlignLeft | Qt::AlignTop);
    appl->addWidget(CheckCompression, 3, 0, Qt::AlignLeft | Qt::AlignTop);
    // Lists of the file-table image's extra files; never shown.
    QualeGRT = new FileListBox("QualeGRT", "*.GRT", "Graphic resource archives", TabAPPL);
    QualeGRP = new FileListBox("QualeGRP", "*.GRP", "Graphic resource files", TabAPPL);
    QualeTST = new FileListBox("QualeTST", "*.TST", "Test files", TabAPPL);
    QualeKME = new FileListBox("QualeKME", "*.kme", "Key map files", TabAPPL);
    for (FileListBox* hidden : {QualeGRT, QualeGRP, QualeTST, QualeKME})
        hidden->hide();

    // The other tabs: one list twice the folder list's width, and the last
    // column empty but for the Boot tab's prompt.
    auto singleListTab = [this](QWidget*& tab, const char* name, const QString& caption, FileListBox*& list,
                                const char* listName, const QString& mask, const QString& accessible) {
        tab = new QWidget;
        tab->setObjectName(name);
        PageControl2->addTab(tab, caption);
        list = new FileListBox(listName, mask, accessible, tab);
        QGridLayout* grid = UploadTabGrid(tab, true, true);
        grid->addWidget(list, 1, 1, 1, 2);
        return grid;
    };
    // An empty column still keeps its share and its spacing.
    auto emptyLastColumn = [](QGridLayout* grid) {
        auto* w = new QWidget(grid->parentWidget());
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        grid->addWidget(w, 1, 3);
    };
    emptyLastColumn(
        singleListTab(TabBIOS, "TabBIOS", "Bios", QualeBIOS, "QualeBIOS", "bios*.BIN;*_BIOS.DWL;*.os", "BIOS files"));
    QGridLayout* boot =
        singleListTab(TabBOOT, "TabBOOT", "Boot", QualeBOOT, "QualeBOOT", "boot*.BIN;*_BOOT.DWL;*.one", "Boot files");
    // The Boot list starts greyed and disabled; this file only ever greys and disables it again.
    QualeBOOT->SetGreyed(true);
    QualeBOOT->setEnabled(false);
    Lbl_Psw_Boot = new QLabel(TabBOOT);
    Lbl_Psw_Boot->setObjectName("Lbl_Psw_Boot");
    Lbl_Psw_Boot->setWordWrap(true);
    Pswd = new QLineEdit(TabBOOT);
    Pswd->setObjectName("Pswd");
    Pswd->setAccessibleName("Boot access code");
    Lbl_Psw_Boot->setBuddy(Pswd);
    PswdButton = new QPushButton("Confirm", TabBOOT);
    PswdButton->setObjectName("PswdButton");
    connect(PswdButton, &QPushButton::clicked, this, &TForm_Principale::PswdButtonClick);
    // Pressing Enter in the field has the same effect as pressing Confirm.
    connect(Pswd, &QLineEdit::returnPressed, this, &TForm_Principale::PswdButtonClick);
    // The access-code prompt beside the list, from half its height down.
    auto* prompt = new QWidget(TabBOOT);
    prompt->setObjectName("BootPrompt");
    auto* halves = new QVBoxLayout(prompt);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);
    // A stretch of 1 above and a factor of 1 on the lower layout split the height in half, so the
    // prompt starts at mid-height.
    halves->addStretch(1);
    auto* lower = new QVBoxLayout;
    lower->setSpacing(2);
    lower->addWidget(Lbl_Psw_Boot);
    lower->addWidget(Pswd);
    lower->addWidget(PswdButton, 0, Qt::AlignLeft);
    lower->addStretch(1);
    halves->addLayout(lower, 1);
    boot->addWidget(prompt, 1, 3);
    emptyLastColumn(singleListTab(TabVarPub, "TabVarPub", "Public Variables", QualeVarPub, "QualeVarPub", "*.PVT",
                                  "Public variables files"));
    emptyLastColumn(singleListTab(TabStorici, "TabStorici", "Log Project", QualeStorico, "QualeStorico",
                                  "*.LCT;*.st2", "Log project files"));
    TNand_flash = new QWidget;
    TNand_flash->setObjectName("TNand_flash");
    PageControl2->addTab(TNand_flash, "NAND Flash");
    BuildNandTab();
    // Every tab's rows as high as the Application tab's, so that the lists
    // of all tabs stand level with the folder list.
    const int captionHeight = Lbl_IUP->sizeHint().height();
    const int boxesHeight = std::max(QualeDrive->sizeHint().height(), CheckIUP->sizeHint().height());
    const int optionsHeight = std::max(CheckGRP->sizeHint().height(), CheckCompression->sizeHint().height());
    for (auto [tab, grid] : uploadTabGrids_) {
        grid->setRowMinimumHeight(0, captionHeight);
        grid->setRowMinimumHeight(2, boxesHeight);
        grid->setRowMinimumHeight(3, optionsHeight);
    }
    // Puts the folder list into the current tab's grid, which is the Application tab at this
    // point.
    PlaceFolderList();
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { PageControl2Change(); });
    // PageControl2Enter runs only when focus moves into the tab widget from outside it, not when
    // focus moves between its own children.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        if (to && PageControl2->isAncestorOf(to) && !(from && PageControl2->isAncestorOf(from)))
            PageControl2Enter();
    });

    // Parts of the upload queue and its progress that are never shown.
    UploadFileList = new QListWidget(TabSheetUPL);
    UploadFileList->setObjectName("UploadFileList");
    UploadFileList->hide();
    IUPFileList = new QListWidget(TabSheetUPL);
    IUPFileList->setObjectName("IUPFileList");
    IUPFileList->hide();
    CurFile = new QLabel(TabSheetUPL);
    CurFile->setObjectName("CurFile");
    CurFile->hide();
    TrasfPercent = new QLabel(TabSheetUPL);
    TrasfPercent->setObjectName("TrasfPercent");
    TrasfPercent->hide();
    ProgressBar1 = new QProgressBar(TabSheetUPL);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->hide();
}

// Four columns of equal stretch, and only row 1, the lists, grows vertically. The grid is
// registered under its tab, so PlaceFolderList and the row-height loop can find it.
QGridLayout* TForm_Principale::UploadTabGrid(QWidget* tab, bool captionRow, bool optionsRow)
{
    auto* grid = new QGridLayout(tab);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);
    grid->setRowStretch(1, 1);
    // Rows without content of their own still take their height: an empty
    // widget holds each.
    auto holder = [tab] {
        auto* w = new QWidget(tab);
        w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        return w;
    };
    // Example: the Bios tab passes true, true, so rows 0 and 3 each get a fixed-height holder in
    // column 0; the Application tab passes false, false and gets neither.
    if (captionRow)
        grid->addWidget(holder(), 0, 0);
    if (optionsRow)
        grid->addWidget(holder(), 3, 0);
    uploadTabGrids_[tab] = grid;
    return grid;
}

void TForm_Principale::PlaceFolderList()
{
    const auto it = uploadTabGrids_.find(PageControl2->currentWidget());
    // When the current tab has no registered grid, the folder list and the drive box stay where
    // they are.
    if (it == uploadTabGrids_.end())
        return;
    QGridLayout* grid = it->second;
    // Each widget is first taken out of the layout that still lists it, so the old grid keeps no
    // item for it once it moves into this one.
    for (QWidget* w : std::initializer_list<QWidget*>{QualeDirectory, QualeDrive})
        if (QWidget* parent = w->parentWidget(); parent && parent->layout() && parent->layout() != grid)
            parent->layout()->removeWidget(w);
    grid->addWidget(QualeDirectory, 1, 0);
    grid->addWidget(QualeDrive, 2, 0, Qt::AlignTop);
    QualeDirectory->show();
    QualeDrive->show();
}

void TForm_Principale::BuildDownloadPage()
{
    TabSheetDWL = new QWidget;
    TabSheetDWL->setObjectName("TabSheetDWL");
    PageControl1->addTab(TabSheetDWL, "Download");
    auto* l = new QVBoxLayout(TabSheetDWL);
    RadioGroupDWLFiles = new RadioGroup("RadioGroupDWLFiles", "Download area", TabSheetDWL);
    RadioGroupDWLFiles->setAccessibleName("Download areas");
    // The core's choice is updated before the window's handler reads it back.
    connect(RadioGroupDWLFiles, &RadioGroup::Clicked, this, [this](int row) {
        core_->Choices.Choose(row);
        RadioGroupDWLFilesClick();
    });
    ButtonDWL = new QPushButton("Download", TabSheetDWL);
    ButtonDWL->setObjectName("ButtonDWL");
    ButtonDWL->setEnabled(false);
    connect(ButtonDWL, &QPushButton::clicked, this, &TForm_Principale::ButtonDWLClick);
    l->addWidget(RadioGroupDWLFiles, 1);
    l->addWidget(ButtonDWL, 0, Qt::AlignHCenter);
}

void TForm_Principale::RadioGroupDWLFilesClick()
{
    const int row = RadioGroupDWLFiles->ItemIndex();
    // No selected row gives empty text. Whatever ChooseItem returns decides whether Download can
    // be pressed.
    const std::string text = row >= 0 ? RadioGroupDWLFiles->Item(row).toStdString() : std::string();
    ButtonDWL->setEnabled(core_->Download.ChooseItem(text));
}

// Clears the problem panel. A log area goes to the log download window through ShowLogDownload,
// and nothing happens when that callback is not set.
void TForm_Principale::ButtonDWLClick()
{
    StatusPanels[1]->clear();
    const DownloadAreaChoice& choice = core_->Download.Choice();
    if (!choice.DownloadLog) {
        core_->Download.StartAreaDownload();
        return;
    }
    if (ShowLogDownload)
        ShowLogDownload(choice.LogFlash);
}

void TForm_Principale::BuildInfoPages()
{
    TabSheetInfo = new QWidget;
    TabSheetInfo->setObjectName("TabSheetInfo");
    PageControl1->addTab(TabSheetInfo, "System Information");
    auto* infoLayout = new QVBoxLayout(TabSheetInfo);
    InfoPages = new QTabWidget(TabSheetInfo);
    InfoPages->setObjectName("InfoPages");
    infoLayout->addWidget(InfoPages);

    Tab_Info_Boot_Bios = new QWidget;
    Tab_Info_Boot_Bios->setObjectName("Tab_Info_Boot_Bios");
    InfoPages->addTab(Tab_Info_Boot_Bios, "Boot - Bios");
    auto* bb = new QGridLayout(Tab_Info_Boot_Bios);
    BootVers_HI = ReadOnlyEdit("BootVers_HI", "Boot version major", Tab_Info_Boot_Bios);
    BootVers_LOW = ReadOnlyEdit("BootVers_LOW", "Boot version minor", Tab_Info_Boot_Bios);
    BootDate = ReadOnlyEdit("BootDate", "Boot date", Tab_Info_Boot_Bios);
    BiosVers_HI = ReadOnlyEdit("BiosVers_HI", "Bios version major", Tab_Info_Boot_Bios);
    BiosVers_LOW = ReadOnlyEdit("BiosVers_LOW", "Bios version minor", Tab_Info_Boot_Bios);
    BiosDate = ReadOnlyEdit("BiosDate", "Bios date", Tab_Info_Boot_Bios);
    BootBanco = ReadOnlyEdit("BootBanco", "Boot bank", Tab_Info_Boot_Bios);
    BootDim = ReadOnlyEdit("BootDim", "Boot size", Tab_Info_Boot_Bios);
    BootBancoLen = ReadOnlyEdit("BootBancoLen", "Boot bank length", Tab_Info_Boot_Bios);
    BiosBanco = ReadOnlyEdit("BiosBanco", "Bios bank", Tab_Info_Boot_Bios);
    BiosDim = ReadOnlyEdit("BiosDim", "Bios size", Tab_Info_Boot_Bios);
    BiosBancoLen = ReadOnlyEdit("BiosBancoLen", "Bios bank length", Tab_Info_Boot_Bios);
    bb->addWidget(new QLabel("Boot", Tab_Info_Boot_Bios), 0, 1);
    bb->addWidget(new QLabel("Bios", Tab_Info_Boot_Bios), 0, 2);
    // Each row gives a caption and the boot and BIOS edits shown beside it; the caption's buddy is
    // the boot edit.
    const std::pair<const char*, std::pair<QLineEdit*, QLineEdit*>> rows[] = {
        {"Version", {BootVers_HI, BiosVers_HI}},
        {"Release", {BootVers_LOW, BiosVers_LOW}},
        {"Date", {BootDate, BiosDate}},
    };
    int r = 1;
    for (const auto& [text, edits] : rows) {
        auto* label = new QLabel(text, Tab_Info_Boot_Bios);
        label->setBuddy(edits.first);
        bb->addWidget(label, r, 0);
        bb->addWidget(edits.first, r, 1);
        bb->addWidget(edits.second, r, 2);
        ++r;
    }
    // Bank details of the boot and BIOS areas: kept, not shown.
    for (QLineEdit* e : {BootBanco, BootDim, BootBancoLen, BiosBanco, BiosDim, BiosBancoLen})
        e->hide();
    // The stretch row below the last line keeps the rows at the top of the page.
    bb->setRowStretch(r, 1);

    // The application sheet holds the BLB and application versions; its tab is hidden.
    Tab_Info_Application = new QWidget;
    Tab_Info_Application->setObjectName("Tab_Info_Application");
    InfoPages->addTab(Tab_Info_Application, "Application");
    auto* ap = new QFormLayout(Tab_Info_Application);
    BlbBanco = ReadOnlyEdit("BlbBanco", "BLB bank", Tab_Info_Application);
    BlbDim = ReadOnlyEdit("BlbDim", "BLB size", Tab_Info_Application);
    BlbVers = ReadOnlyEdit("BlbVers", "BLB version", Tab_Info_Application);
    BlbBancoLen = ReadOnlyEdit("BlbBancoLen", "BLB bank length", Tab_Info_Application);
    IupBanco = ReadOnlyEdit("IupBanco", "Application bank", Tab_Info_Application);
    IupDim = ReadOnlyEdit("IupDim", "Application size", Tab_Info_Application);
    IupVers = ReadOnlyEdit("IupVers", "Application version", Tab_Info_Application);
    IupBancoLen = ReadOnlyEdit("IupBancoLen", "Application bank length", Tab_Info_Application);
    ap->addRow("BLB version", BlbVers);
    ap->addRow("Application version", IupVers);
    // The application sheet is added but its tab is hidden, so the version edits stay filled yet
    // unseen.
    SetTabShown(InfoPages, Tab_Info_Application, false);

    TabSheetHardInfo = new QWidget;
    TabSheetHardInfo->setObjectName("TabSheetHardInfo");
    PageControl1->addTab(TabSheetHardInfo, "Hardware Information");
    auto* hw = new QFormLayout(TabSheetHardInfo);
    mtx_type_Edit = ReadOnlyEdit("mtx_type_Edit", "mTX Type", TabSheetHardInfo);
    hw->addRow("mTX Type", mtx_type_Edit);
    // Each hardware row gets a label and a read-only edit added to the form, and both start
    // hidden.
    auto hwRow = [&](QLabel*& label, const char* labelName, const QString& text, QLineEdit*& edit,
                     const char* editName) {
        label = new QLabel(text, TabSheetHardInfo);
        label->setObjectName(labelName);
        edit = ReadOnlyEdit(editName, text, TabSheetHardInfo);
        label->setBuddy(edit);
        hw->addRow(label, edit);
        label->hide();
        edit->hide();
    };
    hwRow(mtx_model_Label, "mtx_model_Label", "Model", mtx_model_Edit, "mtx_model_Edit");
    hwRow(On_Board_Flash_Label, "On_Board_Flash_Label", "On board Flash Memory", On_Board_Flash_Edit,
          "On_Board_Flash_Edit");
    hwRow(Ext_Flash_Label, "Ext_Flash_Label", "External Flash Memory", Ext_Flash_Edit, "Ext_Flash_Edit");
    hwRow(Ram_Label, "Ram_Label", "Ram", Ram_Edit, "Ram_Edit");
    hwRow(Booting_Device_Label, "Booting_Device_Label", "Booting Device", Booting_Device_Edit,
          "Booting_Device_Edit");
}

QGridLayout* TForm_Principale::BuildBottomStrip(QWidget* parent)
{
    // The bar centred under the pages, the COM port number on its left and
    // the controller address on its right, each group at a fixed distance
    // from the bar: two side columns of equal share around a bar of fixed
    // width.
    auto* strip = new QGridLayout;
    strip->setHorizontalSpacing(0);
    Lbl_Ser_Port = new QLabel("Serial Port", parent);
    Lbl_Ser_Port->setObjectName("Lbl_Ser_Port");
    Comm = new QSpinBox(parent);
    Comm->setObjectName("Comm");
    Comm->setAccessibleName("COM port number");
    // The range 1..20 matches the check in ReadMainSettings.
    Comm->setRange(1, 20);
    Comm->setValue(1);
    QFont bold = Comm->font();
    bold.setBold(true);
    Comm->setFont(bold);
    // The spin box's text field is read-only, so the value changes only through the arrows and
    // setValue.
    Comm->findChild<QLineEdit*>()->setReadOnly(true);
    Lbl_Ser_Port->setBuddy(Comm);
    CommBar = new ReplyBar(parent);
    CommBar->setObjectName("CommBar");
    CommBar->setAccessibleName("Controller replies");
    CommBar->setRange(0, 100);
    CommBar->setTextVisible(false);
    // The bar's fixed width, between the two stretched side columns, is what keeps it centred.
    CommBar->setFixedWidth(200);
    // The plain style: a sunken frame and a solid fill, the bar's look
    // since it was first drawn.
    if (QStyle* plain = QStyleFactory::create("Windows")) {
        // If the style cannot be created, the bar keeps the application's style.
        plain->setParent(CommBar);
        CommBar->setStyle(plain);
    }
    Lbl_mtx_addr = new QLabel("mTX address", parent);
    Lbl_mtx_addr->setObjectName("Lbl_mtx_addr");
    Addr = new QSpinBox(parent);
    Addr->setObjectName("Addr");
    Addr->setAccessibleName("Controller address");
    Addr->setRange(0, 31);
    Addr->setValue(0);
    Addr->setFont(bold);
    Addr->findChild<QLineEdit*>()->setReadOnly(true);
    Lbl_mtx_addr->setBuddy(Addr);
    // Connected after the initial setValue calls, so building the strip starts no link.
    connect(Comm, &QSpinBox::valueChanged, this, [this] { UpDown2Click(); });
    connect(Addr, &QSpinBox::valueChanged, this, [this] { AddrChange(); });

    auto* port = new QHBoxLayout;
    port->setSpacing(0);
    port->addStretch(1);
    port->addWidget(Lbl_Ser_Port);
    port->addSpacing(10);
    port->addWidget(Comm);
    port->addSpacing(30);
    auto* address = new QHBoxLayout;
    address->setSpacing(0);
    address->addSpacing(30);
    address->addWidget(Lbl_mtx_addr);
    address->addSpacing(10);
    address->addWidget(Addr);
    address->addStretch(1);
    strip->addLayout(port, 0, 0);
    strip->addWidget(CommBar, 0, 1);
    strip->addLayout(address, 0, 2);
    strip->setColumnStretch(0, 1);
    strip->setColumnStretch(2, 1);

    // Four panels, and only index 1 stretches. Index 0 shows the link state, index 1 problems, and
    // indices 2 and 3 are the retry panels that ClearStatusPanels empties.
    const int widths[] = {50, 500, 65, 20};
    const char* names[] = {"Panel_Line", "Panel_Problem", "Panel_Retries", "Panel_RetryCount"};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(names[i]);
        panel->setMinimumWidth(widths[i]);
        statusBar()->addWidget(panel, i == 1 ? 1 : 0);
        StatusPanels.push_back(panel);
    }
    statusBar()->setObjectName("StatusBar1");
    return strip;
}

// Does nothing when the page is not one of the widget's tabs.
void TForm_Principale::SetTabShown(QTabWidget* tabs, QWidget* page, bool shown)
{
    const int i = tabs->indexOf(page);
    if (i >= 0)
        tabs->setTabVisible(i, shown);
}

// FormShow runs on the first show only; later shows, such as after the logs editor, do not run it
// again.
void TForm_Principale::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!shownOnce_) {
        shownOnce_ = true;
        FormShow();
    }
}

// Shrinks the window from the constructor's 892×611 and shows both log tabs, which EnableDeviceUi
// can hide again.
void TForm_Principale::FormShow()
{
    resize(705, 510);
    PageControl1->setVisible(true);
    SetTabShown(PageControl2, TabVarPub, true);
    SetTabShown(PageControl2, TabStorici, true);
    Mnu_Connect->setText("Connect");
    // The remote menu appears only when the library loaded and both remote windows have been set.
    Mnu_Remoto->menuAction()->setVisible(telephonyLoaded_ && remoteWindow_ && connectDialog_);
    const std::filesystem::path help = services_.executableFolder / "help";
    helpFilePath_ = QString::fromStdString((help / "Kastrel32 Help.htm").string());
    if (!QFileInfo::exists(helpFilePath_))
        helpFilePath_ = QString::fromStdString((help / "kastrel" / "Kastrel32 Help.htm").string());
    Mnu_Help->setVisible(QFileInfo::exists(helpFilePath_));
    FillDownloadChoices();
    if (messageWindow_->isVisible())
        messageWindow_->raise();
}

void TForm_Principale::FillDownloadChoices()
{
    core_->Choices.Fill();
    DownloadChoicesChanged();
    // With a folder switch and a batch directory, the window jumps to the Application tab, loads
    // that folder and reloads the lists.
    if (switches_.FolderGiven && !commandLine_.BatchDirectory.empty()) {
        PageControl1->setCurrentWidget(TabSheetUPL);
        PageControl2->setCurrentWidget(TabAPPL);
        QualeDirectory->SetDirectory(Q(commandLine_.BatchDirectory));
        QualeDirectoryChange();
    }
}

void TForm_Principale::closeEvent(QCloseEvent* e)
{
    // A window that the program holds disabled cannot be closed (close box,
    // Alt+F4): the window that holds it is the way on.
    if (lock_.Held()) {
        e->ignore();
        return;
    }
    // EndProgram runs before Qt's own close handling.
    EndProgram();
    QMainWindow::closeEvent(e);
}

void TForm_Principale::EndProgram()
{
    // closed_ makes a second call do nothing. FormClose runs before closed_ is set.
    if (closed_)
        return;
    FormClose();
    closed_ = true;
    // After this, HideWindow of an operation window does not show this window again.
    lock_.SetWindowClosed();
    hide();
    // The program ends with its main window, whatever other window is up.
    if (services_.endProgram)
        services_.endProgram();
}

void TForm_Principale::FormClose()
{
    // Every link lets go at once, the NAND link first: it holds the port
    // while its tab is open (or while it still lets go of it).
    line_.Shutdown();
    SetLinkTimer(false);
    // The remote window's link is asked when it exists; otherwise RemoteSession equal to 1 means a
    // call is up.
    const bool callUp = remoteWindow_ ? remoteWindow_->Link().CallUp() : core_->Link.RemoteSession == 1;
    if (telephonyLoaded_ && callUp)
        HangUpRemoteCall();
    core_->Transport.WriteShortRequestBlocking(0, cmd::Restore);
    core_->Transport.CloseSerialPort();
    // The port and address saved are whatever the spin boxes show at close.
    settings_.ComPortNumber = Comm->value();
    settings_.ControllerAddress = Addr->value();
    settings_.Dwl = core_->Download.DownloadFolder;
    // A disk that has filled since the start: the old file stays, and the
    // loss is said (the status bar goes with the window).
    std::string reason;
    // Skipped when the file was already found unwritable at start-up, since that was reported
    // then.
    if (settingsProblem_.empty() && !WriteMainSettings(ini_, settings_, &reason))
        std::fprintf(stderr, "kastrel32: Settings are not saved: %s: %s\n", ini_.Path().c_str(), reason.c_str());
    messageWindow_->hide();
    passwordDialog_->hide();
    Upl_Nand->hide();
}

void TForm_Principale::TmrComunicaTimer()
{
    core_->Link.TmrComunicaTimer();
}

void TForm_Principale::TmrResetTimer()
{
    // The timer is stopped first, so that each StartResetTimer call produces one reset.
    TmrReset->stop();
    core_->Link.ResetAfterTransfer();
}

void TForm_Principale::Tmr_Dont_RestoreTimer()
{
    core_->Link.Tmr_Dont_RestoreTimer();
}

void TForm_Principale::AddrChange()
{
    // Only the serial link's own port is opened again: while another link
    // holds the line, the serial link takes the new address when it takes
    // the line back.
    if (!core_->Link.LinkStartPending && line_.Holds(LineHolder::SerialLink))
        core_->Link.ReopenLink();
}

void TForm_Principale::UpDown2Click()
{
    // Only while the serial link holds the line is it stopped and started again on the new port;
    // otherwise the change is not acted on here.
    if (!line_.Holds(LineHolder::SerialLink))
        return;
    core_->Link.StopLink();
    core_->Link.StartLink();
}

void TForm_Principale::SetLogsEditor(QWidget* editor)
{
    logsEditor_ = editor;
    // A null editor hides the menu entry again.
    Storici1->setVisible(editor != nullptr);
}

void TForm_Principale::Storici1Click()
{
    if (!logsEditor_)
        return;
    // No link on the line while the editor is up: the editor comes up once
    // the serial link, or the NAND tab's link, has let go of it.
    line_.HandTo(LineHolder::None, [this] {
        // The hand-over may complete later, so a window closed in the meantime neither shows the
        // editor nor hides itself.
        if (closed_)
            return;
        logsEditor_->show();
        hide();
    });
    // The NAND tab does not stay open under the editor: the main window
    // comes back on the Application tab, with the serial link.
    if (PageControl2->currentWidget() == TNand_flash)
        PageControl2->setCurrentWidget(TabAPPL);
}

void TForm_Principale::LogsEditorClosed()
{
    // After close, the window is neither shown nor given the line.
    if (closed_)
        return;
    show();
    line_.HandTo(LineHolder::SerialLink);
}

void TForm_Principale::Mnu_HelpClick()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpFilePath_));
}

void TForm_Principale::ReportException(const std::string& text)
{
    services_.messages->Exception(text);
}

void TForm_Principale::ShowNumberedMessage(int n, const std::string& detail)
{
    messageWindow_->Mostra_Messaggio(n, Q(detail));
}

// --- LinkView ---

void TForm_Principale::ShowLinkState(const std::string& text)
{
    StatusPanels[0]->setText(Q(text));
}

void TForm_Principale::ClearStatusPanels()
{
    // Every good reply empties them: an empty panel is left alone, so that
    // the status bar is not laid out and painted again for nothing.
    for (QLabel* panel : {StatusPanels[2], StatusPanels[3]})
        if (!panel->text().isEmpty())
            panel->clear();
}

// Example: in the range 0..100, a value of 100 becomes 0, and any value below 100 becomes 100.
void TForm_Principale::StepCommBar()
{
    // Flips between empty and full while the controller answers.
    CommBar->setValue(CommBar->value() >= CommBar->maximum() ? CommBar->minimum() : CommBar->maximum());
}

bool TForm_Principale::PasswordDialogVisible() const
{
    return passwordDialog_->isVisible();
}

void TForm_Principale::ShowPasswordDialog()
{
    passwordDialog_->ShowDialog();
}

void TForm_Principale::HidePasswordDialog()
{
    passwordDialog_->HideDialog();
}

void TForm_Principale::DisableDeviceUi()
{
    // The IUP list is cleared and greyed only if it is not already greyed, so an already-disabled
    // list keeps its selection.
    if (!QualeIUP->Greyed()) {
        QualeIUP->clearSelection();
        QualeIUP->setCurrentRow(-1);
        QualeIUP->SetGreyed(true);
        QualeIUP->setEnabled(false);
    }
    // The box is disabled whatever the list's state: ticking it during a
    // transfer must not bring the list back.
    CheckIUP->setEnabled(false);
    for (FileListBox* l : {QualeBLB, QualeDEV}) {
        l->setCurrentRow(-1);
        l->SetGreyed(true);
        l->setEnabled(false);
    }
    CheckBLB->setEnabled(false);
    CheckDEV->setEnabled(false);
    CheckCompression->setEnabled(false);
    CheckGRP->setEnabled(false);
    for (FileListBox* l : {QualeBIOS, QualeBOOT, QualeVarPub, QualeStorico}) {
        l->setCurrentRow(-1);
        l->SetGreyed(true);
        l->setEnabled(false);
    }
    QPalette p = Pswd->palette();
    p.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    Pswd->setPalette(p);
    Pswd->clear();
    Pswd->setEnabled(false);
    PswdButton->setEnabled(false);
    // The boot access must be entered again after every disable.
    bootUnlocked_ = false;
    UploadButton->setEnabled(false);
    RadioGroupDWLFiles->setEnabled(false);
}

void TForm_Principale::EnableDeviceUi()
{
    const ControllerInfo& info = core_->Info;
    // Every list and its box are enabled, but a list is ungreyed only when its box is ticked.
    for (auto [list, box] : {std::pair{QualeIUP, CheckIUP}, {QualeBLB, CheckBLB}, {QualeDEV, CheckDEV}}) {
        list->setEnabled(true);
        box->setEnabled(true);
        if (box->isChecked())
            list->SetGreyed(false);
    }
    // The graphics box works only when the library is bound and the controller can show graphics.
    // It is then ticked when the hidden GRT list has any file.
    if (ResourceDllBound && info.GraphicsCapable) {
        CheckGRP->setEnabled(true);
        CheckGRP->setChecked(QualeGRT->count() > 0);
    }
    QualeBIOS->setEnabled(true);
    QualeBIOS->SetGreyed(false);
    Pswd->setPalette(QPalette());
    Pswd->setEnabled(true);
    Pswd->clear();
    PswdButton->setEnabled(true);
    // Example: Flash2Size 0, Flash3Size 0 and no LayoutFlagA leave both log tabs hidden and their
    // lists disabled.
    const bool logMemory = info.Record.Flash2Size != 0 || info.Record.Flash3Size != 0 || info.LayoutFlagA;
    for (FileListBox* l : {QualeVarPub, QualeStorico}) {
        l->setEnabled(logMemory);
        if (logMemory)
            l->SetGreyed(false);
    }
    SetTabShown(PageControl2, TabVarPub, logMemory);
    SetTabShown(PageControl2, TabStorici, logMemory);
    UploadButton->setEnabled(true);
    RadioGroupDWLFiles->setEnabled(true);
    SetUpDownsEnabled(true);
    ShowBoardPages(true);
    Lbl_mtx_addr->setText("mTX address");
    // Example: board code '2' with Board2Override 0 on generation 3 hides the Bios and Boot tabs
    // and the board pages, and relabels the address "Zentrel addr".
    const bool zentrel = info.BoardCode == '2' && info.Record.Board2Override == 0;
    switch (info.Record.ControllerGeneration) {
    case 2:
        if (zentrel) {
            ShowBoardPages(false);
            Lbl_mtx_addr->setText("Zentrel addr");
        }
        break;
    case 3:
        SetTabShown(PageControl2, TabBIOS, false);
        SetTabShown(PageControl2, TabBOOT, false);
        if (zentrel) {
            ShowBoardPages(false);
            Lbl_mtx_addr->setText("Zentrel addr");
        }
        break;
    default:
        break;
    }
    QWidget* tab = PageControl2->currentWidget();
    // The window returns to the Upload page only when the inner tab is one of these five, so the
    // NAND tab is excluded.
    if (tab == TabAPPL || tab == TabBIOS || tab == TabBOOT || tab == TabVarPub || tab == TabStorici)
        PageControl1->setCurrentWidget(TabSheetUPL);
}

bool TForm_Principale::CompressionTicked() const
{
    return CheckCompression->isChecked();
}

void TForm_Principale::SetCompressionTicked(bool ticked)
{
    CheckCompression->setChecked(ticked);
}

void TForm_Principale::SetCompressionEnabled(bool enabled)
{
    CheckCompression->setEnabled(enabled);
}

void TForm_Principale::StartResetTimer()
{
    TmrReset->start();
}

void TForm_Principale::SetUpDownsEnabled(bool enabled)
{
    Comm->setEnabled(enabled);
    Addr->setEnabled(enabled);
}

int TForm_Principale::AddrEditValue() const
{
    return Addr->value();
}

int TForm_Principale::CommEditValue() const
{
    return Comm->value();
}

void TForm_Principale::SetLinkTimer(bool running)
{
    // Does nothing when the waker is not there.
    if (TmrComunica)
        TmrComunica->SetRunning(running);
}

void TForm_Principale::LinkDueChanged()
{
    if (TmrComunica)
        TmrComunica->Rearm();
}

void TForm_Principale::SetDontRestoreTimer(bool running)
{
    if (running)
        Tmr_Dont_Restore->start();
    else
        Tmr_Dont_Restore->stop();
}

void TForm_Principale::ResetUploadControls()
{
    // Empties the hidden queue widgets, re-enables the access-code field and clears the download
    // choice in both the radio group and the core.
    UploadFileList->clear();
    UploadFileList->setEnabled(false);
    CurFile->clear();
    TrasfPercent->clear();
    Pswd->setPalette(QPalette());
    Pswd->setEnabled(true);
    Pswd->clear();
    ProgressBar1->setValue(0);
    RadioGroupDWLFiles->SetItemIndex(-1);
    core_->Choices.Choose(-1);
}

void TForm_Principale::SetSharedWindows(TForm_Quale_Flash* flashChoice, OperationWindow* upload,
                                        OperationWindow* download)
{
    flashChoice_ = flashChoice;
    uploadWindow_ = upload;
    downloadWindow_ = download;
    if (upload) {
        // Attaching the upload window sets up the core's upload side; the scheduler and the
        // preparation are then used right away.
        core_->AttachUploadWindow(*upload, services_.workFolder);
        core_->Scheduler->Checks.NoCheck = switches_[kSwNoChk];
        core_->Scheduler->ParamChecksumMask = ReadParamChecksumMask(ini_);
        upload->Batch = services_.batch;
        upload->ReconnectLink = [this] { core_->Link.ReconnectLink(); };
        upload->OnUploadCancelled = [this] { core_->Queue.Clear(); };
        UploadPreparation& p = *core_->Preparation;
        p.ClearStatusPanel = [this] { StatusPanels[1]->clear(); };
        // Without the flash-choice dialog the preset is returned unchanged. Otherwise the dialog
        // opens modally with the preset and returns what it holds when closed.
        p.ChooseFlash = [this](int preset) {
            if (!flashChoice_)
                return preset;
            flashChoice_->WhichFlashChoice = preset;
            flashChoice_->ShowModal();
            return static_cast<int>(flashChoice_->WhichFlashChoice);
        };
    }
    // The download window gets the same batch service and reconnect call as the upload window
    // before it is attached to the core.
    if (download) {
        download->Batch = services_.batch;
        download->ReconnectLink = [this] { core_->Link.ReconnectLink(); };
        core_->AttachDownloadWindow(*download);
    }
}

bool TForm_Principale::UploadWindowVisible() const
{
    // False when no upload window has been set.
    return uploadWindow_ && uploadWindow_->Visible();
}

void TForm_Principale::AddUploadLine(const std::string& line)
{
    // The link copies its lines into the batch report itself.
    if (uploadWindow_)
        uploadWindow_->AddWindowLine(line);
}

void TForm_Principale::SetUploadDone()
{
    // Does nothing when no upload window has been set.
    if (uploadWindow_)
        uploadWindow_->SetDone();
}

void TForm_Principale::TerminateApplication()
{
    // Leave the event loop without the window's close handling: no restore
    // broadcast, no settings written.
    QCoreApplication::exit(0);
}

} // namespace k32
