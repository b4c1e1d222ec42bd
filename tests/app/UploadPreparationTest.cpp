// The upload preparation without a window: the classic application's
// TEMP.iup (bytes, place, queue), the files it cannot read or write, the
// flash for public variables and log projects, the queue's own rules, and a
// batch run's failure.
#include "app/UploadPreparation.h"
#include "common/MemoLines.h"
#include "common/RecordingMessageService.h"
#include "link/Recorders.h"
#include "platform/PlatformTestSupport.h"
#include "transfer/Fixtures.h"
#include "transfer/HeadlessOperationWindow.h"

#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>

namespace k32::test {
namespace {

namespace fs = std::filesystem;

// A classic controller (default bank map: 0x70000 bytes of application)
// and the preparation with its scheduler, as the main window wires them.
struct PreparationRig {
    PreparationRig()
        : upload(OperationKind::Upload),
          scheduler(info, queue, upload, batch, messages, unzip, work.Path()),
          prep(info, queue, scheduler, upload, batch, work.Path())
    {
        info.Map.SetDefault();
        info.BoardCode = '1';
        upload.Batch = &batch;
        prep.ChooseFlash = [this](int preset) {
            flashAsked.push_back(preset);
            return flashAnswer;
        };
        prep.ClearStatusPanel = [this] { ++panelClears; };
    }

    std::string File(const std::string& name, const Bytes& content) { return WriteBytes(user / name, content).string(); }
    // The list of `folder` as the window would read it: names sorted
    // without regard to case, the given ones selected.
    static FileListState List(const fs::path& folder, std::vector<std::string> names,
                              const std::vector<std::string>& chosen)
    {
        std::sort(names.begin(), names.end(),
                  [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        FileListState s;
        s.folder = folder.string();
        s.names = names;
        for (size_t i = 0; i < names.size(); ++i) {
            const bool on = std::find(chosen.begin(), chosen.end(), names[i]) != chosen.end();
            s.selected.push_back(on);
            if (on)
                s.current = static_cast<int>(i);
        }
        return s;
    }
    UploadChoice Application(const std::vector<std::string>& iups, const std::string& blb = {},
                             const std::string& dev = {})
    {
        UploadChoice c;
        c.tab = UploadTab::Application;
        c.iupTicked = !iups.empty();
        c.blbTicked = !blb.empty();
        c.devTicked = !dev.empty();
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(user.Path()))
            names.push_back(e.path().filename().string());
        c.iup = List(user.Path(), names, iups);
        c.blb = List(user.Path(), names, {blb});
        c.dev = List(user.Path(), names, {dev});
        return c;
    }
    bool HasLine(const std::string& line) const { return test::HasLine(upload.memo, line); }
    std::string Memo() const { return MemoText(upload.memo); }
    void ExpectRefused(const std::string& line) const
    {
        EXPECT_TRUE(HasLine(line)) << Memo();
        ASSERT_FALSE(upload.memo.empty());
        EXPECT_EQ(upload.memo.back(), " ### UPLOAD ABORTED ###");
        EXPECT_EQ(upload.Mode(), OperationMode::Ended);
        EXPECT_TRUE(queue.UploadFileList.empty());
        EXPECT_FALSE(queue.UploadPending);
        EXPECT_EQ(queue.QueuedFileCount, 0u);
    }

    TempFolder work;
    TempFolder user;
    ControllerInfo info;
    UploadQueue queue;
    HeadlessOperationWindow upload;
    RecordingBatch batch;
    RecordingMessageService messages;
    UnzipAdapter unzip;
    UploadScheduler scheduler;
    UploadPreparation prep;
    std::vector<int> flashAsked;
    int flashAnswer = 0;
    int panelClears = 0;
};

Bytes Iup(size_t size, uint8_t seed)
{
    Bytes b = Data(size, seed);
    Put(b, 7, "Iup");
    return b;
}

TEST(UploadPreparation, ClassicApplication_JoinsTheIupFilesInListOrderIntoThePrivateTempIup)
{
    PreparationRig rig;
    const Bytes b = Iup(3000, 1), a = Iup(1234, 2), c = Iup(77, 3);
    // A user's own TEMP.iup beside the IUP files is never touched.
    const std::string own = rig.File("TEMP.iup", B("the user's file"));
    const std::string pb = rig.File("b_IUP.dwl", b), pa = rig.File("A.iup", a), pc = rig.File("c.IUP", c);
    const std::string blb = rig.File("app.blb", BlbFile(500)), dev = rig.File("x.dev", ParamFile("DEV", Data(9)));
    // Chosen c, b, a: joined in list order a, b, c.
    UploadChoice choice = rig.Application({"c.IUP", "b_IUP.dwl", "A.iup"}, "app.blb", "x.dev");

    ASSERT_EQ(rig.prep.PrepareUpload(choice), UploadPreparation::Result::Queued) << rig.Memo();
    const fs::path temp = rig.work / "TEMP.iup";
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(ReadBytes(temp), joined);
    EXPECT_EQ(ReadWholeFile(own), "the user's file");
    EXPECT_EQ(rig.queue.UploadFileList, (std::deque<std::string>{temp.string(), blb, dev}));
    EXPECT_TRUE(rig.queue.UploadPending);
    EXPECT_EQ(rig.queue.QueuedFileCount, 3u);
    EXPECT_EQ(rig.scheduler.OwnWorkingFiles, (std::set<std::string>{temp.string()}));
    EXPECT_EQ(rig.prep.IUPFileList, (std::vector<std::string>{pa, pb, pc}));
    EXPECT_EQ(rig.upload.memo, (std::vector<std::string>{" >>> checked file : " + pa, " >>> checked file : " + pb,
                                                         " >>> checked file : " + pc}));
    ASSERT_EQ(rig.upload.rows.size(), 3u);
    EXPECT_EQ(rig.upload.rows[1].path, pb);
    EXPECT_EQ(rig.upload.rows[1].type, "IUP");
    EXPECT_EQ(rig.upload.rows[1].size, "3000");
    EXPECT_TRUE(rig.upload.visible);
    EXPECT_EQ(rig.upload.Mode(), OperationMode::Running);
    EXPECT_EQ(rig.panelClears, 2);
}

TEST(UploadPreparation, IupFilesFillingTheApplicationAreaExactly_AreTaken_OneByteMoreIsTooMuch)
{
    for (const uint32_t extra : {0u, 1u}) {
        SCOPED_TRACE(extra);
        PreparationRig rig;
        rig.File("1.iup", Iup(0x40000, 1));
        rig.File("2.iup", Iup(0x30000 + extra, 2));
        const auto result = rig.prep.PrepareUpload(rig.Application({"1.iup", "2.iup"}));
        if (extra == 0) {
            EXPECT_EQ(result, UploadPreparation::Result::Queued) << rig.Memo();
            EXPECT_EQ(fs::file_size(rig.work / "TEMP.iup"), 0x70000u);
        } else {
            EXPECT_EQ(result, UploadPreparation::Result::Failed);
            rig.ExpectRefused(" ### TOO MUCH IUP FILES ###");
            // Both files were looked at before the second was refused.
            EXPECT_EQ(rig.upload.rows.size(), 2u);
        }
    }
}

TEST(UploadPreparation, ARefusalAfterTheJoin_LeavesNoWorkingFileAndAnEmptyQueue)
{
    PreparationRig rig;
    rig.File("a.iup", Iup(100, 1));
    UploadChoice choice = rig.Application({"a.iup"});
    choice.blbTicked = true;  // ticked, nothing chosen
    EXPECT_EQ(rig.prep.PrepareUpload(choice), UploadPreparation::Result::Failed);
    rig.ExpectRefused(" ### FILE blb NOT SELECTED ###");
    EXPECT_FALSE(fs::exists(rig.work / "TEMP.iup"));
    EXPECT_TRUE(rig.scheduler.OwnWorkingFiles.empty());
    EXPECT_TRUE(rig.prep.IUPFileList.empty());
}

TEST(UploadPreparation, FilesThatCannotBeRead_OrATempIupThatCannotBeWritten_AreRefusedWithTheirPath)
{
    {
        // A FIFO of that name: refused at once, the program does not hang on it.
        PreparationRig rig;
        const std::string fifo = (rig.user / "pipe.iup").string();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_EQ(rig.prep.PrepareUpload(rig.Application({"pipe.iup"})), UploadPreparation::Result::Failed);
        rig.ExpectRefused(" ### ERROR ### unable to open file : " + fifo);
    }
    {
        // The working file's place takes no data (a full disk).
        PreparationRig rig;
        rig.File("a.iup", Iup(100, 1));
        fs::create_symlink("/dev/full", rig.work / "TEMP.iup");
        EXPECT_EQ(rig.prep.PrepareUpload(rig.Application({"a.iup"})), UploadPreparation::Result::Failed);
        rig.ExpectRefused(" ### ERROR ### unable to write file : " + (rig.work / "TEMP.iup").string());
    }
}

// Opening needs read access only. Run unprivileged: root opens anything.
TEST(UploadPreparation, ReadOnlyIupFilesInAReadOnlyFolder_AreUploaded_UnreadableOnesAreNot)
{
    PreparationRig rig;
    ASSERT_EQ(::chmod(rig.user.Path().c_str(), 0755), 0);
    const fs::path folder = rig.user / "cd";
    const Bytes a = Iup(500, 4), b = Iup(600, 5);
    const std::string pa = WriteBytes(folder / "a.iup", a).string();
    const std::string pb = WriteBytes(folder / "b.iup", b).string();
    const std::string secret = WriteBytes(folder / "secret.iup", Iup(10, 6)).string();
    ASSERT_TRUE(HandToUnprivileged(rig.work.Path()));
    ASSERT_EQ(::chmod(pa.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(pb.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 0000), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    const int readOnly = RunUnprivileged([&] {
        UploadChoice c = rig.Application({});
        c.iupTicked = true;
        c.iup = PreparationRig::List(folder, {"a.iup", "b.iup", "secret.iup"}, {"a.iup", "b.iup"});
        if (rig.prep.PrepareUpload(c) != UploadPreparation::Result::Queued)
            return 1;
        Bytes joined = a;
        joined.insert(joined.end(), b.begin(), b.end());
        return ReadBytes(rig.work / "TEMP.iup") == joined ? 0 : 2;
    });
    ASSERT_NE(readOnly, kCannotDrop) << "cannot run the check as an unprivileged user";
    EXPECT_EQ(readOnly, 0);

    const int unreadable = RunUnprivileged([&] {
        UploadChoice c = rig.Application({});
        c.iupTicked = true;
        c.iup = PreparationRig::List(folder, {"a.iup", "b.iup", "secret.iup"}, {"secret.iup"});
        if (rig.prep.PrepareUpload(c) != UploadPreparation::Result::Failed)
            return 1;
        return rig.HasLine(" ### ERROR ### unable to open file : " + secret) ? 0 : 2;
    });
    EXPECT_EQ(unreadable, 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

TEST(UploadPreparation, NoEnableBoxTicked_DoesNothingAndShowsNothing)
{
    PreparationRig rig;
    rig.File("a.iup", Iup(100, 1));
    UploadChoice c = rig.Application({"a.iup"});
    c.iupTicked = false;
    EXPECT_EQ(rig.prep.PrepareUpload(c), UploadPreparation::Result::Nothing);
    EXPECT_FALSE(rig.upload.visible);
    EXPECT_TRUE(rig.upload.memo.empty());
    EXPECT_TRUE(rig.queue.UploadFileList.empty());
}

TEST(UploadPreparation, FileTableApplication_RefusedWhenTheStartBankLeavesNoRoom)
{
    PreparationRig rig;
    rig.info.FileTableBoard = true;
    rig.info.Record.ApplicationStartBank = 15;
    rig.info.Layout.Usable = false;
    bool built = false;
    rig.prep.BuildFileTableImage = [&](const UploadChoice&) { return built = true; };
    rig.File("a.iup", Iup(100, 1));
    EXPECT_EQ(rig.prep.PrepareUpload(rig.Application({"a.iup"})), UploadPreparation::Result::Failed);
    rig.ExpectRefused(" ### ERROR ###  APPLICATION START BANK 15 OF THE DEVICE CONNECTED IS NOT VALID");
    EXPECT_FALSE(built) << "no image is built";
}

struct FlashCase {
    const char* what;
    bool fileTable;
    uint32_t flash2, flash3;
    bool layoutA;
    int answer;          // the dialog's answer, when it is asked
    bool asked;
    int flash;           // WhichFlashChoice afterwards
};

TEST(UploadPreparation, FlashForPublicVariablesAndLogProjects)
{
    const FlashCase cases[] = {
        {"no file table: always flash 2", false, 0, 0x100000, true, 3, false, 2},
        {"flash 2 and flash 3: the operator chooses", true, 0x100000, 0x100000, false, 3, true, 3},
        {"flash 2 and the dual-bank flash: the operator chooses", true, 0x100000, 0, true, 2, true, 2},
        {"the operator chooses nothing", true, 0x100000, 0x100000, false, 0, true, 0},
        {"flash 3 only", true, 0, 0x100000, false, 2, false, 3},
        {"the dual-bank flash only", true, 0, 0, true, 2, false, 3},
        {"flash 2 only", true, 0x200000, 0, false, 3, false, 2},
        {"no flash for logs", true, 0, 0, false, 2, false, 0},
    };
    for (const FlashCase& c : cases) {
        for (const UploadTab tab : {UploadTab::PublicVariables, UploadTab::LogProject}) {
            SCOPED_TRACE(std::string(c.what) + (tab == UploadTab::LogProject ? ", log project" : ", variables"));
            PreparationRig rig;
            rig.info.FileTableBoard = c.fileTable;
            rig.info.Record.Flash2Size = c.flash2;
            rig.info.Record.Flash3Size = c.flash3;
            rig.info.LayoutFlagA = c.layoutA;
            rig.flashAnswer = c.answer;
            rig.scheduler.WhichFlashChoice = 9;
            const std::string file = rig.File("f.pvt", LogFile("VARP"));
            UploadChoice choice;
            choice.tab = tab;
            choice.publicVariables = choice.logProject = PreparationRig::List(rig.user.Path(), {"f.pvt"}, {"f.pvt"});
            const auto result = rig.prep.PrepareUpload(choice);
            EXPECT_EQ(rig.flashAsked, c.asked ? std::vector<int>{0} : std::vector<int>{});
            EXPECT_EQ(rig.scheduler.WhichFlashChoice, c.flash);
            if (c.flash == 0) {
                EXPECT_EQ(result, UploadPreparation::Result::Failed);
                rig.ExpectRefused(" ### FLASH NOT SELECTED ###");
            } else {
                EXPECT_EQ(result, UploadPreparation::Result::Queued) << rig.Memo();
                EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{file});
                EXPECT_TRUE(rig.queue.UploadPending);
                EXPECT_TRUE(rig.upload.visible);
            }
        }
    }
}

TEST(UploadPreparation, QueueKeepsOneEntryPerPath_ComparedExactly)
{
    PreparationRig rig;
    EXPECT_FALSE(rig.prep.QueueUploadFile("/f/a.iup"));
    EXPECT_TRUE(rig.prep.QueueUploadFile("/f/a.iup"));
    EXPECT_FALSE(rig.prep.QueueUploadFile("/f/A.iup"));
    EXPECT_EQ(rig.queue.UploadFileList, (std::deque<std::string>{"/f/a.iup", "/f/A.iup"}));
}

TEST(UploadPreparation, CollectedPathsHaveOneSeparator_AndFollowTheListOrder)
{
    PreparationRig rig;
    FileListState root{"/", {"a.iup", "b.iup", "c.iup"}, {true, false, true}, 0};
    FileListState slash{"/data/", {"x.iup"}, {true}, 0};
    FileListState plain{"/data/sub", {"y.iup"}, {true}, 0};
    for (const FileListState* l : {&root, &slash, &plain})
        rig.prep.CollectSelectedFiles(*l);
    EXPECT_EQ(rig.prep.IUPFileList,
              (std::vector<std::string>{"/a.iup", "/c.iup", "/data/x.iup", "/data/sub/y.iup"}));
}

TEST(UploadPreparation, BatchRun_QueuesWithoutChecks_AndARefusalEndsTheRun)
{
    PreparationRig rig;
    rig.batch.batch = true;
    const std::string file = rig.File("v.pvt", LogFile("VARP"));
    rig.scheduler.WhichFlashChoice = 3;
    rig.prep.QueuePublicVariablesUpload(PreparationRig::List(rig.user.Path(), {"v.pvt"}, {}));
    EXPECT_TRUE(rig.queue.UploadFileList.empty()) << "nothing chosen, nothing queued";
    rig.prep.QueuePublicVariablesUpload(PreparationRig::List(rig.user.Path(), {"v.pvt"}, {"v.pvt"}));
    rig.prep.QueueLogProjectUpload(PreparationRig::List(rig.user.Path(), {"v.pvt"}, {"v.pvt"}));
    EXPECT_EQ(rig.queue.UploadFileList, std::deque<std::string>{file});
    EXPECT_TRUE(rig.queue.UploadPending);
    EXPECT_EQ(rig.scheduler.WhichFlashChoice, 3) << "the run's choice stands";
    EXPECT_TRUE(rig.upload.memo.empty());

    rig.queue.Clear();
    UploadChoice bios;
    bios.tab = UploadTab::Bios;
    EXPECT_EQ(rig.prep.PrepareUpload(bios), UploadPreparation::Result::Failed);
    EXPECT_FALSE(rig.upload.visible) << "a batch run shows no upload window";
    EXPECT_EQ(rig.batch.report,
              (std::vector<std::string>{" ### FILE BIOS NOT SELECTED ###", " ### UPLOAD ABORTED ###"}));
    EXPECT_EQ(rig.batch.ends, 1);
}

} // namespace
} // namespace k32::test
