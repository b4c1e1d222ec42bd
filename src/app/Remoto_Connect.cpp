/*
 * Runs the connect dialog for a remote call through the telephony library. The constructor builds
 * the form once, and ShowModal holds the main window and shows it. Each show refills the fields
 * from the REMOTE section and rebuilds the list of usable lines. Connect checks the fields, arms
 * the session through StartRemoteSession, then dials in two timer steps so the window keeps
 * working between them. Close, Esc and a window close stop the timer, detach the library's status
 * hook and release the main window; Close also hangs up and restarts the serial link first.
 */
#include "app/Remoto_Connect.h"

#include "app/CommandLine.h"
#include "app/myTapi.h"
#include "platform/ProtectedPassword.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <stdexcept>

namespace k32 {

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TForm_Remoto_Connect::TForm_Remoto_Connect(MainWindowLock& lock, IniFile settings, MessageService& messages,
                                           std::filesystem::path keyFolder)
    : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      lock_(lock),
      settings_(std::move(settings)),
      messages_(messages),
      keyFolder_(std::move(keyFolder))
{
    setObjectName("Form_Remoto_Connect");
    setWindowTitle("Connect");
    setWindowModality(Qt::ApplicationModal);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    // Puts a label and its edit on one grid row, label in column 0, and makes the label the edit's
    // buddy so its mnemonic focuses the field.
    auto field = [&](QLabel*& label, const char* labelName, QWidget* edit, const char* name, const QString& accessible,
                     int row) {
        label = new QLabel(this);
        label->setObjectName(labelName);
        label->setBuddy(edit);
        edit->setObjectName(name);
        edit->setAccessibleName(accessible);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    Combo_Modem = new QComboBox(this);
    field(Lbl_Modem, "Lbl_Modem", Combo_Modem, "Combo_Modem", "Modem line", 0);
    // activated is emitted only when the user picks an item, so the setCurrentIndex call in
    // FormActivate does not reach Combo_ModemChange.
    connect(Combo_Modem, &QComboBox::activated, this, &TForm_Remoto_Connect::Combo_ModemChange);
    Edit_Num = new QLineEdit(this);
    field(Lbl_Num, "Lbl_Num", Edit_Num, "Edit_Num", "Number to call", 1);
    Edit_Psw = new QLineEdit(this);
    field(Lbl_Psw, "Lbl_Psw", Edit_Psw, "Edit_Psw", "Remote password", 2);
    // Four characters that the password frame can carry (Latin-1), never shown.
    Edit_Psw->setMaxLength(4);
    Edit_Psw->setEchoMode(QLineEdit::Password);
    // Accepts 0 to 4 characters from the printable ASCII and upper Latin-1 ranges, so the toLatin1
    // conversion in Btn_ConnectClick loses nothing for typed text.
    Edit_Psw->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[\\x{20}-\\x{7E}\\x{A0}-\\x{FF}]{0,4}"), Edit_Psw));
    Edit_IDENT = new QLineEdit(this);
    field(Lbl_IDENT, "Lbl_IDENT", Edit_IDENT, "Edit_IDENT", "Controller ident", 3);
    Lbl_IDENT->setText("Ident");
    Edit_IDENT->setMaxLength(1);
    // One decimal digit, which Btn_ConnectClick turns into the ident byte.
    Edit_IDENT->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]"), Edit_IDENT));

    Btn_Connect = new QPushButton(this);
    Btn_Connect->setObjectName("Btn_Connect");
    connect(Btn_Connect, &QPushButton::clicked, this, &TForm_Remoto_Connect::Btn_ConnectClick);
    layout->addWidget(Btn_Connect, 0, Qt::AlignHCenter);
    Lbl_Avanzamento_Connect = new QLabel(this);
    Lbl_Avanzamento_Connect->setObjectName("Lbl_Avanzamento_Connect");
    layout->addWidget(Lbl_Avanzamento_Connect);
    Memo_Connect = new QPlainTextEdit(this);
    Memo_Connect->setObjectName("Memo_Connect");
    Memo_Connect->setAccessibleName("Connection status");
    Memo_Connect->setReadOnly(true);
    Memo_Connect->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Connect->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Connect->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Lbl_Avanzamento_Connect->setBuddy(Memo_Connect);
    layout->addWidget(Memo_Connect, 1);
    Btn_Close = new QPushButton(this);
    Btn_Close->setObjectName("Btn_Close");
    connect(Btn_Close, &QPushButton::clicked, this, &TForm_Remoto_Connect::Btn_CloseClick);
    layout->addWidget(Btn_Close, 0, Qt::AlignHCenter);

    // Single-shot: each dial step restarts it itself, and while it is active a dial counts as in
    // progress for Btn_ConnectClick.
    DialPause = new QTimer(this);
    DialPause->setObjectName("DialPause");
    DialPause->setSingleShot(true);
    connect(DialPause, &QTimer::timeout, this, &TForm_Remoto_Connect::DialStep);
    resize(360, 420);
}

void TForm_Remoto_Connect::ShowModal()
{
    // The main window is held before showing and stays held until FormClose releases it; show()
    // returns at once, nothing here waits for the dialog.
    lock_.Hold(this, true);
    show();
    raise();
    activateWindow();
}

void TForm_Remoto_Connect::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // FormShow runs first and clears the memo, so its password note and the lines produced by
    // FormActivate's line enumeration accumulate after that.
    FormShow();
    FormActivate();
}

void TForm_Remoto_Connect::FormShow()
{
    Memo_Connect->clear();
    // Missing keys give "0" for both the number and the ident.
    Edit_Num->setText(Q(settings_.ReadString(kRemoteSection, "number", "0")));
    Edit_IDENT->setText(Q(settings_.ReadString(kRemoteSection, "ident", "0")));
    // The password as it was stored: protected, or in clear when it is four
    // characters or fewer. One that cannot be read gives an empty field.
    const std::string stored = settings_.ReadString(kRemoteSection, "psw", "0");
    std::string problem;
    // When Reveal returns nothing it fills problem, and that reason, never the stored value, is
    // what the memo shows.
    const std::optional<std::string> password = ProtectedPassword(keyFolder_).Reveal(stored, problem);
    Edit_Psw->setText(password ? QString::fromUtf8(password->c_str()) : QString());
    if (!password)
        AddStatusLine("*** " + problem + ": type the password again ***");
    setWindowTitle("Connect");
    Lbl_Modem->setText("Modem");
    Lbl_Psw->setText("Password");
    Lbl_Num->setText("Number to call");
    Btn_Connect->setText("CONNECT");
    Lbl_Avanzamento_Connect->setText("Status");
    Btn_Close->setText("Close");
}

void TForm_Remoto_Connect::FormActivate()
{
    int selected = -1;
    int k = 0;
    ModemLineTable.clear();
    // Routes the library's status lines into the memo while the dialog is up; FormClose removes
    // the hook again.
    myTapi::TelephonyStatusMemo = [this](const std::string& line) { AddStatusLine(line); };
    // While set, Combo_ModemChange ignores calls, so rebuilding the list neither selects nor saves
    // a device.
    filling_ = true;
    Combo_Modem->clear();
    if (myTapi::EntryPointsBound()) {
        char last[100] = {};
        // The name of the line last stored in the library's profile, used below to preselect the
        // same line.
        myTapi::Tapi_GetPrivateProfileString_MODEM("LineName", "ERROR", last, sizeof last);
        const int32_t devices = myTapi::Tapi_GetNumDevs();
        for (int32_t j = 0; j < devices; ++j) {
            char name[VESKOTAPI_LINE_NAME_SIZE] = {};
            uint32_t value = 0;
            // A device whose line ID call returns 0 is left out of the list.
            if (myTapi::Tapi_GetTAPILineID(j, name, &value) == 0)
                continue;
            const int32_t usable = myTapi::Tapi_VerifyUsableLine(j);
            // Only the results 0, 5 and 6 from Tapi_VerifyUsableLine admit a device.
            if (usable != 0 && usable != 5 && usable != 6)
                continue;
            // k counts only admitted devices, so this table maps combo index to library device.
            // Example: devices 0 to 3, with device 1 lacking a line ID and device 2 refused, give
            // {0,0} and {1,3}, so item 1 selects device 3.
            ModemLineTable.push_back({k, j});
            Combo_Modem->addItem(QString::fromUtf8(name));
            if (std::string(name) == last)
                selected = k;
            ++k;
        }
    }
    if (!ModemLineTable.empty()) {
        // Picks the stored line if it was found, otherwise the first item; that device is made
        // current at once, without saving.
        const int item = selected >= 0 ? selected : 0;
        Combo_Modem->setCurrentIndex(item);
        myTapi::Tapi_SetCurrentDevice(0, ModemLineTable[static_cast<size_t>(item)].device);
    }
    filling_ = false;
}

void TForm_Remoto_Connect::Combo_ModemChange(int index)
{
    // Rejects calls during FormActivate's filling, an index outside the table (such as -1 from an
    // empty combo), and an unbound library.
    if (filling_ || index < 0 || static_cast<size_t>(index) >= ModemLineTable.size() ||
        !myTapi::EntryPointsBound())
        return;
    myTapi::Tapi_SetCurrentDevice(0, ModemLineTable[static_cast<size_t>(index)].device);
    // Saves the choice in the library's INI file; a return of 0 is reported as a save error.
    if (myTapi::Tapi_SaveINIFileName() == 0)
        messages_.Box("ERROR", "Error while saving configuration.");
}

void TForm_Remoto_Connect::AddStatusLine(const std::string& line)
{
    Memo_Connect->appendPlainText(Q(line));
}

void TForm_Remoto_Connect::Btn_ConnectClick()
{
    // A dial already on its way is not started twice.
    if (DialPause->isActive())
        return;
    // Each attempt starts with an empty memo. The checks report into it and stop at the first
    // empty field, password before number.
    Memo_Connect->clear();
    if (Edit_Psw->text().isEmpty()) {
        AddStatusLine("*** PLEASE DIGIT PASSWORD ***");
        return;
    }
    if (Edit_Num->text().isEmpty()) {
        AddStatusLine("*** PLEASE DIGIT NUMBER ***");
        return;
    }
    uint8_t ident = 0;
    try {
        // StrToInt's std::invalid_argument is shown through MessageService, and then nothing is
        // armed or dialled.
        ident = static_cast<uint8_t>(StrToInt(Edit_IDENT->text().toStdString()));
    } catch (const std::invalid_argument& e) {
        messages_.Exception(e.what());
        return;
    }
    // The session is armed before the library check, so it is armed even when nothing can be
    // dialled. The password goes as Latin-1 bytes.
    if (StartRemoteSession)
        StartRemoteSession(ident, Edit_Psw->text().toLatin1().toStdString());
    if (!myTapi::EntryPointsBound())
        return;
    int32_t device = -1;
    // Reads the dial kind that DialStep checks before it hands over the number.
    myTapi::Tapi_GetCurrentDevice(&dialKind_, &device);
    // The pauses let the window go on: the next steps follow on the timer.
    dialStep_ = 1;
    // Connect returns at once. DialStep runs after PauseMs and again after another PauseMs, so
    // with 500 ms the line comes up about one second after the click.
    DialPause->start(PauseMs);
}

void TForm_Remoto_Connect::DialStep()
{
    // A pause that ends after the dialog was hidden, or with the library unbound, dials nothing.
    if (!isVisible() || !myTapi::EntryPointsBound())
        return;
    if (dialStep_ == 1) {
        // Only dial kind 0 hands the field's number to the library; other kinds go straight on to
        // the second step.
        if (dialKind_ == 0)
            myTapi::Tapi_SetDialNumber(Edit_Num->text().toStdString().c_str());
        dialStep_ = 2;
        DialPause->start(PauseMs);
        return;
    }
    // Step 2 resets the sequence before bringing up the line.
    dialStep_ = 0;
    myTapi::Tapi_BringUpLine(1);
}

void TForm_Remoto_Connect::Btn_CloseClick()
{
    // Stopped first so no pending dial step can start while hanging up.
    DialPause->stop();
    // HangUp, then StartLink, then closing: the call ends before the serial link starts again.
    if (HangUp)
        HangUp();
    if (StartLink)
        StartLink();
    CloseDialog();
}

void TForm_Remoto_Connect::CloseDialog()
{
    DialPause->stop();
    // done() ends the dialog with result -1; FormClose then detaches the status hook and releases
    // the main window.
    done(-1);
    FormClose();
}

void TForm_Remoto_Connect::FormClose()
{
    myTapi::TelephonyStatusMemo = nullptr;
    lock_.Hold(this, false);
}

void TForm_Remoto_Connect::keyReleaseEvent(QKeyEvent* e)
{
    // Esc closes on its release. The press goes to reject(), whose body is empty, so one key
    // closes the dialog once.
    if (e->key() == Qt::Key_Escape) {
        CloseDialog();
        return;
    }
    QDialog::keyReleaseEvent(e);
}

void TForm_Remoto_Connect::reject()
{
    // Esc is taken on its release (FormKeyUp).
}

void TForm_Remoto_Connect::closeEvent(QCloseEvent* e)
{
    // A close from the window system also stops a pending dial step and releases the main window
    // like CloseDialog.
    DialPause->stop();
    QDialog::closeEvent(e);
    FormClose();
}

void TForm_Remoto_Connect::WriteRemoteSettings(std::string& problem)
{
    // Starts empty, so afterwards it is non-empty only when Protect gave a reason.
    problem.clear();
    settings_.WriteString(kRemoteSection, "number", Edit_Num->text().toStdString());
    const std::optional<std::string> stored = ProtectedPassword(keyFolder_).Protect(Edit_Psw->text().toStdString(), problem);
    // If protection fails, the psw key is left as it was; the number and the ident are written
    // either way.
    if (stored)
        settings_.WriteString(kRemoteSection, "psw", *stored);
    settings_.WriteString(kRemoteSection, "ident", Edit_IDENT->text().toStdString());
}

} // namespace k32
