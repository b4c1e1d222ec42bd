// The batch machine working the real main window (offscreen, never shown)
// against the in-process simulated controller in simulated time: the lists
// read the batch folder with the run's masks without regard to case, the
// BLB rule meets real file names in list order, and the uploads reach the
// controller's flash, each framed in the report by its start and end lines.
#include "app/MainWindowBatchHost.h"
#include "app/WindowRig.h"
#include "batch/BatchMachine.h"
#include "common/CaseName.h"

#include <gtest/gtest.h>

namespace k32::test {
namespace {

using Lines = std::vector<std::string>;

// A window rig whose main window is hidden and whose batch hooks record what the machine asks, so
// the tests can check it afterwards.
struct BatchWindowRig : WindowRig {
    BatchWindowRig(std::string_view board, std::vector<std::string> words) : WindowRig(board), host(*window)
    {
        window->hide();
        batch.BatchModeFlag = true;
        // The batch folder is the rig's temporary folder; ReportLines writes it as <folder>.
        batch.BatchDirectory = files.Path().string();
        batch.MainCaption = window->windowTitle().toStdString();
        // The restore request, the link-timer stop and the termination are only recorded, in the
        // window's link state, linkRunning and terminated.
        batch.RequestRestore = [this] { window->Core().Link.RestoreRequest = kRestoreController; };
        batch.StopLinkTimer = [this] { linkRunning = false; };
        batch.Terminate = [this] { terminated = true; };
        machine.emplace(batch, host, ParseExtraSwitches(words, [](const std::string&) { return false; }), 1);
    }

    // The run from its start to its end, one link tick a millisecond; the
    // main window's reset timer fires 5 s after it was started.
    bool RunToEnd(uint32_t maxMs = 2'000'000)
    {
        // Each simulated millisecond advances the clock, runs the link timer while it is running,
        // services the reset timer, then steps the batch machine, in that order.
        batch.StartBatchRun();
        std::optional<uint32_t> resetSince;
        for (uint32_t ms = 0; ms < maxMs && !batch.Ending(); ++ms) {
            clock.Advance(1);
            if (linkRunning)
                window->TmrComunicaTimer();
            // resetSince holds the millisecond at which the reset timer was first seen active; it
            // clears when the timer stops. Active from ms 100, TmrResetTimer fires at ms 5100 and
            // on each later tick while the timer stays active.
            if (!window->TmrReset->isActive())
                resetSince.reset();
            else if (!resetSince)
                resetSince = ms;
            else if (ms - *resetSince >= 5000)
                window->TmrResetTimer();
            batch.TimerStep();
        }
        // False when maxMs, about 33 simulated minutes by default, ran out before the machine
        // reached its end.
        return batch.Ending();
    }

    // The report's lines without their times, the batch folder named <folder>.
    Lines ReportLines() const
    {
        const std::string text = ReadWholeFile(files / "Report.txt");
        Lines out;
        size_t at = 0;
        int n = 0;
        // Lines are split on CRLF; any text after the last CRLF is dropped.
        for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", at)) {
            std::string line = text.substr(at, end - at);
            at = end + 2;
            // The first three lines of the report are skipped.
            if (n++ < 3)
                continue;
            // The first 8 characters, the time stamp, are cut from each kept line.
            line = line.substr(8);
            // Every occurrence of the folder's path is replaced, so expected lines do not depend
            // on where the temporary folder lies.
            for (size_t p = line.find(files.Path().string()); p != std::string::npos;
                 p = line.find(files.Path().string()))
                line.replace(p, files.Path().string().size(), "<folder>");
            out.push_back(line);
        }
        return out;
    }

    MainWindowBatchHost host;
    std::optional<BatchMachine> machine;
    bool linkRunning = true;
    bool terminated = false;
};

// The four lines each flash write adds to the report between a file's checks and its end.
const Lines kWrite = {" >>> erasing flash... ", " >>> OK <<< ", " >>> writing flash... ", " >>> OK <<< "};

// Concatenates the groups in order, so an expected report can be written block by block.
Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(BatchWindow, ClassicBoard_BiosApplicationAndParameters_ReachTheFlash)
{
    BatchWindowRig rig("classic", {});
    // The window's own BIOS mask would not list this name; the run's mask
    // lists it whatever its case. The BLB list holds it and a boot image
    // before the BLB file: the third entry is the one uploaded.
    const Bytes bios = BiosFile('1', "02", "40", 0x40000);
    // The two IUP images differ in size and contents, so the flash check below shows their order.
    const Bytes first = Iup(2000, 1), second = Iup(1500, 2);
    const Bytes blb = BlbFile(3000);
    const Bytes dev = ParamFile("DEV", Data(200, 3));
    rig.File("NEW_BIOS_240.BIN", bios);
    rig.File("BOOT_old.BIN", BootFile('1', "02", "10"));
    rig.File("zz_app.BIN", blb);
    rig.File("app.iup", first);
    rig.File("Second.IUP", second);
    rig.File("plant.DEV", dev);
    // On failure the report reached so far is printed.
    ASSERT_TRUE(rig.RunToEnd()) << ::testing::PrintToString(rig.ReportLines());

    const Lines identity = {" BOOT\tREL. 02.10\tDATE Mar 15 2011 ", " BIOS\tREL. 02.40\tDATE Feb 02 2012 ",
                            " DEVICE TYPE : mTX1", " MODEL SIZE : LARGE", " RAM SIZE: (?) KB"};
    // The identity read again after the BIOS upload: the BOOT line is absent and the BIOS line
    // carries another date.
    const Lines identityAgain = {" BIOS\tREL. 02.40\tDATE Mar 15 2011 ", " DEVICE TYPE : mTX1", " MODEL SIZE : LARGE",
                                 " RAM SIZE: (?) KB"};
    const std::string success = " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ";
    EXPECT_EQ(rig.ReportLines(),
              Join({{" START KASTREL32", " ON LINE"},
                    identity,
                    {" -- START UPLOAD BIOS ----------------------------",
                     " >>> checked file : <folder>/NEW_BIOS_240.BIN"},
                    kWrite,
                    {success, " -- END UPLOAD BIOS ------------------------------"},
                    identityAgain,
                    {" -- START UPLOAD APPLICATION ---------------------", " >>> checked file : <folder>/app.iup",
                     " >>> checked file : <folder>/Second.IUP"},
                    kWrite,
                    {" >>> checked file : <folder>/zz_app.BIN"},
                    kWrite,
                    {success, " -- END UPLOAD APPLICATION -----------------------",
                     " -- START UPLOAD DEFAULT PARAMETERS --------------", " >>> checked file : <folder>/plant.DEV",
                     " >>> Parameters Uploading - MAIN COPY <<< "},
                    kWrite,
                    {" >>> Parameters Uploading - BACKUP COPY <<< "},
                    kWrite,
                    {" >>> Parameters Uploading - RESET <<< ", success,
                     " -- END UPLOAD DEFAULT PARAMETERS ----------------", " END KASTREL32"}}));

    // The IUP files are expected in the flash joined in list order, app.iup first.
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    // Each image is compared over the whole area the scheduler fills: the file, then 0xFF padding.
    EXPECT_TRUE(rig.Flash(0x10000, 0x40000) == ExpectedImage(bios, 0x40000, 0xFF, 0, 0, false));
    EXPECT_TRUE(rig.Flash(0x90000, 0x70000) == ExpectedImage(joined, 0x70000, 0xFF, 0, 0, false));
    EXPECT_TRUE(rig.Flash(0x50000, 0x40000) == ExpectedImage(blb, 0x40000, 0xFF, 0, 0, false));
    // Parameters are padded with 0x00 and written twice, at 0x4000 and 0x6000, matching the MAIN
    // COPY and BACKUP COPY lines.
    const Bytes parameters = ExpectedImage(dev, 4096, 0x00, 16, 0, false);
    EXPECT_TRUE(rig.Flash(0x4000, 4096) == parameters);
    EXPECT_TRUE(rig.Flash(0x6000, 4096) == parameters);
    EXPECT_FALSE(rig.window->isVisible()) << "a batch run works the hidden window";
    // The link timer was never stopped by the run.
    EXPECT_TRUE(rig.linkRunning);
    EXPECT_EQ(rig.window->Core().Link.RestoreRequest, kRestoreController) << "the restore follows the end";
}

TEST(BatchWindow, FileTableBoard_LogFilesIntoTheOnBoardMemory)
{
    // The run's word sends the log files to the on-board memory, as the "ON INTERNAL MEMORY" start
    // lines show.
    BatchWindowRig rig("ft-gen2", {"VELTO_UPL_LOGS_INT"});
    const Bytes pvt = LogFile("VARP", 500), lct = LogFile("STP2", 600);
    rig.File("Plant.PVT", pvt);
    rig.File("plant.LCT", lct);
    ASSERT_TRUE(rig.RunToEnd());
    const std::string success = " >>> OK - UPLOAD COMPLETED SUCCESSFULLY <<< ";
    EXPECT_EQ(rig.ReportLines(),
              Join({{" START KASTREL32", " ON LINE", " BOOT\tREL. 03.10\tDATE Oct 11 2014 ",
                     " BIOS\tREL. 03.62\tDATE May 23 2015 ", " DEVICE TYPE : mTX1", " MODEL : mTX1 XS",
                     " MODEL SIZE : LARGE", " FLASH 0 SIZE: 1 MB", " FLASH 2 SIZE: 1 MB", " FLASH 3 SIZE: 1 MB",
                     " RAM SIZE: 512 KB", " -- START UPLOAD *.PVT FILE ON INTERNAL MEMORY ---",
                     " >>> checked file : <folder>/Plant.PVT"},
                    kWrite,
                    {success, " -- END UPLOAD *.PVT FILE ------------------------",
                     " -- START UPLOAD *.LCT FILE ON INTERNAL MEMORY ---", " >>> checked file : <folder>/plant.LCT"},
                    kWrite,
                    {success, " -- END UPLOAD *.LCT FILE ------------------------", " END KASTREL32"}}));
    // Only the LCT image is compared with the flash here.
    EXPECT_TRUE(rig.Flash(0x600000, 0x10000) == ExpectedImage(lct, 0x10000, 0xFF, 0, 0, false));
}

// The controller unplugged (its line silent, its port gone) in the middle of
// an upload or a download: the lines of the failure come before
// " END KASTREL32", which stays the report's last line while the program
// goes on for its last seconds.
TEST(BatchWindow, ControllerUnpluggedMidTransfer_TheEndLineIsTheLast)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        const char* startLine;  // the controller goes a moment after this line
        Lines end;
    };
    const Case cases[] = {
        {"upload",
         {},
         " >>> writing flash... ",
         {" ### OFF LINE : UPLOAD ABORTED ###", " >>>>>  ERROR  >>>>>  serial port not available", " END KASTREL32"}},
        {"download",
         {"VELTO_DWL_PARAMS"},
         " -- START DOWNLOAD PARAMS ------------------------",
         {" ### OFF LINE : DOWNLOAD ABORTED ###", " END KASTREL32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchWindowRig rig("classic", c.words);
        rig.File("plant.DEV", ParamFile("DEV", Data(200, 3)));
        rig.host.Downloads.StartParamsDownload = [&] {
            return rig.window->Core().Download.StartParamsDownload(rig.files.Path());
        };
        rig.batch.StartBatchRun();
        std::optional<uint32_t> seen;
        bool unplugged = false;
        uint32_t endedAt = 0;
        // Up to 300 simulated seconds; after the machine ends, the loop goes on 10 s more, so a
        // line written after the end would show in the report.
        for (uint32_t ms = 0; ms < 300000 && (!rig.batch.Ending() || ms < endedAt + 10000); ++ms) {
            rig.clock.Advance(1);
            if (rig.linkRunning)
                rig.window->TmrComunicaTimer();
            rig.batch.TimerStep();
            // The report file is read on every tick until the start line appears.
            if (!seen && ReadWholeFile(rig.files / "Report.txt").find(c.startLine) != std::string::npos)
                seen = ms;
            // 300 ms after the start line the controller stops answering and reopening its port
            // fails with ENOENT.
            if (seen && !unplugged && ms > *seen + 300) {
                rig.sim.faults().SetSilent(true);
                rig.ports.SetOpenFailure(ENOENT, "unplugged");
                unplugged = true;
            }
            if (rig.batch.Ending() && endedAt == 0)
                endedAt = ms;
        }
        ASSERT_TRUE(rig.batch.Ending()) << ::testing::PrintToString(rig.ReportLines());
        const Lines lines = rig.ReportLines();
        ASSERT_GE(lines.size(), c.end.size());
        // The report's last lines must equal the case's end lines exactly.
        EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.end.size()), lines.end()), c.end)
            << ::testing::PrintToString(lines);
        // The failure must not write a second end line.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), " END KASTREL32"), 1);
    }
}

TEST(BatchWindow, CompressionWord_TicksTheBoxWhereTheControllerAllowsIt)
{
    // The same word on both boards: the box is ticked and enabled only on "ft-gen2".
    for (const char* board : {"ft-gen2", "classic"}) {
        BatchWindowRig rig(board, {"COMPRESSION"});
        ASSERT_TRUE(rig.RunToEnd());
        const bool usable = std::string(board) == "ft-gen2";
        EXPECT_EQ(rig.W().CheckCompression->isChecked(), usable) << board;
        EXPECT_EQ(rig.W().CheckCompression->isEnabled(), usable) << board;
    }
}

} // namespace
} // namespace k32::test
