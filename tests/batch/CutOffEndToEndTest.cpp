// Batch runs of the real program against mtxsim that are cut off on their
// way (the program killed, the controller gone quiet), followed by a run in
// the same folder: what the first left behind must claim no more than
// happened, and the second must find it so.
#include "batch/BatchProcessRig.h"
#include "common/FilesMatching.h"
#include "common/FileSizeLimit.h"
#include "common/RecordingMessageService.h"
#include "logs/ListedRecords.h"
#include "logs/LogConversion.h"
#include "logs/LogTestData.h"
#include "platform/MessageService.h"
#include "sim/LogArea.h"
#include "sim/LogFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace k32::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

bool HasLine(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A log's .bin as a pass that asks for it whole writes it: the log flash, the
// log's ID_STO and its last record index, then the log's stream as mtxsim's
// demo log area holds it with `copies` more records, a minute apart.
std::string WholeLogBin(uint8_t idSto, uint32_t copies)
{
    mtxsim::LogData log = mtxsim::DemoLogArea().logs.at(idSto);
    mtxsim::AddRecordCopies(log, copies, 60);
    const uint32_t index = log.IndexReached();
    std::string bin = {0, static_cast<char>(idSto), static_cast<char>(index >> 24), static_cast<char>(index >> 16),
                       static_cast<char>(index >> 8), static_cast<char>(index)};
    const std::vector<uint8_t> stream = log.Stream();
    bin.append(stream.begin(), stream.end());
    return bin;
}

// The CSV of a log's .bin, with the public variables a pass left in the
// batch folder.
std::string CsvOf(const std::filesystem::path& folder, const std::string& bin, const std::string& logName,
                  uint8_t idSto)
{
    RecordingMessageService messages;
    PublicVariables varp(messages);
    varp.VarpPath = (folder / "PUBVAR.pvt").string();
    varp.Leggi_VARP();
    EXPECT_TRUE(varp.VarpLoaded) << "the public variables of the pass cannot be read";
    return ConvertLogData(std::span(reinterpret_cast<const uint8_t*>(bin.data()), bin.size()), logName, idSto, false,
                          varp);
}

// The one file of a folder matching `pattern` that is not `other`; empty
// when there is none.
std::filesystem::path OtherThan(const std::filesystem::path& folder, const std::string& pattern,
                                const std::filesystem::path& other)
{
    for (const auto& f : FilesMatching(folder, pattern))
        if (f != other)
            return f;
    return {};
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
    const bool halfway = WaitFor([&] { return sim.Count(" RX 00 41 00 00 48 00 04 00") > 0; }, 60s);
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
    const bool asked = WaitFor(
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

// The disk fills for a moment while a log's records come, then has room
// again. The pass fails at the packet the disk refused (the line is not
// blamed) and leaves nothing of the log: no .bin under its name, nothing in
// the archive; the next pass brings the log whole, every record once.
TEST(CutOffEndToEnd, ALogPassWhoseDiskFillsForAMomentFailsAndTheNextBringsTheRecords)
{
    BatchProcess run;
    SimulatorProcess sim;
    // On a line of 28800 baud the log's packets take their time.
    ASSERT_TRUE(sim.Start(run.home.Path(), 2, {"--board", "ft-gen2", "--log-demo", "2", "--wire-baud", "28800"}))
        << sim.error;
    ASSERT_TRUE(sim.Control("log-fill 2 1 400"));
    ASSERT_TRUE(WaitFor([&] { return sim.Count("control: log-fill") == 1; }, 5s));
    run.process.ignoreFileSizeSignal = true;
    ASSERT_TRUE(run.Start("kastrel32", {"VELTO_DWL_LOGS_EXT"}));
    // Once a few packets of TEMP are in (in the .bin's temporary file): no
    // file may grow past a few bytes more, until the program has met the
    // refusal (its report says so).
    std::filesystem::path bin;
    const bool coming = WaitFor(
        [&] {
            for (const auto& f : FilesMatching(run.batchFolder, R"(\.\d+ TEMP\.bin\.tmp-.*)")) {
                std::error_code ec;
                if (std::filesystem::file_size(f, ec) >= 3000 && !ec) {
                    bin = f;
                    return true;
                }
            }
            return false;
        },
        120s);
    ASSERT_TRUE(coming) << run.ReportText();
    ASSERT_TRUE(FileSizeLimit::Apply(run.process.Pid(), std::filesystem::file_size(bin) + 100))
        << "the file size limit of the program could not be set";
    const bool refused = WaitFor(
        [&] { return run.ReportText().find(" ### UNABLE TO WRITE FILE") != std::string::npos; }, 120s);
    ASSERT_TRUE(FileSizeLimit::Apply(run.process.Pid(), RLIM_INFINITY));
    ASSERT_TRUE(refused) << run.ReportText();
    ASSERT_TRUE(run.WaitForEnd(" END KASTREL32", 120s)) << run.ReportText();
    const Lines failed = run.MaskedLines();
    const std::string binName = bin.filename().string().substr(1, bin.filename().string().find(".tmp-") - 1);
    EXPECT_TRUE(HasLine(failed, " ### UNABLE TO WRITE FILE : <folder>/" + binName)) << run.ReportText();
    EXPECT_TRUE(HasLine(failed, " >>>>>  ERROR  >>>>>  LOG DOWNLOAD FAILED"));
    EXPECT_FALSE(HasLine(failed, " ### too much problems ; please retry "));
    EXPECT_TRUE(FilesMatching(run.batchFolder, R"(\d+ TEMP\.bin)").empty()) << "a cut .bin under its name";
    EXPECT_EQ(TemporaryFilesIn(run.batchFolder), std::vector<std::string>{});
    EXPECT_EQ(ReadWholeFile(FilesMatching(run.batchFolder, ".*_ARCHIVE\\.txt").at(0)).find("[TEMP"), std::string::npos);

    std::filesystem::remove(run.batchFolder / "Report.txt");
    run.process.ignoreFileSizeSignal = false;
    ASSERT_TRUE(run.Run("kastrel32", {"VELTO_DWL_LOGS_EXT"}, " END KASTREL32", 120s)) << run.ReportText();
    EXPECT_TRUE(HasLine(run.MaskedLines(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ")) << run.ReportText();
    const std::filesystem::path secondBin = OtherThan(run.batchFolder, R"(\d+ TEMP\.bin)", bin);
    ASSERT_FALSE(secondBin.empty());
    // The log as mtxsim holds it: the demo log with 400 copies of its records.
    const std::string expected = WholeLogBin(mtxsim::kDemoEventLog, 400);
    // The next pass brought it whole, every record once.
    EXPECT_TRUE(ReadWholeFile(secondBin) == expected) << "the second .bin is not the log";
    // The first kept nothing of it: the second's .bin is the only one.
    EXPECT_EQ(FilesMatching(run.batchFolder, R"(\d+ TEMP\.bin)").size(), 1u);
    // And the CSV is the conversion of the whole log.
    std::filesystem::path csv = secondBin;
    csv.replace_extension(".csv");
    EXPECT_EQ(ReadWholeFile(csv), CsvOf(run.batchFolder, expected, "TEMP", mtxsim::kDemoEventLog));
    const std::string archive = ReadWholeFile(FilesMatching(run.batchFolder, ".*_ARCHIVE\\.txt").at(0));
    EXPECT_NE(archive.find("[TEMP]\nDownloads Counter=1\nLast=404\n"), std::string::npos) << archive;
}


// A log pass onto a disk that is full from the start: a file may not grow
// past 12000 bytes, so the long log's .bin fits and its CSV does not. That
// log is not saved (neither its .bin nor its CSV stands under its name, the
// archive lists nothing of it) and the pass fails; the log whose CSV was
// written is done. The next pass, with room, brings the log that was not
// saved whole, from its first record, and no record of the other again.
TEST(CutOffEndToEnd, ALogPassOntoAFullDiskFailsAndTheNextWithRoomBringsTheMissingRecords)
{
    BatchProcess run;
    SimulatorProcess sim;
    ASSERT_TRUE(sim.Start(run.home.Path(), 2, {"--board", "ft-gen2", "--log-demo", "2"})) << sim.error;
    ASSERT_TRUE(sim.Control("log-fill 2 33 400"));
    ASSERT_TRUE(WaitFor([&] { return sim.Count("control: log-fill") == 1; }, 5s));
    const std::string expected = WholeLogBin(mtxsim::kDemoFrequencyLog, 400);
    constexpr rlim_t kRoom = 12000;
    ASSERT_LT(expected.size(), kRoom) << "the .bin must fit";

    run.process.fileSizeLimit = kRoom;
    ASSERT_TRUE(run.Run("kastrel32", {"VELTO_DWL_LOGS_EXT"}, " END KASTREL32", 120s)) << run.ReportText();
    const std::string expectedCsv = CsvOf(run.batchFolder, expected, "FREQ LOG", mtxsim::kDemoFrequencyLog);
    ASSERT_GT(expectedCsv.size(), kRoom) << "the CSV must not fit";
    const Lines failed = run.MaskedLines();
    EXPECT_TRUE(HasLine(failed, " - problem : LOG DATA NOT SAVED -")) << run.ReportText();
    EXPECT_TRUE(HasLine(failed, " >>>>>  ERROR  >>>>>  LOG DOWNLOAD FAILED")) << run.ReportText();
    EXPECT_FALSE(HasLine(failed, " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ")) << run.ReportText();
    EXPECT_TRUE(FilesMatching(run.batchFolder, R"(\d+ FREQ LOG\.csv)").empty()) << "a cut CSV under its name";
    EXPECT_TRUE(FilesMatching(run.batchFolder, R"(\d+ FREQ LOG\.bin)").empty()) << "an unsaved log's .bin";
    EXPECT_EQ(ReadWholeFile(FilesMatching(run.batchFolder, ".*_ARCHIVE\\.txt").at(0)).find("[FREQ LOG"),
              std::string::npos);
    const auto tempCsv = FilesMatching(run.batchFolder, R"(\d+ TEMP\.csv)");
    ASSERT_EQ(tempCsv.size(), 1u);
    EXPECT_EQ(ReadWholeFile(tempCsv[0]), logtest::kEventCsvStandard);

    std::filesystem::remove(run.batchFolder / "Report.txt");
    run.process.fileSizeLimit = RLIM_INFINITY;
    ASSERT_TRUE(run.Run("kastrel32", {"VELTO_DWL_LOGS_EXT"}, " END KASTREL32", 120s)) << run.ReportText();
    EXPECT_TRUE(HasLine(run.MaskedLines(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ")) << run.ReportText();
    const auto freqBins = FilesMatching(run.batchFolder, R"(\d+ FREQ LOG\.bin)");
    ASSERT_EQ(freqBins.size(), 1u) << run.ReportText();
    const std::filesystem::path secondBin = freqBins[0];
    EXPECT_TRUE(ReadWholeFile(secondBin) == expected) << "the second .bin is not the whole log";
    std::filesystem::path csv = secondBin;
    csv.replace_extension(".csv");
    EXPECT_TRUE(ReadWholeFile(csv) == expectedCsv) << "the second CSV is not the whole log's";
    // TEMP was saved by the first pass: the second has nothing of it again,
    // an empty .bin and a CSV without records.
    std::filesystem::path secondTemp = OtherThan(run.batchFolder, R"(\d+ TEMP\.csv)", tempCsv[0]);
    ASSERT_FALSE(secondTemp.empty()) << run.ReportText();
    EXPECT_EQ(ReadWholeFile(secondTemp), CsvOf(run.batchFolder, "", "TEMP", mtxsim::kDemoEventLog));
    secondTemp.replace_extension(".bin");
    EXPECT_EQ(ReadWholeFile(secondTemp), "");
    const std::string archive = ReadWholeFile(FilesMatching(run.batchFolder, ".*_ARCHIVE\\.txt").at(0));
    EXPECT_NE(archive.find("[FREQ LOG]\nDownloads Counter=1\nLast=403\n"), std::string::npos) << archive;
    EXPECT_EQ(TemporaryFilesIn(run.batchFolder), std::vector<std::string>{});
}

// A log downloaded onto a full disk, then by passes killed while its records
// come, then by a pass with room; later, with more records, by a pass killed
// again and one with room. A log cut off leaves neither a .bin under its
// name nor a download in the archive, and the temporary files of a killed
// pass go at the next pass's first write into the folder: in the end each
// record stands in exactly one listed .bin, and no temporary file is left.
TEST(CutOffEndToEnd, FullDiskAndKilledPassesLeaveEachRecordInOneListedBin)
{
    BatchProcess run;
    SimulatorProcess sim;
    // On a line of 28800 baud the log's packets take their time.
    ASSERT_TRUE(sim.Start(run.home.Path(), 2, {"--board", "ft-gen2", "--log-demo", "2", "--wire-baud", "28800"}))
        << sim.error;
    mtxsim::LogData temp = mtxsim::DemoLogArea().logs.at(mtxsim::kDemoEventLog);
    const mtxsim::LogData freq = mtxsim::DemoLogArea().logs.at(mtxsim::kDemoFrequencyLog);
    size_t fills = 0;
    const auto fill = [&](uint32_t copies) {
        mtxsim::AddRecordCopies(temp, copies, 60);
        ++fills;
        return sim.Control("log-fill 2 1 " + std::to_string(copies)) &&
               WaitFor([&] { return sim.Count("control: log-fill") == fills; }, 5s);
    };
    ASSERT_TRUE(fill(1000));
    ASSERT_GT(temp.Stream().size(), 20000u) << "the log must be long enough to be cut off midway";
    const std::filesystem::path& folder = run.batchFolder;
    const auto archiveText = [&] {
        const auto archives = FilesMatching(folder, ".*_ARCHIVE\\.txt");
        return archives.size() == 1 ? ReadWholeFile(archives[0]) : std::string("no single archive");
    };
    // The records of TEMP are coming into this pass's .bin (into the file
    // that is written aside, or one under its name): a file of that kind
    // that was not there before the pass.
    const auto coming = [&](uint64_t bytes, const std::vector<std::filesystem::path>& before) {
        return WaitFor(
            [&] {
                for (const auto& f : FilesMatching(folder, R"(\.?\d+ TEMP\.bin(\.tmp-.*)?)")) {
                    std::error_code ec;
                    if (std::find(before.begin(), before.end(), f) != before.end())
                        continue;
                    if (std::filesystem::file_size(f, ec) >= bytes && !ec)
                        return true;
                }
                return false;
            },
            120s);
    };
    const auto expectTempNotKept = [&](const std::string& when, size_t listed) {
        SCOPED_TRACE(when);
        EXPECT_EQ(ReadLogInArchive(folder, "TEMP").listed.size(), listed) << archiveText();
        EXPECT_EQ(FilesMatching(folder, R"(\d+ TEMP\.(bin|csv))").size(), 2 * listed) << "a cut log's file";
    };
    const auto newPass = [&] { std::filesystem::remove(folder / "Report.txt"); };
    const auto killedPass = [&](uint64_t at, size_t listed) {
        SCOPED_TRACE("killed once " + std::to_string(at) + " bytes have come");
        newPass();
        const std::vector<std::filesystem::path> before = FilesMatching(folder, ".*");
        ASSERT_TRUE(run.Start("kastrel32", {"VELTO_DWL_LOGS_EXT"}));
        const bool midway = coming(at, before);
        run.process.Signal(SIGKILL);
        ASSERT_TRUE(midway) << run.ReportText();
        EXPECT_EQ(run.process.Wait(5s), 128 + SIGKILL);
        expectTempNotKept("killed", listed);
        // The killed pass's .bin, not yet taken away; those of earlier
        // killed passes went at this pass's first write.
        EXPECT_EQ(TemporaryFilesIn(folder).size(), 1u);
    };
    const auto passWithRoom = [&] {
        newPass();
        ASSERT_TRUE(run.Run("kastrel32", {"VELTO_DWL_LOGS_EXT"}, " END KASTREL32", 180s)) << run.ReportText();
        EXPECT_TRUE(HasLine(run.MaskedLines(), " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ")) << run.ReportText();
        EXPECT_EQ(TemporaryFilesIn(folder), std::vector<std::string>{});
        ExpectEachRecordInOneListedBin(folder, "TEMP", temp);
        ExpectEachRecordInOneListedBin(folder, "FREQ LOG", freq);
    };

    // Onto a full disk: no file may grow past 6000 bytes.
    run.process.fileSizeLimit = 6000;
    ASSERT_TRUE(run.Run("kastrel32", {"VELTO_DWL_LOGS_EXT"}, " END KASTREL32", 180s)) << run.ReportText();
    run.process.fileSizeLimit = RLIM_INFINITY;
    EXPECT_TRUE(HasLine(run.MaskedLines(), " >>>>>  ERROR  >>>>>  LOG DOWNLOAD FAILED")) << run.ReportText();
    EXPECT_TRUE(HasLine(run.MaskedLines(), " Log Data : TEMP")) << run.ReportText();
    expectTempNotKept("full disk", 0);
    EXPECT_EQ(TemporaryFilesIn(folder), std::vector<std::string>{});

    for (const uint64_t at : {1000u, 6000u, 12000u})
        killedPass(at, 0);
    passWithRoom();
    EXPECT_NE(archiveText().find("[TEMP]\nDownloads Counter=1\n"), std::string::npos) << archiveText();

    // More records: the next pass is killed while they come, the one after
    // it brings them.
    ASSERT_TRUE(fill(300));
    killedPass(2000, 1);
    passWithRoom();
    EXPECT_NE(archiveText().find("[TEMP]\nDownloads Counter=2\n"), std::string::npos) << archiveText();
    EXPECT_EQ(ReadLogInArchive(folder, "TEMP").listed.size(), 2u);
}

} // namespace
} // namespace k32::test
