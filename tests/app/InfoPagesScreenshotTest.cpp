// Pictures of the information pages for a board with and one without a
// file table, after the query has run against the simulated controller.
// They land in build/screenshots/ for a person to look at; the test checks
// that they were written.
#include "common/BuildPaths.h"
#include "app/Principale.h"
#include "batch/BatchRun.h"
#include "common/CaseName.h"
#include "sim/Boards.h"
#include "sim/Controller.h"
#include "sim/InProcessPort.h"

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

namespace k32::test {
namespace {

class InfoScreenshots : public ::testing::TestWithParam<const char*> {};

TEST_P(InfoScreenshots, PagesOfABoard)
{
    SimulatedTickClock clock;
    mtxsim::ControllerConfig config;
    config.board = *mtxsim::FindBoard(GetParam());
    mtxsim::Controller sim(clock, config);
    mtxsim::InProcessPortProvider ports(sim, clock);
    RecordingMessageService messages;
    BatchRun batch;
    AppServices services;
    services.clock = &clock;
    services.ports = &ports;
    services.messages = &messages;
    services.batch = &batch;
    services.programFolder = std::filesystem::temp_directory_path();
    services.executableFolder = k32::test::BuildBinDir();
    TForm_Principale w(services);
    w.TmrComunica->stop();
    w.show();
    for (int i = 0; i < 20000 && !(w.Core().Link.LinkState == 4 && w.Core().Query.InfoStep == 7); ++i) {
        clock.Advance(1);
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
