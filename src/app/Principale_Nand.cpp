// The main window's NAND Flash tab: its controls, its handlers, and the
// window's side of the NAND session (NandTabHost).
#include "app/Principale.h"
#include "app/Principale_Nand.h"
#include "nand/NandPort.h"

#include <QDir>
#include <QStyle>
#include <QVBoxLayout>

namespace k32 {

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

void TForm_Principale::BuildNandTab()
{
    // The PC's files beside the folder list, the flash's files on the right,
    // the transfer buttons between them.
    QGridLayout* grid = UploadTabGrid(TNand_flash, true, true);
    FileListPc = new FileListBox("FileListPc", "*", "PC files", TNand_flash);
    ListNand = new QListWidget(TNand_flash);
    ListNand->setObjectName("ListNand");
    ListNand->setAccessibleName("NAND flash files");
    OnBoardLabel = new QLabel("On Board files :", TNand_flash);
    OnBoardLabel->setObjectName("OnBoardLabel");
    OnBoardLabel->setBuddy(ListNand);
    Labelnandfree = new QLabel(TNand_flash);
    Labelnandfree->setObjectName("Labelnandfree");
    BitBtn1 = new QPushButton(TNand_flash);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    BitBtn1->setAccessibleName("Refresh");
    BitBtn1->setToolTip("Refresh");
    Button_Upload_Nand = new QPushButton("->", TNand_flash);
    Button_Upload_Nand->setObjectName("Button_Upload_Nand");
    Button_Upload_Nand->setAccessibleName("Upload to the NAND flash");
    Button_Download_Nand = new QPushButton("<-", TNand_flash);
    Button_Download_Nand->setObjectName("Button_Download_Nand");
    Button_Download_Nand->setAccessibleName("Download from the NAND flash");
    Button7 = new QPushButton("Delete File", TNand_flash);
    Button7->setObjectName("Button7");
    BitBtn2 = new QPushButton("Erase all Flash", TNand_flash);
    BitBtn2->setObjectName("BitBtn2");
    QPalette red = BitBtn2->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    BitBtn2->setPalette(red);
    for (QPushButton* b : {Button_Upload_Nand, Button_Download_Nand, Button7})
        b->setEnabled(false);

    auto* caption = new QHBoxLayout;
    caption->addWidget(OnBoardLabel);
    caption->addSpacing(10);
    caption->addWidget(BitBtn1);
    caption->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {Button_Upload_Nand, Button_Download_Nand, Button7, BitBtn2}) {
        buttons->addWidget(b);
        buttons->addStretch(1);
    }
    grid->addLayout(caption, 0, 3);
    grid->addWidget(FileListPc, 1, 1);
    grid->addLayout(buttons, 1, 2);
    grid->addWidget(ListNand, 1, 3);
    grid->addWidget(Labelnandfree, 2, 3, Qt::AlignLeft | Qt::AlignTop);

    connect(FileListPc, &QListWidget::itemClicked, this, [this] { FileListPcClick(); });
    connect(ListNand, &QListWidget::itemClicked, this, [this] { ListNandClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, &TForm_Principale::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm_Principale::BitBtn2Click);
    connect(Button7, &QPushButton::clicked, this, &TForm_Principale::Button7Click);
    connect(Button_Upload_Nand, &QPushButton::clicked, this, &TForm_Principale::Button_Upload_NandClick);
    connect(Button_Download_Nand, &QPushButton::clicked, this, &TForm_Principale::Button_Download_NandClick);
}

void TForm_Principale::CreateNandTab()
{
    Waits = new ClockWaits(*services_.clock, this);
    TimerPolNand = new ClockTimer(*Waits, 100, [this] { TimerPolNandTimer(); }, this);
    TimerPolNand->setObjectName("TimerPolNand");
    // A window of its own, as the message window: it stays usable while it
    // holds the main window disabled.
    Upl_Nand = new TUpl_Nand(nullptr);
    nandHost_ = std::make_unique<NandTabHost>(*this);
    nand_ = std::make_unique<NandTab>(*nandHost_, *services_.messages, *services_.clock);
    Upl_Nand->OnNandOkBtnClick = [this] { nand_->NandOkBtnClick(); };
    // The link's threads queue the replies; they are handled here, on the
    // window's thread, one posted call for as many as have come.
    nand_->Link.SetOnEvent([this] {
        if (!nandPosted_.exchange(true))
            QMetaObject::invokeMethod(this, [this] {
                nandPosted_ = false;
                nand_->RepliesQueued();
            }, Qt::QueuedConnection);
    });
}

void TForm_Principale::ShutdownNandTab()
{
    if (nand_ && (nand_->NandTabActive || nand_->Link.IsOpen()))
        nand_->Shutdown();
    // A downloaded file still being put in place is put in place.
    if (nandHost_)
        nandHost_->WaitAside();
}

void TForm_Principale::NandPageChange()
{
    if (!nand_)
        return;
    const bool onNandTab =
        PageControl1->currentWidget() == TabSheetUPL && PageControl2->currentWidget() == TNand_flash;
    // Leaving the tab gives the line back to the serial link, unless another
    // holder (Connect, the Logs Editor) has taken it from the NAND link.
    if (!onNandTab && line_.Holder() == LineHolder::NandLink)
        line_.HandTo(LineHolder::SerialLink);
    // The tab takes the line from the serial link only: not while a call or
    // the editor holds it.
    if (onNandTab && TNand_flash->isEnabled() && line_.Holder() == LineHolder::SerialLink)
        line_.HandTo(LineHolder::NandLink);
}

void TForm_Principale::TimerPolNandTimer()
{
    // The last poll's reply waits for this tick (see SetPollTimer): handled
    // first, as if it had been handed over when it came. A reply handled
    // here may have stopped the poll.
    nand_->RepliesQueued();
    if (TimerPolNand->isActive())
        nand_->TimerPolNandTimer();
}

void TForm_Principale::BitBtn1Click()
{
    nand_->BitBtn1Click();
}

void TForm_Principale::ListNandClick()
{
    nand_->ListNandClick();
}

void TForm_Principale::FileListPcClick()
{
    nand_->FileListPcClick();
}

void TForm_Principale::Button_Upload_NandClick()
{
    nand_->Button_Upload_NandClick();
}

void TForm_Principale::Button_Download_NandClick()
{
    nand_->Button_Download_NandClick();
}

void TForm_Principale::Button7Click()
{
    nand_->Button7Click();
}

void TForm_Principale::BitBtn2Click()
{
    nand_->BitBtn2Click();
}

// --- NandTabHost ---

void NandTabHost::SetEnabled(NandControl control, bool enabled)
{
    QWidget* c = nullptr;
    switch (control) {
    case NandControl::ListNand: c = w_.ListNand; break;
    case NandControl::FileListPc: c = w_.FileListPc; break;
    case NandControl::UploadButton: c = w_.Button_Upload_Nand; break;
    case NandControl::DownloadButton: c = w_.Button_Download_Nand; break;
    case NandControl::DeleteButton: c = w_.Button7; break;
    case NandControl::RefreshButton: c = w_.BitBtn1; break;
    case NandControl::EraseButton: c = w_.BitBtn2; break;
    }
    c->setEnabled(enabled);
}

void NandTabHost::ClearSelection(NandControl list)
{
    QListWidget* l = list == NandControl::ListNand ? static_cast<QListWidget*>(w_.ListNand) : w_.FileListPc;
    l->clearSelection();
    l->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

void NandTabHost::ClearNandRows()
{
    w_.ListNand->clear();
}

void NandTabHost::AddNandRow(const std::string& name)
{
    w_.ListNand->addItem(Q(name));
}

int NandTabHost::SelectedNandRow() const
{
    const QList<QListWidgetItem*> selected = w_.ListNand->selectedItems();
    return selected.isEmpty() ? -1 : w_.ListNand->row(selected.first());
}

std::string NandTabHost::SelectedPcFile() const
{
    const QStringList paths = w_.FileListPc->SelectedPaths();
    return paths.isEmpty() ? std::string() : paths.first().toStdString();
}

std::filesystem::path NandTabHost::PcFolder() const
{
    return w_.FileListPc->Directory().toStdString();
}

void NandTabHost::ShowHomeFolder()
{
    w_.QualeDirectory->SetDirectory(QDir::homePath());
    w_.QualeDirectoryChange();
}

void NandTabHost::SetFreeLabel(const std::string& text)
{
    w_.Labelnandfree->setText(Q(text));
}

void NandTabHost::PcFileWritten(const std::filesystem::path&)
{
    // Wherever it was saved, the list shows its folder as it is now; its
    // enabled state and its selection stay as they were.
    w_.FileListPc->SetDirectory(w_.FileListPc->Directory());
}

void NandTabHost::ShowLinkState(const std::string& text)
{
    // Every poll tick says it again: the panel is painted only when it changes.
    const QString shown = Q(text);
    if (w_.StatusPanels[0]->text() != shown)
        w_.StatusPanels[0]->setText(shown);
    for (size_t i = 1; i < w_.StatusPanels.size(); ++i)
        if (!w_.StatusPanels[i]->text().isEmpty())
            w_.StatusPanels[i]->clear();
}

void NandTabHost::StepCommBar()
{
    w_.StepCommBar();
}

void NandTabHost::SetMainWindowEnabled(bool enabled)
{
    w_.Lock().Hold(w_.Upl_Nand, !enabled);
}

void NandTabHost::ShowUploadButton(bool shown)
{
    w_.UploadButton->setEnabled(shown);
    w_.UploadButton->setVisible(shown);
}

void NandTabHost::StopMainLink()
{
    // The line's owner stopped the serial link before the tab was entered.
}

void NandTabHost::StartMainLink()
{
    // The line's owner hands the line on: to the serial link, or to whoever
    // took it while the NAND link was letting go.
    w_.NandLinkClosed();
}

void NandTabHost::ShowApplicationTab()
{
    w_.PageControl2->setCurrentWidget(w_.TabAPPL);
}

bool NandTabHost::NandTabCurrent() const
{
    return w_.PageControl1->currentWidget() == w_.TabSheetUPL && w_.PageControl2->currentWidget() == w_.TNand_flash;
}

void NandTabHost::ProgressChanged(const NandProgress& progress)
{
    w_.Upl_Nand->Apply(progress);
}

void NandTabHost::SetPollTimer(bool running)
{
    // While the poll runs, its replies are not posted to the window's thread
    // one by one: the next tick takes them, one wake-up a poll instead of
    // two. Stopped, anything still queued is handed over at once.
    if (running) {
        w_.Nand().Link.DeferPollReplies(true);
        w_.TimerPolNand->SetRunning(true);
    } else {
        w_.TimerPolNand->SetRunning(false);
        w_.Nand().Link.DeferPollReplies(false);
    }
}

void NandTabHost::After(uint32_t ms, std::function<void()> f)
{
    w_.Waits->After(ms, std::move(f));
}

void NandTabHost::RunAside(std::function<void()> work, std::function<void()> done)
{
    // One piece of work at a time: the one before has ended by now.
    WaitAside();
    aside_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(&w_, std::move(done), Qt::QueuedConnection);
    });
}

void NandTabHost::WaitAside()
{
    if (aside_.joinable())
        aside_.join();
}

std::unique_ptr<SerialPort> NandTabHost::OpenNandPort(int comNumber, PortOpenFailure& failure)
{
    return OpenNandLinkPort(w_.ProgramFolder(), comNumber, failure);
}

std::optional<std::string> NandTabHost::ExtractGrp(const std::string& grtPath)
{
    ResourceDll& respak = w_.Core().Respak;
    if (!respak.ResourceDllBound() || !respak.Estrai_grp(grtPath))
        return std::nullopt;
    return respak.ExtractedGrp;
}

void NandTabHost::DeleteExtractedGrp()
{
    w_.Core().Respak.Cancella_grp();
}

} // namespace k32
