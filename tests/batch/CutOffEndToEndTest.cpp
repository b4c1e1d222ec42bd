// Batch runs of the real program against mtxsim that are cut off on their
// way (the program killed, the controller gone quiet), followed by a run in
// the same folder: what the first left behind must claim no more than
// happened, and the second must find it so.
#include "batch/BatchProcessRig.h"
#include "logs/LogTestData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

namespace k32::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The files of a folder whose names match `pattern`.
std::vector<std::filesystem::path> FilesMatching(const std::filesystem::path& folder, const std::string& pattern)
{
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (std::regex_match(e.path().filename().string(), std::regex(pattern)))
            out.push_back(e.path());
    return out;
}

bool HasLine(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A parameter download killed halfway leaves no parameter file: a batch run
// in the folder afterwards finds nothing to upload to the controller.
TEST(CutOffEndToEnd, AParameterDownloadKilledHalfwayLeavesNothingTheUploadListsOffer)
{
    BatchProcess first;
    SimulatorProcess sim;
    // On a line of 28800 baud the four blocks of the parameters take their time.
    ASSERT_TRUE(sim.Start(first.home.Path(), 2, {"--board", "classic", "--wire-baud", "28800"})) << sim.error;
    ASSERT_TRUE(first.Start("kastrel32", {"VELTO_DWL_PARAMS"}));
    // Killed once two of the four blocks have come: the third (0x4800) is asked for.
    const bool halfway = SimulatorProcess::WaitFor([&] { return sim.Count(" RX 00 41 00 00 48 00 04 00") > 0; }, 60s);
    first.process.Signal(SIGKILL);
    ASSERT_TRUE(halfway) << first.ReportText();
    EXPECT_EQ(first.process.Wait(5s), 128 + SIGKILL);
    EXPECT_TRUE(FilesMatching(first.batchFolder, R"(.*\.dev)").empty());

    // The next run in the folder: the controller, and no parameter file.
    std::filesystem::remove(first.batchFolder / "Report.txt");
    ASSERT_TRUE(first.Run("kastrel32", {}, " END KASTREL32", 120s)) << first.ReportText();
    const Lines lines = first.MaskedLines();
    EXPECT_TRUE(HasLine(lines, " ON LINE")) << first.ReportText();
    EXPECT_FALSE(HasLine(lines, " -- START UPLOAD DEFAULT PARAMETERS --------------")) << first.ReportText();
    EXPECT_EQ(sim.Count(" RX 00 46"), 0u) << "no flash erased";
}

// A first log pass cut off before the log project came (the program killed
// while it waits for it) leaves an archive without the log project's CRC and
// no log project file; the next pass in the folder downloads the log project
// and then every log.
TEST(CutOffEndToEnd, AFirstLogPassCutOffBeforeTheLogProjectThenAPassThatCompletes)
{
    BatchProcess first;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(first.home.Path(), 2, {"--board", "ft-gen2", "--log-demo", "2"})) << sim.error;
    // The log project's first packet is lost on the line, however often it
    // is asked for: it never comes.
    ASSERT_TRUE(sim.Control("log-fault lose L 0 1000"));
    ASSERT_TRUE(first.Start("kastrel32", {"VELTO_DWL_LOGS_EXT"}));
    const bool asked = SimulatorProcess::WaitFor(
        [&] { return first.ReportText().find(" DOWNLOAD LOG PROJECT : start ") != std::string::npos; }, 120s);
    std::this_thread::sleep_for(1s);
    first.process.Signal(SIGKILL);
    ASSERT_TRUE(asked) << first.ReportText();
    EXPECT_EQ(first.process.Wait(5s), 128 + SIGKILL);
    ASSERT_EQ(FilesMatching(first.batchFolder, ".*_ARCHIVE\\.txt").size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(first.batchFolder / "PUBVAR.pvt"));
    EXPECT_FALSE(std::filesystem::exists(first.batchFolder / "LOGPRJ.lct"));

    ASSERT_TRUE(sim.Control("log-fault clear"));
    std::filesystem::remove(first.batchFolder / "Report.txt");
    ASSERT_TRUE(first.Run("kastrel32", {"VELTO_DWL_LOGS_EXT"}, " END KASTREL32", 180s)) << first.ReportText();
    const Lines lines = first.MaskedLines();
    EXPECT_FALSE(HasLine(lines, " DOWNLOAD PUBLIC VARIABLES : start ")) << first.ReportText();
    EXPECT_TRUE(HasLine(lines, " DOWNLOAD LOG PROJECT : end "));
    EXPECT_TRUE(HasLine(lines, " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ")) << first.ReportText();
    const auto temp = FilesMatching(first.batchFolder, R"(\d+ TEMP\.csv)");
    ASSERT_EQ(temp.size(), 1u);
    EXPECT_EQ(ReadWholeFile(temp[0]), logtest::kEventCsvStandard);
    const std::string archive = ReadWholeFile(FilesMatching(first.batchFolder, ".*_ARCHIVE\\.txt")[0]);
    EXPECT_NE(archive.find("[LOG PROJECT]\ndownloaded="), std::string::npos) << archive;
}

} // namespace
} // namespace k32::test
