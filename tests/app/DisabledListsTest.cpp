// A disabled file list as the X server shows it: its pixels are read back
// from the window system (Xvfb), so the style's own colours count, not what
// the palette was told. The list keeps its silver and its names stay
// readable: at least 4.5:1 between the names' grey and the silver, as for
// any text that has to be read.
#include "app/WindowRig.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace k32::test {
namespace {

double RelativeLuminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString Hex(QRgb c)
{
    return QString("#%1").arg(c & 0xFFFFFF, 6, 16, QChar('0')).toUpper();
}

// What the list's viewport shows on the screen: its most common colour (the
// background), the colour furthest from it in contrast (the names' ink) and
// how many pixels differ from the background.
struct ListPixels {
    QRgb background = 0;
    QRgb ink = 0;
    int inkPixels = 0;
};

ListPixels ReadListPixels(QWidget& window, QWidget& list)
{
    QWidget* viewport = static_cast<QAbstractScrollArea&>(list).viewport();
    viewport->repaint();
    QApplication::processEvents();
    const QPoint at = viewport->mapTo(&window, QPoint(0, 0));
    const QImage image = window.screen()
                             ->grabWindow(window.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    ListPixels p;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            most = n;
            p.background = colour;
        }
    double best = 0;
    for (const auto& [colour, n] : counts) {
        if (colour == p.background)
            continue;
        p.inkPixels += n;
        if (const double c = Contrast(colour, p.background); c > best) {
            best = c;
            p.ink = colour;
        }
    }
    return p;
}

TEST(DisabledFileLists, KeepTheirSilverWithNamesThatCanBeRead)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X server: run it under xvfb-run";
    WindowRig rig("classic");
    for (const char* name : {"first_IUP.DWL", "TEMP.iup", "Tower_BLK.DWL", "plant.blb", "defaults.DEV",
                             "Line_7_DEV.DWL", "bios_mtx2_v4.bin", "T_BIOS.DWL"})
        rig.File(name, Bytes(16, 0x11));
    TForm_Principale& w = rig.W();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    struct Case {
        const char* name;
        std::function<void()> act;
        QWidget* tab;
        FileListBox* list;
    };
    const Case cases[] = {
        {"IUP list unticked", [&] { w.CheckIUP->setChecked(false); }, w.TabAPPL, w.QualeIUP},
        {"BLB list unticked", [&] { w.CheckBLB->setChecked(false); }, w.TabAPPL, w.QualeBLB},
        {"DEV list ticked and unticked again",
         [&] {
             w.CheckDEV->setChecked(true);
             w.CheckDEV->setChecked(false);
         },
         w.TabAPPL, w.QualeDEV},
        {"IUP list during a transfer", [&] { w.DisableDeviceUi(); }, w.TabAPPL, w.QualeIUP},
        {"BLB list during a transfer", [&] { w.DisableDeviceUi(); }, w.TabAPPL, w.QualeBLB},
        {"BIOS list during a transfer", [&] { w.DisableDeviceUi(); }, w.TabBIOS, w.QualeBIOS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.EnableDeviceUi();
        for (QCheckBox* box : {w.CheckIUP, w.CheckBLB})
            box->setChecked(true);
        w.PageControl2->setCurrentWidget(c.tab);
        c.act();
        ASSERT_FALSE(c.list->isEnabled());
        ASSERT_GT(c.list->count(), 0);
        const ListPixels p = ReadListPixels(w, *c.list);
        EXPECT_EQ(Hex(p.background).toStdString(), "#C0C0C0") << "the list lost its silver";
        EXPECT_GT(p.inkPixels, 20) << "no names drawn";
        const double contrast = Contrast(p.ink, p.background);
        EXPECT_GE(contrast, 4.5) << "names in " << Hex(p.ink).toStdString() << " on "
                                 << Hex(p.background).toStdString() << ": " << contrast << ":1";
    }
}

} // namespace
} // namespace k32::test
