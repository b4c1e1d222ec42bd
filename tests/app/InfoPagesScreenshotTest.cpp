// Pictures of the information pages for a board with and one without a
// file table, after the query has run against the simulated controller.
// They land in build/screenshots/ for a person to look at; the test checks
// that they were written.
#include "common/BuildPaths.h"
#include "common/CaseName.h"
#include "common/MainWindowRig.h"
#include "sim/Boards.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

class InfoScreenshots : public ::testing::TestWithParam<const char*> {};

TEST_P(InfoScreenshots, PagesOfABoard)
{
    mtxsim::ControllerConfig config;
    config.board = *mtxsim::FindBoard(GetParam());
    SimulatedWindowRig rig(config);
    const auto window = rig.MakeWindow();
    TForm_Principale& w = *window;
    w.show();
    for (int i = 0; i < 20000 && !(w.Core().Link.LinkState == 4 && w.Core().Query.InfoStep == 7); ++i) {
        rig.clock.Advance(1);
        w.TmrComunicaTimer();
    }
    ASSERT_EQ(w.Core().Link.LinkState, 4);
    const QString folder = QString(k32::test::BuildBinDir()) + "/../screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    for (QWidget* page : {w.TabSheetInfo, w.TabSheetHardInfo}) {
        w.PageControl1->setCurrentWidget(page);
        const QString file = folder + "/info-" + GetParam() + "-" + page->objectName() + ".png";
        EXPECT_TRUE(w.grab().save(file)) << file.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, InfoScreenshots, ::testing::Values("classic", "ft-gen2"),
                         [](const auto& info) { return CaseName(info.param); });

} // namespace
} // namespace k32::test
