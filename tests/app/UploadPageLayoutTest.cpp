// The Upload page's layout at the window's default size and enlarged: the
// bar centred with the port group on its left and the address group on its
// right, the tab lists level with the folder list, three lists side by side
// on the Application tab with their captions centred above and their enable
// boxes below, the Boot prompt beside its list, the Upload button centred
// under the tabs; no control overlaps another or leaves the window. Pictures
// of every tab land in build/screenshots/ for a person to look at, named by
// the Qt platform they were taken on (offscreen here; CTest runs the same
// test under Xvfb too).
#include "common/BuildPaths.h"
#include "common/MainWindowRig.h"
#include "common/TempFolder.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

// Each TEST_F builds a fresh fixture, so every test starts from a new window with the same files
// and settings. Geometry is always measured in the window's own coordinates, through InWindow, so
// widgets with different parents can be compared.
class UploadPageLayout : public ::testing::Test, protected SimulatedWindowRig {
protected:
    UploadPageLayout()
    {
        // Files in every list, some with long names.
        for (const char* name : {"first.iup", "second_program_with_a_long_name.IUP", "third.iup", "app.blb",
                                 "board.bin", "defaults.dev", "bios_mtx1_v358_release_candidate.bin", "boot.bin",
                                 "variables.pvt", "logs.lct"})
            WriteWholeFile(files / name, "x");
        // The settings file points the APPL, BIOS and BOOT folders at `files`. It is written
        // before MakeWindow is handed the home folder, so the tabs' lists can hold the ten files
        // written just above.
        WriteWholeFile(home / "Kastrel32.cfg", "[DIRECTORY]\nAPPL=" + files.Path().string() +
                                                   "\nBIOS=" + files.Path().string() +
                                                   "\nBOOT=" + files.Path().string() + "\n");
        window = MakeWindow(home.Path());
        // A controller with flash 2: every tab is offered and enabled.
        window->Core().Info.Record.Flash2Size = 0x100000;
        // The Boot tab's password controls are counted among its visible controls in
        // VisibleControls. The same password and button press used to unlock Boot in the upload
        // tests are applied here before the window is shown.
        window->EnableDeviceUi();
        window->Pswd->setText("5807");
        window->PswdButtonClick();
        window->show();
        // Layout is applied only through events, so the first measurement must wait until the
        // shown window has settled.
        Settle();
    }

    // A resize or tab switch posts layout work that can post more work in turn, so a single round
    // of processEvents may leave geometry stale. Five rounds are run before anything is measured.
    void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Maps the widget's origin into window coordinates and keeps its size. For example, a list at
    // (5,5) inside a tab whose origin sits at (10,40) in the window gives QRect(15,45,w,h).
    QRect InWindow(const QWidget* w) const { return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size()); }
    void ShowTab(QWidget* tab)
    {
        // Each switch is followed by Settle, because the folder list is moved into the active tab
        // and the layout is rebuilt.
        window->PageControl2->setCurrentWidget(tab);
        Settle();
    }

    // The controls a user sees on the active tab, the strip and the button.
    std::vector<QWidget*> VisibleControls(QWidget* tab) const
    {
        // The folder list, drive box, Upload button and communication strip are present on every
        // tab. Only the active tab's own controls are added to them, since hidden tabs' controls
        // would fail the visibility ASSERT.
        TForm_Principale& w = *window;
        std::vector<QWidget*> all = {w.QualeDirectory, w.QualeDrive, w.UploadButton, w.Lbl_Ser_Port, w.Comm,
                                     w.CommBar,        w.Lbl_mtx_addr, w.Addr};
        if (tab == w.TabAPPL)
            all.insert(all.end(), {w.Lbl_IUP, w.Lbl_BLB, w.Lbl_DEV, w.QualeIUP, w.QualeBLB, w.QualeDEV, w.CheckIUP,
                                   w.CheckBLB, w.CheckDEV, w.CheckGRP, w.CheckCompression});
        if (tab == w.TabBIOS)
            all.push_back(w.QualeBIOS);
        if (tab == w.TabBOOT)
            all.insert(all.end(), {w.QualeBOOT, w.Lbl_Psw_Boot, w.Pswd, w.PswdButton});
        if (tab == w.TabVarPub)
            all.push_back(w.QualeVarPub);
        if (tab == w.TabStorici)
            all.push_back(w.QualeStorico);
        return all;
    }

    // An ASSERT failure inside this void helper ends only the helper. The caller goes on to the
    // next tab and still takes the screenshot.
    void ExpectNothingOverlapsOrIsCut(QWidget* tab, const std::string& where)
    {
        const std::vector<QWidget*> controls = VisibleControls(tab);
        // rect() is anchored at (0,0) with the window's size, so contains() below means the
        // control lies wholly inside the window.
        const QRect client = window->rect();
        for (QWidget* c : controls) {
            ASSERT_TRUE(c->isVisible()) << where << ": " << c->objectName().toStdString();
            const QRect r = InWindow(c);
            EXPECT_TRUE(client.contains(r)) << where << ": " << c->objectName().toStdString() << " leaves the window";
            // A control narrower than it asks to be is cut off.
            EXPECT_GE(c->width(), c->minimumSizeHint().width()) << where << ": " << c->objectName().toStdString();
            EXPECT_GE(c->height(), c->minimumSizeHint().height()) << where << ": " << c->objectName().toStdString();
        }
        // Each pair is checked once, because j starts after i. On the Application tab the list has
        // 19 controls, which gives 19·18/2 = 171 checks.
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(InWindow(controls[i]).intersects(InWindow(controls[j])))
                    << where << ": " << controls[i]->objectName().toStdString() << " overlaps "
                    << controls[j]->objectName().toStdString();
    }

    // Checks the tab's layout rules: the folder and drive lists stacked, the tab's lists level
    // with the folder list, the per-tab extras, and the Upload button centred below the tabs.
    void ExpectTabInvariants(QWidget* tab, const std::string& where)
    {
        TForm_Principale& w = *window;
        const QRect folder = InWindow(w.QualeDirectory);
        EXPECT_EQ(w.QualeDirectory->parentWidget(), tab) << where << ": the folder list stands in the active tab";
        const QRect drive = InWindow(w.QualeDrive);
        EXPECT_GT(drive.top(), folder.bottom()) << where;
        EXPECT_EQ(drive.left(), folder.left()) << where;
        // QRect::right() is inclusive. A list whose left edge is at folder.right()+10 therefore
        // leaves at least 9 empty pixels between the two lists.
        auto level = [&](QWidget* list) {
            const QRect r = InWindow(list);
            EXPECT_EQ(r.top(), folder.top()) << where << ": " << list->objectName().toStdString();
            EXPECT_EQ(r.height(), folder.height()) << where << ": " << list->objectName().toStdString();
            EXPECT_GE(r.left(), folder.right() + 10) << where << ": " << list->objectName().toStdString();
            return r;
        };
        // The lists are visited in the order IUP, BLB, DEV, and each must start past the previous
        // one. With the folder list they form four columns, each within 2 px of the folder list's
        // width.
        if (tab == w.TabAPPL) {
            int previousRight = folder.right();
            for (auto [label, list, box] : {std::tuple<QWidget*, QWidget*, QWidget*>{w.Lbl_IUP, w.QualeIUP, w.CheckIUP},
                                            {w.Lbl_BLB, w.QualeBLB, w.CheckBLB},
                                            {w.Lbl_DEV, w.QualeDEV, w.CheckDEV}}) {
                const QRect r = level(list);
                EXPECT_GE(r.left(), previousRight + 10) << where << ": side by side";
                EXPECT_LE(std::abs(r.width() - folder.width()), 2) << where << ": four equal columns";
                previousRight = r.right();
                const QRect l = InWindow(label);
                EXPECT_LE(std::abs(l.center().x() - r.center().x()), 1) << where << ": caption centred";
                // The caption may touch its list but must not overlap it.
                EXPECT_LE(l.bottom(), r.top()) << where << ": caption above";
                const QRect b = InWindow(box);
                EXPECT_EQ(b.left(), r.left()) << where << ": enable box at the list's left";
                EXPECT_GT(b.top(), r.bottom()) << where << ": enable box below";
            }
            EXPECT_GT(InWindow(w.CheckGRP).top(), InWindow(w.CheckIUP).bottom()) << where;
            EXPECT_EQ(InWindow(w.CheckGRP).left(), InWindow(w.QualeIUP).left()) << where;
            EXPECT_EQ(InWindow(w.CheckCompression).left(), folder.left()) << where;
            EXPECT_GT(InWindow(w.CheckCompression).top(), drive.bottom()) << where;
        } else {
            // Only the list parented to this tab is checked, and the other tabs' lists are
            // skipped. A single list spans two folder columns plus the 10 px between them: a 150
            // px folder list gives 310 ± 2.
            for (QWidget* list : std::initializer_list<QWidget*>{w.QualeBIOS, w.QualeBOOT, w.QualeVarPub, w.QualeStorico})
                if (list->parentWidget() == tab) {
                    const QRect r = level(list);
                    // Two columns and the spacing between them.
                    EXPECT_LE(std::abs(r.width() - (2 * folder.width() + 10)), 2) << where << ": twice the folder list";
                }
        }
        if (tab == w.TabBOOT) {
            const QRect list = InWindow(w.QualeBOOT);
            const QRect label = InWindow(w.Lbl_Psw_Boot);
            EXPECT_GE(label.left(), list.right() + 10) << where << ": the prompt beside the list";
            // The prompt starts no higher than halfway down the list. The -1 allows for rounding
            // when the height is odd.
            EXPECT_GE(label.top(), list.top() + list.height() / 2 - 1) << where << ": from half its height";
            EXPECT_GT(InWindow(w.Pswd).top(), label.bottom()) << where;
            EXPECT_GT(InWindow(w.PswdButton).top(), InWindow(w.Pswd).bottom()) << where;
        }
        const QRect tabs = InWindow(w.PageControl2);
        const QRect button = InWindow(w.UploadButton);
        EXPECT_GT(button.top(), tabs.bottom()) << where;
        EXPECT_LE(std::abs(button.center().x() - tabs.center().x()), 1) << where << ": Upload centred under the tabs";
    }

    // The four horizontal edges of the communication strip: the bar, the port group's right edge
    // and the address group's left edge.
    struct Strip {
        int barLeft, barRight, portRight, addressLeft;
    };
    Strip StripNow()
    {
        TForm_Principale& w = *window;
        const QRect bar = InWindow(w.CommBar);
        return {bar.left(), bar.right(), InWindow(w.Comm).right(), InWindow(w.Lbl_mtx_addr).left()};
    }

    // Members are destroyed in reverse order. The window therefore goes before the two temporary
    // folders it reads are removed.
    TempFolder home;
    TempFolder files;
    std::unique_ptr<TForm_Principale> window;
};

TEST_F(UploadPageLayout, DefaultAndEnlargedSizes_KeepTheInvariants_AndArePictured)
{
    TForm_Principale& w = *window;
    // This is checked before any resize, so it measures the size the window opens with.
    EXPECT_EQ(w.size(), QSize(705, 510)) << "the window's default size fits the layout";
    // mkpath also returns true when the folder already exists, so repeated runs do not fail here.
    const QString folder = QString(k32::test::BuildBinDir()) + "/../screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString platform = QGuiApplication::platformName();
    const std::pair<const char*, QSize> sizes[] = {{"default", QSize(705, 510)}, {"enlarged", QSize(1100, 800)}};
    for (const auto& [name, size] : sizes) {
        w.resize(size);
        Settle();
        // Stops the test if the resize did not take. Every later measurement assumes this exact
        // size.
        ASSERT_EQ(w.size(), size);
        // The folder list's place is taken on the Application tab. Every tab must then show it at
        // exactly that place, even though it is reparented into each tab.
        ShowTab(w.TabAPPL);
        const QRect folderList = InWindow(w.QualeDirectory);
        for (QWidget* tab : {w.TabAPPL, w.TabBIOS, w.TabBOOT, w.TabVarPub, w.TabStorici}) {
            ShowTab(tab);
            const std::string where = std::string(name) + " " + tab->objectName().toStdString();
            EXPECT_EQ(InWindow(w.QualeDirectory), folderList) << where << ": the folder list stays where it is";
            ExpectNothingOverlapsOrIsCut(tab, where);
            ExpectTabInvariants(tab, where);
            // The file name takes the form upload-<tab object
            // name>-<default|enlarged>-<platform>.png, so runs on different Qt platforms do not
            // overwrite each other.
            const QString file =
                folder + "/upload-" + tab->objectName() + "-" + name + "-" + platform + ".png";
            // grab() renders the window into a pixmap. save() returns false when the file cannot
            // be written.
            EXPECT_TRUE(w.grab().save(file)) << file.toStdString();
        }
        const QRect bar = InWindow(w.CommBar);
        EXPECT_LE(std::abs(bar.center().x() - w.width() / 2), 1) << name << ": the bar is centred";
        const Strip s = StripNow();
        // Both use the inclusive right(), so left - right - 1 counts the empty pixels: a 30 px gap
        // on each side of the bar.
        EXPECT_EQ(s.barLeft - s.portRight - 1, 30) << name;
        EXPECT_EQ(s.addressLeft - s.barRight - 1, 30) << name;
    }
}

// A centred bar moves by half the width change, so 100 px wider moves it 50 px. The port and
// address groups must move by the same 50 px to keep their gaps. The start size is 800, not the
// default.
TEST_F(UploadPageLayout, WideningBy100_MovesTheBar50_AndKeepsTheGroupsBesideIt)
{
    TForm_Principale& w = *window;
    w.resize(800, 600);
    Settle();
    const Strip before = StripNow();
    w.resize(900, 600);
    Settle();
    const Strip after = StripNow();
    EXPECT_EQ(after.barLeft - before.barLeft, 50);
    EXPECT_EQ(after.portRight - before.portRight, 50);
    EXPECT_EQ(after.addressLeft - before.addressLeft, 50);
}

} // namespace
} // namespace k32::test
