// The README's pictures, taken from the real program: this library is
// preloaded into build/bin/kastrel32 (LD_PRELOAD) by scripts/screenshots and
// does nothing unless K32_SCREENSHOTS names a folder. Then, once the
// application object exists, it works the windows as a technician would,
// through their public Qt interface only (object names, clicks, menu
// actions, the file dialogs' selectFile/accept), grabs each window from the
// screen with its window manager's frame (QScreen::grabWindow) into
// <folder>/<name>.png, and ends the program with File -> Exit.
//
// Each step is an action or a wait. A wait that does not come within its
// time ends the program with status 2 and the step's name on standard error,
// so the script fails instead of writing a wrong picture. A modal window
// (exec) opened by an action runs the next steps in its own event loop: the
// step index moves on before the action runs, and the action runs from an
// event of its own, outside the step timer's slot.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include <unistd.h>

namespace {

struct Step {
    QString name;
    std::function<void()> action;  // set: an action
    std::function<bool()> ready;   // set: a wait
    int timeoutMs = 30000;
};

QString OutFolder()
{
    return QString::fromLocal8Bit(qgetenv("K32_SCREENSHOTS"));
}

// A widget of any top-level window by object name; the first one visible
// when several have the name.
template <typename T>
T* Find(const QString& name)
{
    T* any = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<T*> found = top->findChildren<T*>(name);
        if (T* self = qobject_cast<T*>(top); self && top->objectName() == name)
            found.prepend(self);
        for (T* w : found) {
            if constexpr (std::is_base_of_v<QWidget, T>) {
                if (w->isVisible())
                    return w;
            }
            if (!any)
                any = w;
        }
    }
    return any;
}

QWidget* Window(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == name)
            return top;
    return nullptr;
}

bool Shown(const QString& name)
{
    QWidget* w = Window(name);
    return w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

QString Text(const QString& labelName)
{
    QLabel* l = Find<QLabel>(labelName);
    return l ? l->text() : QString();
}

QString MemoText(QWidget* window)
{
    QString all;
    if (!window)
        return all;
    for (QPlainTextEdit* e : window->findChildren<QPlainTextEdit*>())
        all += e->toPlainText();
    for (QTextEdit* e : window->findChildren<QTextEdit*>())
        all += e->toPlainText();
    for (QListWidget* l : window->findChildren<QListWidget*>())
        for (int i = 0; i < l->count(); ++i)
            all += l->item(i)->text() + "\n";
    return all;
}

// A click of the mouse on a list's entry, as the technician makes it.
void ClickItem(QListWidget* list, QListWidgetItem* item)
{
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    const QPoint global = list->viewport()->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(at), QPointF(global), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &e);
    }
}

void Fail(const QString& why)
{
    std::fprintf(stderr, "screenshot tour: %s\n", qPrintable(why));
    // The whole screen as it stood, for the one who looks into it.
    const QString failure = QString::fromLocal8Bit(qgetenv("K32_SCREENSHOTS_FAILURE"));
    if (!failure.isEmpty() && QGuiApplication::primaryScreen()->grabWindow(0).save(failure, "PNG"))
        std::fprintf(stderr, "screenshot tour: the screen then: %s\n", qPrintable(failure));
    std::fflush(stderr);
    ::_exit(2);
}

// A window with its window manager's frame. Qt learns the frame from the
// window manager a moment after the window shows, and not at all for some
// dialogs; then the frame's extents are asked of the X server (xprop, from
// x11-utils).
QRect WithFrame(QWidget* w)
{
    const QRect frame = w->frameGeometry();
    if (frame != w->geometry())
        return frame;
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(w->winId()), "_NET_FRAME_EXTENTS"});
    if (!xprop.waitForFinished(5000))
        return frame;
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput());
    const QStringList parts = out.section('=', 1).split(',', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return frame;
    const int left = parts[0].trimmed().toInt(), right = parts[1].trimmed().toInt();
    const int top = parts[2].trimmed().toInt(), bottom = parts[3].trimmed().toInt();
    return w->geometry().adjusted(-left, -top, right, bottom);
}

// The screen's pixels of the given windows with their frames: the smallest
// rectangle that holds them all.
void Grab(const QString& file, const std::vector<QWidget*>& windows)
{
    QRect r;
    for (QWidget* w : windows) {
        if (!w || !w->isVisible())
            Fail("nothing to grab for " + file);
        r = r.united(WithFrame(w));
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const QString path = QDir(OutFolder()).filePath(file + ".png");
    if (shot.isNull() || !shot.save(path, "PNG"))
        Fail("cannot write " + path);
    std::printf("screenshot tour: %s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
    std::fflush(stdout);
}

class Tour : public QObject {
public:
    Tour()
    {
        Build();
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }

private:
    void Act(const QString& name, std::function<void()> action)
    {
        steps_.push_back({name, std::move(action), {}, 0});
    }
    void Wait(const QString& name, std::function<bool()> ready, int timeoutMs = 30000)
    {
        steps_.push_back({name, {}, std::move(ready), timeoutMs});
    }
    // The windows settle: layouts, repaints, the window manager's frame.
    void Pause(int ms)
    {
        auto since = std::make_shared<QElapsedTimer>();
        Act("pause", [since] { since->start(); });
        Wait("pause", [since, ms] { return since->elapsed() >= ms; });
    }
    void Shot(const QString& file, std::function<std::vector<QWidget*>()> windows)
    {
        Pause(600);
        // The window manager's frame is known to Qt a moment after the window
        // shows (a window it has placed anew too): a window still without it
        // is waited for, for up to 3 s (a window without a frame stays so).
        auto since = std::make_shared<QElapsedTimer>();
        Act("frame of " + file, [since] { since->start(); });
        Wait("frame of " + file, [windows, since] {
            for (QWidget* w : windows())
                if (w && w->frameGeometry() == w->geometry() && since->elapsed() < 3000)
                    return false;
            return true;
        });
        Act("grab " + file, [file, windows] { Grab(file, windows()); });
    }
    void ShotOf(const QString& file, const QString& window)
    {
        Wait("window " + window, [window] { return Shown(window); });
        Shot(file, [window] { return std::vector<QWidget*>{Window(window)}; });
    }
    // Answers the file dialog that comes up with path.
    void AnswerFileDialog(const QString& path)
    {
        Wait("file dialog for " + path, [] {
            return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
        });
        // The name is given and accepted again until the dialog has gone:
        // a dialog that is still reading its folder may take it only later.
        // Ours is the first one seen; once it is gone (the next question's
        // dialog may even take its address) the step is over.
        auto dialog = std::make_shared<std::pair<bool, QPointer<QFileDialog>>>();
        Wait("answer " + path, [path, dialog] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog->first) {
                dialog->first = true;
                dialog->second = d;
            }
            if (!d || dialog->second.isNull() || d != dialog->second.data() || !d->isVisible())
                return true;
            // selectFile leaves the name field alone while it has the focus
            // (as it has in a dialog on screen): the name is typed there.
            d->setDirectory(QFileInfo(path).absolutePath());
            if (QLineEdit* name = d->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(QFileInfo(path).fileName());
            else
                d->selectFile(path);
            static_cast<QDialog*>(d)->accept();  // public in QDialog; QFileDialog's own runs
            return false;
        });
    }
    void Click(const QString& button)
    {
        Act("click " + button, [button] {
            QAbstractButton* b = Find<QAbstractButton>(button);
            if (!b)
                Fail("no button " + button);
            b->click();
        });
    }
    void Trigger(const QString& action)
    {
        Act("trigger " + action, [action] {
            QAction* a = Find<QAction>(action);
            if (!a)
                Fail("no menu item " + action);
            a->trigger();
        });
    }
    QWidget* Main() const { return Window("Form_Principale"); }
    QTabWidget* Pages() const { return Find<QTabWidget>("PageControl1"); }
    QTabWidget* UploadTabs() const { return Find<QTabWidget>("PageControl2"); }
    bool OnLine() const { return Text("Panel_Line") == "ON LINE"; }

    void UploadTab(int index)
    {
        Act("upload tab", [this, index] {
            Pages()->setCurrentWidget(Find<QWidget>("TabSheetUPL"));
            UploadTabs()->setCurrentIndex(index);
        });
    }
    void MainShot(const QString& file)
    {
        Shot(file, [this] { return std::vector<QWidget*>{Main()}; });
    }
    // A menu of the main window's menu bar, by its title without '&'.
    QMenu* BarMenu(const QString& title) const
    {
        for (QAction* a : Main()->findChild<QMenuBar*>()->actions())
            if (a->menu() && a->menu()->title().remove('&') == title)
                return a->menu();
        Fail("no menu " + title);
        return nullptr;
    }
    // The main window with a menu of its menu bar open under it.
    void MenuShot(const QString& file, const QString& title)
    {
        Act("open menu " + title, [this, title] {
            Main()->findChild<QMenuBar*>()->setActiveAction(BarMenu(title)->menuAction());
        });
        Wait("menu " + title, [this, title] { return BarMenu(title)->isVisible(); });
        Shot(file, [this, title] { return std::vector<QWidget*>{Main(), BarMenu(title)}; });
        Act("close menu " + title, [this, title] { BarMenu(title)->close(); });
    }
    void ChooseDownload(const QString& containing)  // the item whose text starts so
    {
        Act("choose download " + containing, [containing] {
            QWidget* group = Find<QWidget>("RadioGroupDWLFiles");
            if (!group)
                Fail("no download list");
            for (QRadioButton* r : group->findChildren<QRadioButton*>())
                if (r->text().startsWith(containing)) {
                    r->click();
                    return;
                }
            Fail("no download item with " + containing);
        });
    }

    void Build()
    {
        const QString out = OutFolder();
        const QString pc = QString::fromLocal8Bit(qgetenv("K32_SCREENSHOTS_FILES"));

        Wait("main window", [] { return Shown("Form_Principale"); });
        Act("place", [this] { Main()->windowHandle()->setFramePosition(QPoint(20, 20)); });
        Wait("ON LINE", [this] { return OnLine(); });
        // The controller's information read after the first answer sets up
        // the pages (the lists its board takes, the download items).
        Pause(2000);
        Wait("download items", [] {
            QWidget* g = Find<QWidget>("RadioGroupDWLFiles");
            return g && !g->findChildren<QRadioButton*>().isEmpty();
        });

        // The Upload page's tabs.
        const char* tabs[] = {"application", "bios", "boot", "public-variables", "log-project"};
        for (int i = 0; i < 5; ++i) {
            UploadTab(i);
            MainShot(QString("upload-") + tabs[i]);
        }

        // A public-variables upload: the flash-choice question, then the
        // upload window.
        UploadTab(3);
        Act("choose PUBVAR.pvt", [] {
            QListWidget* list = Find<QListWidget>("QualeVarPub");
            const QList<QListWidgetItem*> items = list->findItems("PUBVAR.pvt", Qt::MatchFixedString);
            if (items.isEmpty())
                Fail("PUBVAR.pvt is not listed on the Public Variables tab");
            ClickItem(list, items.first());
        });
        Click("UploadButton");
        ShotOf("flash-choice", "Form_Quale_Flash");
        Act("choose the on-board memory", [] {
            QList<QRadioButton*> r = Window("Form_Quale_Flash")->findChildren<QRadioButton*>();
            if (r.size() < 2)
                Fail("the flash choice offers no two flashes");
            r[1]->click();
        });
        Click("Button1");
        Wait("upload completed", [] { return MemoText(Window("Mask_Upload_Form")).contains("UPLOAD COMPLETED"); },
             120000);
        ShotOf("upload-window", "Mask_Upload_Form");
        Act("close the upload window", [] {
            Window("Mask_Upload_Form")->findChild<QPushButton*>("Done_Btn")->click();
        });
        Wait("upload window closed", [] { return !Shown("Mask_Upload_Form"); });

        // The NAND Flash tab: the list read, a file downloaded.
        UploadTab(5);
        Wait("NAND link ON LINE", [this] { return OnLine(); });
        Click("BitBtn1");
        Wait("flash list", [] {
            QListWidget* l = Find<QListWidget>("ListNand");
            return l && l->count() >= 2 && l->isEnabled();
        });
        MainShot("upload-nand-flash");
        Act("choose a flash file", [] {
            QListWidget* l = Find<QListWidget>("ListNand");
            const QList<QListWidgetItem*> items = l->findItems("RECIPES.DAT", Qt::MatchContains);
            if (items.isEmpty())
                Fail("RECIPES.DAT is not on the flash list");
            ClickItem(l, items.first());
        });
        Click("Button_Download_Nand");
        AnswerFileDialog(pc + "/RECIPES.DAT");
        Wait("NAND download completed", [] { return Text("UplNandLabel").contains("Download Completed"); }, 120000);
        ShotOf("nand-progress", "Upl_Nand");
        Click("NandOkBtn");
        UploadTab(0);
        // The NAND link lets go (its speed request, 200 ms), then the serial
        // link opens and is answered.
        Pause(1500);
        Wait("serial link ON LINE again", [this] { return OnLine(); });

        // The other pages.
        Act("System Information", [this] { Pages()->setCurrentWidget(Find<QWidget>("TabSheetInfo")); });
        MainShot("system-information");
        Act("Hardware Information", [this] { Pages()->setCurrentWidget(Find<QWidget>("TabSheetHardInfo")); });
        MainShot("hardware-information");

        // The Download page, and a parameter download.
        Act("Download page", [this] { Pages()->setCurrentWidget(Find<QWidget>("TabSheetDWL")); });
        MainShot("download");
        ChooseDownload("Permanent Memory");
        Click("ButtonDWL");
        AnswerFileDialog(pc + "/parameters_DE4.dwl");
        Wait("download ended", [] { return MemoText(Window("Mask_Download_Form")).contains(">>> END <<<"); },
             120000);
        ShotOf("download-window", "Mask_Download_Form");
        Act("close the download window", [] {
            Window("Mask_Download_Form")->findChild<QPushButton*>("Done_Btn")->click();
        });
        Wait("download window closed", [] { return !Shown("Mask_Download_Form"); });

        // The logs of the expansion memory into a new archive.
        ChooseDownload("LOG DATA ON EXPANSION MEMORY");
        Click("ButtonDWL");
        ShotOf("log-download", "Macchina_Dwl_Storici_Form");
        Click("Dwl_sto_new_BTN");
        AnswerFileDialog(pc + "/logs/plant.txt");
        Wait("log pass ended", [] { return MemoText(Window("Macchina_Dwl_Storici_Form")).contains("DOWNLOAD COMPLETED SUCCESSFULLY"); },
             120000);
        Shot("log-download-done", [] { return std::vector<QWidget*>{Window("Macchina_Dwl_Storici_Form")}; });
        Act("close the log download window", [] { Window("Macchina_Dwl_Storici_Form")->close(); });
        Wait("log download window closed", [] { return !Shown("Macchina_Dwl_Storici_Form"); });

        // The menus.
        MenuShot("menu-file", "File");
        // The log project editor with the application's project, and the
        // wizard on its first log.
        Trigger("Storici1");
        Wait("logs editor", [] { return Shown("Form_Conf_Sto"); });
        Trigger("Mnu_Conf_Sto_APRI_STPJ");
        AnswerFileDialog(pc + "/PUBVAR.pvt");
        AnswerFileDialog(pc + "/PLANT_1MB.LCT");
        Wait("logs listed", [] {
            QTableWidget* t = Find<QTableWidget>("List_storici_STPJ");
            return t && t->rowCount() > 0;
        });
        Act("first log", [] { Find<QTableWidget>("List_storici_STPJ")->selectRow(0); });
        ShotOf("logs-editor", "Form_Conf_Sto");
        Click("Button_modifica_STO");
        ShotOf("log-wizard", "Form_Edit_Storico");
        Click("Butt_Succ");
        ShotOf("log-wizard-variables", "Form_Edit_Storico");
        Click("Butt_Escape");
        Wait("wizard closed", [] { return !Shown("Form_Edit_Storico"); });
        Trigger("Mnu_Conf_Sto_ESCI");
        Wait("editor closed", [] { return !Shown("Form_Conf_Sto"); });
        Wait("ON LINE after the editor", [this] { return OnLine(); });

        // A call through the simulated modem.
        Trigger("Mnu_Connect");
        ShotOf("connect", "Form_Remoto_Connect");
        Click("Btn_Connect");
        Wait("call up", [] {
            QAction* a = Find<QAction>("Mnu_Connect");
            return a && a->text() == "Hang up" && Text("Panel_Line") == "ON LINE";
        }, 60000);
        MenuShot("remote-call", "Remote Connection");
        Trigger("Mnu_Connect");
        Wait("call ended", [] { return Find<QAction>("Mnu_Connect")->text() == "Connect"; }, 60000);
        Wait("ON LINE after the call", [this] { return OnLine(); }, 60000);
        Act("Upload page", [this] { UploadTabs()->setCurrentIndex(0); Pages()->setCurrentIndex(0); });
        Pause(300);
        Act("done", [out] { std::printf("screenshot tour: done, pictures in %s\n", qPrintable(out)); });
        Trigger("Exit1");
    }

    void Tick()
    {
        while (next_ < steps_.size()) {
            Step& s = steps_[next_];
            if (s.ready) {
                if (!started_.isValid() || startedStep_ != next_) {
                    started_.start();
                    startedStep_ = next_;
                }
                if (!s.ready()) {
                    if (started_.elapsed() > s.timeoutMs)
                        Fail("timed out waiting for: " + s.name);
                    return;
                }
                ++next_;
                continue;
            }
            ++next_;
            // Run from an event of its own: a modal window it opens then runs
            // its loop outside this timer's slot, and the timer (which Qt does
            // not fire again while its slot runs) goes on with the next steps.
            QTimer::singleShot(0, this, s.action);
            return;
        }
        timer_.stop();
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    size_t startedStep_ = 0;
    QElapsedTimer started_;
    QTimer timer_;
};

void StartTour()
{
    if (OutFolder().isEmpty())
        return;
    // After the program's own start-up, which runs before its event loop.
    QTimer::singleShot(0, [] { new Tour; });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartTour)
