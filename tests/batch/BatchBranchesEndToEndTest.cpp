// Batch runs of the real program against mtxsim, one branch of the batch
// machine each: the report line by line (times masked), what the
// controller's flash holds afterwards, the exit status and the settings file.
#include "batch/BatchProcessRig.h"
#include "common/FilesMatching.h"
#include "common/CaseName.h"
#include "logs/LogTestData.h"
#include "transfer/FileTableFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace k32::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

const std::string kSuccess = " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ";
const Lines kWrite = {" >>> erasing flash... ", " >>> OK <<< ", " >>> writing flash... ", " >>> OK <<< "};
const Lines kClassicIdentity = {" DEVICE TYPE : mTX1", " MODEL SIZE : LARGE", " RAM SIZE: (?) KB"};
const Lines kClassicOnLine = Join({{" ON LINE", " BOOT\tREL. 02.10\tDATE Mar 15 2011 ",
                                    " BIOS\tREL. 02.40\tDATE Feb 02 2012 "},
                                   kClassicIdentity});
const Lines kFileTableOnLine = {" ON LINE",
                                " BOOT\tREL. 03.10\tDATE Oct 11 2014 ",
                                " BIOS\tREL. 03.62\tDATE May 23 2015 ",
                                " DEVICE TYPE : mTX1",
                                " MODEL : mTX1 XS",
                                " MODEL SIZE : LARGE",
                                " FLASH 0 SIZE: 1 MB",
                                " FLASH 2 SIZE: 1 MB",
                                " FLASH 3 SIZE: 1 MB",
                                " RAM SIZE: 512 KB"};
const char* const kStart = " START KASTREL32";
const char* const kEnd = " END KASTREL32";

// The end of an application upload, then the parameters from the DEV file:
// main copy, backup copy, reset, and the end of the run.
Lines ApplicationEndThenParameters(const std::string& dev)
{
    return Join({{kSuccess, " -- END UPLOAD APPLICATION -----------------------",
                  " -- START UPLOAD DEFAULT PARAMETERS --------------", " >>> checked file : <folder>/" + dev,
                  " >>> Parameters Uploading - MAIN COPY <<< "},
                 kWrite,
                 {" >>> Parameters Uploading - BACKUP COPY <<< "},
                 kWrite,
                 {" >>> Parameters Uploading - RESET <<< ", kSuccess,
                  " -- END UPLOAD DEFAULT PARAMETERS ----------------", kEnd}});
}

class BatchBranch : public ::testing::TestWithParam<BatchScenario> {};

TEST_P(BatchBranch, ReportFlashAndExitAsTheBranchWants)
{
    RunScenario(GetParam());
}

BatchScenario ClassicApplication()
{
    // The BIOS's name is one the window's own mask would not list; the BLB
    // list holds it and a boot image before the BLB file, which is taken.
    const Bytes bios = BiosFile('1', "02", "40", 0x40000);
    const Bytes first = Iup(2000, 1), second = Iup(1500, 2);
    const Bytes blb = BlbFile(3000);
    const Bytes dev = ParamFile("DEV", Data(200, 3));
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    const Bytes parameters = ExpectedImage(dev, 4096, 0x00, 16, 0, false);
    return {
        "BIOS, application and parameters on a classic board",
        "classic",
        {{"NEW_BIOS_240.BIN", bios},
         {"BOOT_old.BIN", BootFile('1', "02", "10")},
         {"zz_app.BIN", blb},
         {"app.iup", first},
         {"Second.IUP", second},
         {"plant.DEV", dev}},
        {},
        Join({{kStart},
              kClassicOnLine,
              {" -- START UPLOAD BIOS ----------------------------", " >>> checked file : <folder>/NEW_BIOS_240.BIN"},
              kWrite,
              {kSuccess, " -- END UPLOAD BIOS ------------------------------", " BIOS\tREL. 02.40\tDATE Mar 15 2011 "},
              kClassicIdentity,
              {" -- START UPLOAD APPLICATION ---------------------", " >>> checked file : <folder>/app.iup",
               " >>> checked file : <folder>/Second.IUP"},
              kWrite,
              {" >>> checked file : <folder>/zz_app.BIN"},
              kWrite,
              ApplicationEndThenParameters("plant.DEV")}),
        {{0x10000, ExpectedImage(bios, 0x40000, 0xFF, 0, 0, false)},
         {0x90000, ExpectedImage(joined, 0x70000, 0xFF, 0, 0, false)},
         {0x50000, ExpectedImage(blb, 0x40000, 0xFF, 0, 0, false)},
         {0x4000, parameters},
         {0x6000, parameters}},
    };
}

BatchScenario BootUpload()
{
    const Bytes boot = BootFile('1', "02", "10");
    return {
        "boot upload, then the controller is read again",
        "classic",
        {{"boot_210.bin", boot}},
        {"VELTO_BOOT"},
        Join({{kStart},
              kClassicOnLine,
              {" -- START UPLOAD BOOT ----------------------------", " >>> checked file : <folder>/boot_210.bin"},
              kWrite,
              {kSuccess, " -- END UPLOAD BOOT ------------------------------", " WAITING FOR mTX RESTARTING"},
              kClassicOnLine,
              {kEnd}}),
        {{0x8000, ExpectedImage(boot, 0x4000, 0xFF, 0, 0, false)}},
    };
}

BatchScenario FileTableApplicationWithGraphicResources()
{
    // The graphic-resource file comes out of the folder's .GRT archive and
    // goes into the image behind the BLB; the DEV follows on its own. The
    // archive also holds a picture, which stays out; the DEV step leaves the
    // graphic resources alone.
    const Bytes iup = FileTableIup(0x301, 3), blb = FileTableBlb(0x80), dev = ParamFile("DEV", Data(300, 4));
    Bytes grp(0x345, 0xFF);
    Put(grp, 0, "GRP");
    const Bytes grpData = Data(0x40, 7);
    std::copy(grpData.begin(), grpData.end(), grp.begin() + 0x100);
    const Bytes table = FileTableOf({0}, 0x301, {}, {}, 0x381);
    uint32_t used = 0;
    const Bytes image = ExpectedFileTableImage(Joined({&iup, &blb, &grp}), table, 0xB0000, used);
    const Bytes parameters = ExpectedImage(dev, 4096, 0x00, 16, 0, false);
    BatchScenario s{
        "file-table application with graphic resources from the .GRT, then the parameters",
        "ft-gen2",
        {{"plant.iup", iup}, {"plant.blb", blb}, {"plant.DEV", dev}},
        {},
        Join({{kStart},
              kFileTableOnLine,
              {" -- START UPLOAD APPLICATION ---------------------", " >>> checked file : <folder>/plant.iup",
               " >>> checked file : <folder>/plant.blb", " >>> checked file : <work>/grt/Panel.grp"},
              kWrite,
              ApplicationEndThenParameters("plant.DEV")}),
        {{0x50000, image}, {0x4000, parameters}, {0x6000, parameters}},
    };
    s.prepare = [grp](const std::filesystem::path& folder) {
        TempFolder scratch;
        ASSERT_TRUE(PythonZip(scratch / "Panel.GRT",
                              {{"PANEL.GRP", std::string(grp.begin(), grp.end())}, {"Panel.bmp", "a picture"}}));
        std::filesystem::copy_file(scratch / "Panel.GRT", folder / "Panel.GRT");
    };
    s.after = [](SimulatorProcess&, BatchProcess& run) {
        // The graphic-resource file was extracted away from the user's folder
        // and is gone again with the run's working folder.
        EXPECT_EQ(Tree(run.batchFolder),
                  (std::set<std::string>{"Panel.GRT", "Report.txt", "plant.DEV", "plant.blb", "plant.iup"}));
        EXPECT_EQ(FilesMatching(run.home.Path(), "work-.*").size(), 0u);
    };
    return s;
}

// Public variables and a log project into one log memory; the two files'
// names differ in case from branch to branch, as a folder may hold them.
BatchScenario LogFilesUpload(bool external)
{
    const Bytes pvt = LogFile("VARP", external ? 700 : 500), lct = LogFile("STP2", external ? 900 : 600);
    const std::string pvtName = external ? "plant.PVT" : "plant.pvt", lctName = external ? "Plant.lct" : "plant.LCT";
    const std::string memory = external ? "EXTERNAL" : "INTERNAL";
    const uint32_t base = external ? 0x400000 : 0x600000;
    return {
        external ? "public variables and log project into the expansion memory"
                 : "public variables and log project into the on-board memory",
        "ft-gen2",
        {{pvtName, pvt}, {lctName, lct}},
        {external ? "VELTO_UPL_LOGS_EXT" : "VELTO_UPL_LOGS_INT"},
        Join({{kStart},
              kFileTableOnLine,
              {" -- START UPLOAD *.PVT FILE ON " + memory + " MEMORY ---", " >>> checked file : <folder>/" + pvtName},
              kWrite,
              {kSuccess, " -- END UPLOAD *.PVT FILE ------------------------",
               " -- START UPLOAD *.LCT FILE ON " + memory + " MEMORY ---", " >>> checked file : <folder>/" + lctName},
              kWrite,
              {kSuccess, " -- END UPLOAD *.LCT FILE ------------------------", kEnd}}),
        {{base + 0xF0000, ExpectedImage(pvt, 0x10000, 0x00, 0, 0, false)},
         {base, ExpectedImage(lct, 0x10000, 0xFF, 0, 0, false)}},
    };
}

BatchScenario CompressionWithBios()
{
    // The box is ticked for the application; a BIOS is always written plain.
    const Bytes bios = BiosFile('1', "03", "62", 4 * 0x10000);
    BatchScenario s{
        "compression word with a BIOS on a file-table board",
        "ft-gen2",
        {{"bios_362.bin", bios}},
        {"COMPRESSION"},
        Join({{kStart},
              kFileTableOnLine,
              {" -- START UPLOAD BIOS ----------------------------", " >>> checked file : <folder>/bios_362.bin"},
              kWrite,
              {kSuccess, " -- END UPLOAD BIOS ------------------------------", " BIOS\tREL. 03.62\tDATE Mar 15 2011 "},
              Lines(kFileTableOnLine.begin() + 3, kFileTableOnLine.end()),
              {kEnd}}),
        {{0x10000, ExpectedImage(bios, 0x40000, 0xFF, 0, 0, false)}},
    };
    return s;
}

BatchScenario CompressionWithApplication()
{
    // Two application files on a board that takes compressed writes: with the
    // word, the image goes in compressed blocks ('7' and its continuations
    // '8'), never in plain blocks.
    // The first file's body compresses to about half: its compressed blocks
    // need more than one frame.
    Bytes first = IupTableFile(0xAA, false, 40000);
    uint32_t noise = 12345;
    for (size_t i = 32; i < first.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        first[i] = static_cast<uint8_t>(noise >> 28);
    }
    const Bytes second = IupTableFile(0xAB, false, 2500);
    BatchScenario s{
        "compression word with application files on a file-table board",
        "ft-gen2",
        {{"app.iup", first}, {"Second.IUP", second}, {"app.blb", BlbFile(3000)}},
        {"COMPRESSION"},
        Join({{kStart},
              kFileTableOnLine,
              {" -- START UPLOAD APPLICATION ---------------------", " >>> checked file : <folder>/app.iup",
               " >>> checked file : <folder>/Second.IUP", " >>> checked file : <folder>/app.blb"},
              kWrite,
              {kSuccess, " -- END UPLOAD APPLICATION -----------------------", kEnd}}),
        {},
    };
    s.after = [](SimulatorProcess& sim, BatchProcess&) {
        const std::string transcript = sim.Transcript();
        EXPECT_GE(sim.Count("RX 00 37"), 1u) << transcript;
        EXPECT_GE(sim.Count("RX 00 38"), 1u) << transcript;
        EXPECT_EQ(sim.Count("RX 00 47"), 0u) << "no plain blocks\n" << transcript;
    };
    return s;
}

BatchScenario SlowController()
{
    // Silent for 70 s: more than the one minute a run waits by default.
    BatchScenario s{
        "controller answering after 70 s within MAX_WAIT_ONLINE_2",
        "classic",
        {},
        {"MAX_WAIT_ONLINE_2"},
        Join({{kStart}, kClassicOnLine, {kEnd}}),
        {},
    };
    s.before = [](SimulatorProcess& sim) { sim.Control("silent on"); };
    s.during = [](SimulatorProcess& sim, BatchProcess&) {
        std::this_thread::sleep_for(70s);
        sim.Control("silent off");
    };
    return s;
}

// What a download reads is filled with a pattern of five bytes first, so
// that a read from a wrong address, of a wrong length or with a block put
// in the wrong place shows.
const std::string kPattern = "C35A017E99";

Bytes Repeated(const std::string& hex, size_t n)
{
    Bytes unit;
    for (size_t i = 0; i < hex.size(); i += 2)
        unit.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = unit[i % unit.size()];
    return out;
}

// A fill line, done once the simulator's transcript notes it.
void Fill(SimulatorProcess& sim, const std::string& line)
{
    ASSERT_TRUE(sim.Control(line));
    EXPECT_TRUE(WaitFor([&] { return sim.Count("control: " + line) == 1; }, 5s))
        << sim.Transcript();
}

// The dated download file: exactly one, named by the day number and the
// time of day, holding the header and then the memory read.
void ExpectOneDownload(BatchProcess& run, const std::string& suffix, const Bytes& header, const Bytes& memory)
{
    const auto files = FilesMatching(run.batchFolder, R"(\d+ )" + suffix);
    ASSERT_EQ(files.size(), 1u) << suffix;
    const Bytes file = ReadBytes(files[0]);
    ASSERT_GE(file.size(), header.size()) << files[0];
    EXPECT_EQ(Bytes(file.begin(), file.begin() + static_cast<long>(header.size())), header);
    const Bytes body(file.begin() + static_cast<long>(header.size()), file.end());
    EXPECT_TRUE(body == memory) << files[0] << ": " << FirstDifference(body, memory);
}

BatchScenario ParamsDownload()
{
    // A classic board keeps its parameters in the 4096 bytes from 0x4000;
    // the file's header marks it a "DEV" file.
    BatchScenario s{
        "parameter download",
        "classic",
        {},
        {"VELTO_DWL_PARAMS"},
        Join({{kStart},
              kClassicOnLine,
              {" -- START DOWNLOAD PARAMS ------------------------", " -- END DOWNLOAD PARAMS --------------------------",
               kEnd}}),
        {},
    };
    s.before = [](SimulatorProcess& sim) { Fill(sim, "fill flash 0x4000 0x1100 " + kPattern); };
    s.after = [](SimulatorProcess&, BatchProcess& run) {
        const Bytes header = {0, 0, 0, 0, 0, 0, 0, 0, 0, 'D', 'E', 'V', 0xFF, 0xFF, 0xFF, 0xFF};
        ExpectOneDownload(run, "DEFAULT_PARAMS\\.dev", header, Repeated(kPattern, 4096));
    };
    return s;
}

BatchScenario PMemoryDownload()
{
    // BIOS 3.62 reads the whole P memory, 0x8000 bytes, with 'B'.
    BatchScenario s{
        "P-memory download",
        "ft-gen2",
        {},
        {"VELTO_DWL_P_MEM"},
        // Both downloads end with the same line.
        Join({{kStart},
              kFileTableOnLine,
              {" -- START DOWNLOAD P MEMORY --------------------", " -- END DOWNLOAD PARAMS --------------------------",
               kEnd}}),
        {},
    };
    s.before = [](SimulatorProcess& sim) { Fill(sim, "fill p 0 0x8000 " + kPattern); };
    s.after = [](SimulatorProcess&, BatchProcess& run) {
        const Bytes header = {0, 0, 0, 0, 0, 0, 0, 0, 0, 'P', 'M', 'E', 'M', 0xFF, 0xFF, 0xFF};
        ExpectOneDownload(run, "P_MEMORY\\.P_dev", header, Repeated(kPattern, 0x8000));
    };
    return s;
}

BatchScenario LogDownloadSorted()
{
    BatchScenario s{
        "log download from the expansion memory in the sorted layout",
        "ft-gen2",
        {},
        {"VELTO_DWL_LOGS_EXT", "LOG_FORMAT"},
        Join({{kStart},
              kFileTableOnLine,
              {" -- START DOWNLOAD LOG DATA - EXTERNAL MEMORY ----",
               " DOWNLOAD PUBLIC VARIABLES : start ",
               " DOWNLOAD PUBLIC VARIABLES : end ",
               " DOWNLOAD LOG PROJECT : start ",
               " DOWNLOAD LOG PROJECT : end ",
               " Log Data : TEMP",
               " - SAVING LOG DATA IN .csv FORMAT...",
               " - LOG DATA SAVED -",
               " Log Data : FREQ LOG",
               " - SAVING LOG DATA IN .csv FORMAT...",
               " - LOG DATA SAVED -",
               " >>> OK - DOWNLOAD COMPLETED SUCCESSFULLY <<< ",
               " -- END DOWNLOAD LOG DATA ------------------------",
               kEnd}}),
        {},
    };
    s.before = [](SimulatorProcess& sim) { sim.Control("log-demo 2"); };
    s.after = [](SimulatorProcess&, BatchProcess& run) {
        const auto archives = FilesMatching(run.batchFolder, ".*_ARCHIVE\\.txt");
        ASSERT_EQ(archives.size(), 1u);
        const auto temp = FilesMatching(run.batchFolder, R"(.* TEMP\.csv)");
        const auto freq = FilesMatching(run.batchFolder, R"(.* FREQ LOG\.csv)");
        ASSERT_EQ(temp.size(), 1u);
        ASSERT_EQ(freq.size(), 1u);
        EXPECT_EQ(ReadWholeFile(temp[0]), logtest::kEventCsvSorted);
        EXPECT_EQ(ReadWholeFile(freq[0]), logtest::kFrequencyCsvSorted);
    };
    return s;
}

INSTANTIATE_TEST_SUITE_P(Branches, BatchBranch,
                         ::testing::Values(ClassicApplication(), FileTableApplicationWithGraphicResources(),
                                           BootUpload(), LogFilesUpload(true), LogFilesUpload(false),
                                           CompressionWithBios(), SlowController(), ParamsDownload(),
                                           PMemoryDownload(), LogDownloadSorted(), CompressionWithApplication()),
                         NamedByWhat());

} // namespace
} // namespace k32::test
